// A table made together with its rows: its definition, usage maps and rows
// gather in one ChangeSet, and Commit adds its catalog row and writes it all
// in one step. Until then nothing committed refers to its pages, so an
// abandoned table leaves the file as it was.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/jet/format/table_def.h"
#include "engine/jet/tables/change_set.h"
#include "engine/jet/tables/jet_database.h"
#include "engine/jet/tables/row_encoder.h"
#include "engine/jet/tables/table_state.h"
#include "engine/jet/tables/table_writer.h"

namespace varnoq::jet::tables {

class JetFile;

class NewTableWriter final : public NewTable {
 public:
  // Reserves the definition's pages in `file`. Requires: `def` came from
  // DefineTable and `name` passed CheckNewName.
  NewTableWriter(std::shared_ptr<JetFile> file, std::string_view name,
                 format::table_def::TableDef def);
  NewTableWriter(const NewTableWriter&) = delete;
  NewTableWriter& operator=(const NewTableWriter&) = delete;
  ~NewTableWriter() override;

  void Add(std::span<const Value> values) override;
  std::unique_ptr<BatchEncoder> Encoder() const override;
  void AddEncoded(const EncodedBatch& batch, size_t row_idx) override;
  void Commit() override;

 private:
  void CheckOpen() const;

  std::shared_ptr<JetFile> file_;
  std::string name_;
  std::unique_ptr<ChangeSet> changes_;
  std::unique_ptr<TableState> state_;
  std::unique_ptr<TableWriter> writer_;
};

}  // namespace varnoq::jet::tables
