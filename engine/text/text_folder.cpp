// Opening a folder: list the files, name their tables, read schema.ini. No
// table file is read here; each learns its fields when first asked, and the
// ones after it of up to a few MB are then learned ahead. What the tables
// learned is kept for the ones used last.
#include "engine/text/text_folder.h"

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "engine/common/case_fold.h"
#include "engine/common/codepage.h"
#include "engine/common/error.h"
#include "engine/common/general_sort.h"
#include "engine/common/threads.h"
#include "engine/common/utf.h"
#include "engine/text/schema_ini.h"
#include "engine/text/text_table.h"

namespace varnoq::text {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSchemaIni = "schema.ini";

bool IsTableExtension(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = file_name.substr(dot + 1);
  if (ext.size() != 3) return false;
  std::string lower(ext);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return lower == "txt" || lower == "csv" || lower == "tab" || lower == "asc";
}

struct Listed {
  std::string name;       // table name
  std::string file_name;  // UTF-8
  fs::path path;
  bool ahead = false;  // small enough to be learned ahead
};

// Learning ahead: once a table's fields are asked for, the tables after it
// of up to a few MB are learned on other threads, a few tables ahead of the
// last one asked for, so listing or importing a folder of many such files
// does not wait for each file in turn (a single pass still notes where its
// rows can be read in parts).
class LearnAhead {
 public:
  // `ahead` says which tables to learn ahead; the others learn in parts.
  LearnAhead(const std::vector<std::shared_ptr<TextFileTable>>& tables,
             const std::vector<bool>& ahead)
      : threads_(EngineThreads() - 1), window_(Window()) {
    for (size_t table_idx = 0; table_idx < tables.size(); ++table_idx) {
      if (ahead[table_idx])
        tables_.push_back(tables[table_idx]);
      else
        tables_.emplace_back();
    }
  }
  // How many tables past the last one asked for may be learned ahead.
  static size_t Window() { return 4 * EngineThreads(); }
  // Lets the threads finish the table each is learning, and waits for them.
  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    for (WorkerThread& worker : workers_) worker.Join();
  }

  static void Asked(const std::shared_ptr<LearnAhead>& self, size_t table_idx, bool for_rows) {
    const std::lock_guard lock(self->mutex_);
    self->for_rows_ = for_rows;
    self->asked_ = std::max(self->asked_, table_idx + 1);
    self->next_ = std::max(self->next_, table_idx + 1);
    // Past the large tables: nothing to learn there.
    while (self->next_ < self->tables_.size() && self->tables_[self->next_].expired())
      ++self->next_;
    if (self->stopping_) return;
    // The threads that have ended are forgotten: asked for table after
    // table, the list would grow with the folder.
    std::erase_if(self->workers_, [](const WorkerThread& worker) { return worker.Finished(); });
    while (self->running_ < self->threads_ && self->HasWork()) {
      ++self->running_;
      self->workers_.emplace_back([self] { self->Work(); });
    }
  }

 private:
  bool HasWork() const { return next_ < tables_.size() && next_ < asked_ + window_; }

  void Work() {
    for (;;) {
      std::shared_ptr<TextFileTable> table;
      bool for_rows = false;
      {
        const std::lock_guard lock(mutex_);
        if (stopping_ || !HasWork()) {
          --running_;
          return;
        }
        table = tables_[next_++].lock();
        for_rows = for_rows_;
      }
      if (table) table->LearnAhead(for_rows);
    }
  }

  const size_t threads_;
  const size_t window_;
  std::vector<std::weak_ptr<TextFileTable>> tables_;
  std::mutex mutex_;
  size_t asked_ = 0;  // one past the last table asked for
  size_t next_ = 0;   // the next table to learn ahead
  size_t running_ = 0;
  bool stopping_ = false;
  bool for_rows_ = false;  // the last table was asked for by GuessRows
  std::vector<WorkerThread> workers_;
};

