// The Appender of a local table: rows gather in a ChangeSet over a working
// copy of the table's state; Commit writes them (and the file whole) in one
// step, Abort drops them and gives their pages back.
#pragma once

#include <memory>
#include <span>

#include "engine/jet/tables/change_set.h"
#include "engine/jet/tables/jet_database.h"
#include "engine/jet/tables/table_state.h"
#include "engine/jet/tables/table_writer.h"

namespace varnoq::jet::tables {

class JetFile;

class TableAppender final : public Appender {
 public:
  // Requires: the table at `def_page` is marked as being appended to in `file`.
  TableAppender(std::shared_ptr<JetFile> file, uint32_t def_page);
  TableAppender(const TableAppender&) = delete;
  TableAppender& operator=(const TableAppender&) = delete;
  ~TableAppender() override;

  void Add(std::span<const Value> values) override;
  // A failed Commit drops the rows added since the last Commit, as Abort does.
  void Commit() override;
  void Abort() override;

 private:
  std::shared_ptr<JetFile> file_;
  uint32_t def_page_;
  std::unique_ptr<TableState> working_;
  std::unique_ptr<ChangeSet> changes_;
  std::unique_ptr<TableWriter> writer_;
};

}  // namespace varnoq::jet::tables
