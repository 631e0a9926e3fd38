// SELECT * INTO, step by step:
//   1. parse the statement;
//   2. find the source table in the database the statement runs on;
//   3. open the target file (the same open file, if this process has it)
//      and refuse a target table that exists, before the source is read;
//   4. learn the source's fields (a pass over a text file);
//   5. begin the new table with those fields, stream every source row into
//      it, and commit it with its rows in one step.
// A large text file skips step 4: its rows are read by fields guessed from
// its start, which a whole pass gives if every row fits them. At a row that
// does not, the table is dropped and the steps are taken as above.
#include "engine/sql/executor.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/error.h"
#include "engine/common/threads.h"
#include "engine/sql/parser.h"
#include "engine/sql/read_ahead.h"

namespace varnoq::sql {
namespace {

// Where a source's rows come from.
struct Source {
  jet::TableInfo info;
  std::shared_ptr<text::TextTable> text;  // set for a link
};

Source FindSource(jet::JetDatabase& database, LinkedTables& links, std::string_view name) {
  std::optional<jet::TableInfo> info = database.FindTable(name);
  if (!info) throw InputTableNotFound(name);
  std::shared_ptr<text::TextTable> text = info->is_link ? links.Table(*info) : nullptr;
  return Source{std::move(*info), std::move(text)};
}

constexpr uint64_t kRowsPerReport = 4096;

// How the parts of a text file are read, a part per thread. Where every
// processor the engine may use has a thread of it, this one reads parts too:
// it would otherwise sit idle while the others read, and a thread that is
// woken for the next part may not get a processor for a while. With
// processors to spare, it only places the rows, which the other threads then
// wait for.
ReadAheadOptions PartOptions(size_t parts, ReadAheadOptions::PartOpener open_part) {
  const size_t threads = EngineThreads();
  const bool reads_too = EngineThreadsFillCpus();
  return ReadAheadOptions{.parts = parts,
                          .open_part = std::move(open_part),
                          .threads = reads_too ? threads - 1 : threads,
                          .reads_too = reads_too,
                          .window = threads + 4,
                          .batch_rows = 2048,
                          .batch_bytes = size_t{128} << 10,
                          .batches = 3};
}

// Copies `guessed`'s rows into a new table. False, with the target as it
// was, at a row that does not fit the guess, or any other error: the rows
// are then copied by the fields learned first, which meets a real error
// again, in its place.
bool CopyGuessed(text::GuessedRows& guessed, const SelectInto& statement, jet::JetDatabase& target,
                 const ProgressFn& progress) {
  std::unique_ptr<jet::NewTable> table;
  std::unique_ptr<ReadAheadCursor> ahead;
  try {
    table = target.BeginTable(statement.target_table, guessed.fields);
    if (guessed.parts > 1) {
      ahead = std::make_unique<ReadAheadCursor>(
          std::move(guessed.rows), PartOptions(guessed.parts, guessed.open_part), table.get());
    }
  } catch (const Error&) {
    return false;
  }
  RowCursor& rows = ahead ? *ahead : *guessed.rows;
  uint64_t row_count = 0;
  const auto report = [&] {
    if (progress)
      progress({statement.target_table, row_count, rows.SourceBytesRead(), rows.SourceBytes(), ""});
  };
  for (;;) {
    try {
      if (!rows.Next()) break;
      if (ahead)
        ahead->AddTo(*table);
      else
        table->Add(rows.Row());
    } catch (const Error&) {
      return false;
    }
    // What `progress` throws ends the statement, as it does below.
    if (++row_count % kRowsPerReport == 0) report();
  }
  table->Commit();
  report();
  return true;
}

}  // namespace

void Execute(std::string_view sql, jet::JetDatabase& database, LinkedTables& links,
             const ProgressFn& progress) {
  const SelectInto statement = ParseStatement(sql);
  const Source source = FindSource(database, links, statement.source_table);

  std::shared_ptr<jet::JetDatabase> opened;
  jet::JetDatabase* target = &database;
  if (statement.target_database) {
    opened = jet::JetDatabase::Open(*statement.target_database);
    target = opened.get();
  }
  if (target->FindTable(statement.target_table)) throw TableExists(statement.target_table);

  if (source.text) {
    if (std::optional<text::GuessedRows> guessed = source.text->GuessRows();
        guessed && CopyGuessed(*guessed, statement, *target, progress))
      return;
  }
  const std::vector<FieldDef> fields =
      source.text ? source.text->Fields() : database.Fields(source.info.name);
  std::unique_ptr<jet::NewTable> table = target->BeginTable(statement.target_table, fields);
  // The first part is opened before the parts are counted: while it is open,
  // they stay those counted.
  std::unique_ptr<RowCursor> direct =
      source.text ? source.text->OpenRowPart(0) : database.OpenRows(source.info.name);
  const size_t parts = source.text ? source.text->RowParts() : 1;
  // Reading and parsing the source overlaps with encoding and writing: a
  // file learned in parts is read a part per thread, else a large one is
  // read on one thread of its own. A small file is over before a second
  // thread pays for itself. The reading threads also encode the rows for
  // the table, so this one only places them in pages.
  constexpr uint64_t kReadAheadBytes = uint64_t{8} << 20;
  std::unique_ptr<ReadAheadCursor> ahead;
  if (parts > 1) {
    std::shared_ptr<text::TextTable> text = source.text;
    ahead = std::make_unique<ReadAheadCursor>(
        std::move(direct),
        PartOptions(parts, [text](size_t part_idx) { return text->OpenRowPart(part_idx); }),
        table.get());
  } else if (EngineThreads() > 1 && direct->SourceBytes() >= kReadAheadBytes) {
    ahead = std::make_unique<ReadAheadCursor>(std::move(direct), ReadAheadOptions{}, table.get());
  }
  RowCursor* const rows = ahead ? ahead.get() : direct.get();
  uint64_t row_count = 0;
  // The fields were learned before the table was made: this reads no file.
  const std::string encoding_note =
      progress && source.text ? source.text->EncodingNote() : std::string();
  const auto report = [&] {
    if (progress)
      progress({statement.target_table, row_count, rows->SourceBytesRead(), rows->SourceBytes(),
                encoding_note});
  };
  for (;;) {
    // The source names its file, line and field; the table is added here.
    try {
      if (!rows->Next()) break;
    } catch (const Error& e) {
      ErrorPlace place;
      place.into = statement.target_table;
      throw e.Filled(place);
    }
    // The table names itself and the field; the source's line is added here.
    try {
      if (ahead)
        ahead->AddTo(*table);
      else
        table->Add(rows->Row());
    } catch (const Error& e) {
      ErrorPlace place;
      (source.text ? place.row_file : place.row_table) = rows->SourceName();
      place.row = rows->SourceLine();
      throw e.Filled(place);
    }
    if (++row_count % kRowsPerReport == 0) report();
  }
  table->Commit();
  report();
}

}  // namespace varnoq::sql