// The layouts kept: those of the tables used last. The others are let go,
// so listing a folder of thousands of tables takes memory that does not grow
// with it; a table let go learns its layout again when next used. Learning
// ahead stays within its window, which this holds twice over: what was
// learned ahead is still there when it is asked for.
class LayoutKeeper {
 public:
  LayoutKeeper(const std::vector<std::shared_ptr<TextFileTable>>& tables, size_t capacity)
      : tables_(tables.begin(), tables.end()), capacity_(capacity) {
    places_.assign(tables.size(), used_.end());
  }

  // Table `table_idx` found or learned its layout.
  void Used(size_t table_idx) {
    std::shared_ptr<TextFileTable> victim;
    size_t victim_idx = 0;
    {
      const std::lock_guard lock(mutex_);
      Touch(table_idx);
      if (used_.size() <= capacity_) return;
      victim_idx = used_.front();
      used_.pop_front();
      places_[victim_idx] = used_.end();
      victim = tables_[victim_idx].lock();
    }
    // Forget takes the table's lock, under which the table may be calling
    // here: never with this lock held.
    if (!victim || victim->Forget()) return;
    // Still in use: kept, as if used now.
    const std::lock_guard lock(mutex_);
    if (places_[victim_idx] == used_.end()) Touch(victim_idx);
  }

 private:
  void Touch(size_t table_idx) {
    if (places_[table_idx] != used_.end()) used_.erase(places_[table_idx]);
    places_[table_idx] = used_.insert(used_.end(), table_idx);
  }

  const std::vector<std::weak_ptr<TextFileTable>> tables_;
  const size_t capacity_;
  std::mutex mutex_;
  std::list<size_t> used_;  // table indices, the one used longest ago first
  std::vector<std::list<size_t>::iterator> places_;  // in used_, or used_.end()
};

// Layouts kept at the least, however few threads learn ahead.
constexpr size_t kMinKeptLayouts = 64;

class TextFolderImpl final : public TextFolder {
 public:
  TextFolderImpl(std::string folder, const std::vector<std::shared_ptr<TextFileTable>>& tables,
                 const std::vector<bool>& ahead)
      : folder_(std::move(folder)),
        ahead_(std::make_shared<LearnAhead>(tables, ahead)),
        keeper_(std::make_shared<LayoutKeeper>(
            tables, std::max(kMinKeptLayouts, 2 * LearnAhead::Window()))) {
    for (size_t table_idx = 0; table_idx < tables.size(); ++table_idx) {
      tables[table_idx]->SetOnFirstAsk(
          [ahead = std::weak_ptr<LearnAhead>(ahead_), table_idx](bool for_rows) {
            if (std::shared_ptr<LearnAhead> self = ahead.lock())
              LearnAhead::Asked(self, table_idx, for_rows);
          });
      tables[table_idx]->SetOnUse([keeper = std::weak_ptr<LayoutKeeper>(keeper_), table_idx] {
        if (std::shared_ptr<LayoutKeeper> self = keeper.lock()) self->Used(table_idx);
      });
      tables_.push_back(tables[table_idx]);
      by_name_.emplace(CaseFold(tables_.back()->Name()), tables_.back());
    }
  }
  ~TextFolderImpl() override { ahead_->Stop(); }
  TextFolderImpl(const TextFolderImpl&) = delete;
  TextFolderImpl& operator=(const TextFolderImpl&) = delete;

  const std::string& Folder() const override { return folder_; }
  const std::vector<std::shared_ptr<TextTable>>& Tables() const override { return tables_; }
  std::shared_ptr<TextTable> Find(std::string_view name) const override {
    const auto found = by_name_.find(CaseFold(name));
    return found == by_name_.end() ? nullptr : found->second;
  }

 private:
  std::string folder_;
  std::vector<std::shared_ptr<TextTable>> tables_;
  std::map<std::string, std::shared_ptr<TextTable>> by_name_;  // by case-folded name
  std::shared_ptr<LearnAhead> ahead_;
  std::shared_ptr<LayoutKeeper> keeper_;
};

}  // namespace

