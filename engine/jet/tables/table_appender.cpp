// Batches of rows for one table.
#include "engine/jet/tables/table_appender.h"

#include "engine/jet/tables/jet_file.h"

namespace varnoq::jet::tables {

TableAppender::TableAppender(std::shared_ptr<JetFile> file, uint32_t def_page)
    : file_(std::move(file)), def_page_(def_page) {}

TableAppender::~TableAppender() {
  // Rows not committed are dropped, and their pages given back, before the table is released.
  Abort();
  file_->ReleaseAppender(def_page_);
}

void TableAppender::Add(std::span<const Value> values) {
  // The first Add after construction, Commit or Abort starts a batch from the table as last
  // committed.
  if (!changes_) {
    working_ = std::make_unique<TableState>(file_->CommittedTable(def_page_));
    changes_ = std::make_unique<ChangeSet>(file_->Pages());
    writer_ = std::make_unique<TableWriter>(*working_, *changes_);
  }
  writer_->AddRow(values);
}

void TableAppender::Commit() {
  if (!changes_) return;
  try {
    writer_->Finish();
    file_->CommitTable(*changes_, *working_);
  } catch (...) {
    Abort();
    throw;
  }
  writer_.reset();
  changes_.reset();
  working_.reset();
}

void TableAppender::Abort() {
  // The writer goes first because it was built on the other two. With no batch open nothing
  // happens, so Abort may be repeated.
  writer_.reset();
  if (changes_) changes_->Abort();
  changes_.reset();
  working_.reset();
}

}  // namespace varnoq::jet::tables
