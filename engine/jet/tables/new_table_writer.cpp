// New tables written in one step with their rows.
#include "engine/jet/tables/new_table_writer.h"

#include "engine/common/error.h"
#include "engine/jet/tables/jet_file.h"

namespace varnoq::jet::tables {

NewTableWriter::NewTableWriter(std::shared_ptr<JetFile> file, std::string_view name,
                               format::table_def::TableDef def)
    : file_(std::move(file)), name_(name), changes_(std::make_unique<ChangeSet>(file_->Pages())) {
  state_ = std::make_unique<TableState>(CreateTableState(*changes_, name, std::move(def), 0));
  writer_ = std::make_unique<TableWriter>(*state_, *changes_);
}

NewTableWriter::~NewTableWriter() {
  // The writer refers to the state and the changes; it goes first. The
  // change set's destructor gives back every page the table took.
  writer_.reset();
  changes_.reset();
}

void NewTableWriter::CheckOpen() const {
  if (!writer_) throw ObjectClosed("the new table " + Quoted(name_));
}

void NewTableWriter::Add(std::span<const Value> values) {
  CheckOpen();
  writer_->AddRow(values);
}

std::unique_ptr<BatchEncoder> NewTableWriter::Encoder() const {
  CheckOpen();
  return std::make_unique<RowEncoder>(*state_, /*whole_rows=*/true);
}

void NewTableWriter::AddEncoded(const EncodedBatch& batch, size_t row_idx) {
  CheckOpen();
  writer_->AddEncoded(batch.Rows(), row_idx);
}

void NewTableWriter::Commit() {
  CheckOpen();
  std::unique_ptr<TableWriter> writer = std::move(writer_);
  try {
    writer->Finish();
    writer.reset();
    file_->CommitNewTable(*changes_, *state_);
  } catch (...) {
    writer.reset();
    changes_->Abort();
    throw;
  }
  changes_.reset();
}

}  // namespace varnoq::jet::tables