std::shared_ptr<TextFolder> TextFolder::Open(const std::string& folder,
                                             const TextFileOpener& opener) {
  const fs::path dir(folder);
  std::error_code error;
  if (folder.empty() || !fs::is_directory(dir, error)) throw NotAFolder(folder);

  std::vector<Listed> listed;
  std::vector<fs::path> schema_paths;
  fs::directory_iterator it(dir, error);
  if (error) throw CannotOpenFolder(folder, error.message());
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) throw CannotOpenFolder(folder, error.message());
    std::error_code status_error;
    if (!it->is_regular_file(status_error)) {
      // Folders and devices are no tables. A link whose target is missing or
      // out of reach is listed all the same: opening it then says why it
      // cannot be read, rather than the table going missing without a word.
      std::error_code link_error;
      const bool unreachable_link =
          it->is_symlink(link_error) &&
          (status_error || it->status(link_error).type() == fs::file_type::not_found);
      if (!unreachable_link) continue;
    }
    const std::string raw_name = it->path().filename().native();
    // A name that is not UTF-8 was most likely written in code page 1252.
    std::string file_name = IsValidUtf8(raw_name) ? raw_name : Cp1252ToUtf8(raw_name);
    if (EqualsNoCase(file_name, kSchemaIni)) {
      schema_paths.push_back(it->path());
      continue;
    }
    if (!IsTableExtension(file_name)) continue;
    std::string name = file_name;
    std::replace(name.begin(), name.end(), '.', '#');
    std::error_code size_error;
    const uint64_t size = it->file_size(size_error);
    listed.push_back(Listed{std::move(name), std::move(file_name), it->path(),
                            !size_error && size < AheadTableBytes()});
  }
  if (error) throw CannotOpenFolder(folder, error.message());

  std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    const int order = CompareNoCase(a.name, b.name);
    return order != 0 ? order < 0 : a.name < b.name;
  });
  // Two names are one table when they differ only in case, or when a
  // database's index of names cannot tell them apart (width, kana type,
  // characters that carry no weight).
  const auto clash = [&](const Listed& first, const Listed& second) {
    return TextFormat(folder, "the files " + Quoted(first.file_name) + " and " +
                                  Quoted(second.file_name) + " would both be the table " +
                                  Quoted(second.name) +
                                  " (table names ignore case, width and characters that carry "
                                  "no weight); rename one of them");
  };
  std::unordered_map<std::string, size_t> by_key;
  for (size_t idx = 0; idx < listed.size(); ++idx) {
    if (idx > 0 && EqualsNoCase(listed[idx - 1].name, listed[idx].name))
      throw clash(listed[idx - 1], listed[idx]);
    const auto [found, added] = by_key.try_emplace(GeneralSortKey(listed[idx].name), idx);
    if (!added) throw clash(listed[found->second], listed[idx]);
  }

  SchemaIni schema;
  if (schema_paths.size() > 1) {
    throw TextFormat(folder, "it holds more than one schema.ini (names differing only in case)");
  }
  if (!schema_paths.empty()) schema = SchemaIni::Read(schema_paths.front(), kSchemaIni, opener);

  std::vector<std::shared_ptr<TextFileTable>> tables;
  std::vector<bool> ahead;
  tables.reserve(listed.size());
  // The tables no section describes share one copy of the defaults.
  const auto defaults = std::make_shared<const TableFormat>();
  for (Listed& entry : listed) {
    ahead.push_back(entry.ahead);
    TableFormat format = schema.FormatFor(entry.file_name);
    std::shared_ptr<const TableFormat> shared =
        format.section.empty() ? defaults : std::make_shared<const TableFormat>(std::move(format));
    tables.push_back(std::make_shared<TextFileTable>(std::move(entry.name), std::move(entry.path),
                                                     std::move(entry.file_name), std::move(shared),
                                                     kDefaultChunkBytes, opener));
  }
  return std::make_shared<TextFolderImpl>(folder, tables, ahead);
}

}  // namespace varnoq::text
