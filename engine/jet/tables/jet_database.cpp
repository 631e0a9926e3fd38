// Database handles, and the registry that makes every handle on one file
// share one JetFile.
#include "engine/jet/tables/jet_database.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "engine/common/error.h"
#include "engine/jet/format/page.h"
#include "engine/jet/pages/file_io.h"
#include "engine/jet/pages/open_files.h"
#include "engine/jet/tables/jet_file.h"

namespace varnoq::jet {
namespace {

using tables::JetFile;

pages::OpenFileRegistry<JetFile>& Registry() {
  static pages::OpenFileRegistry<JetFile> registry;
  return registry;
}

std::atomic<uint32_t> file_page_limit{format::kMaxPages};
std::atomic<format::Version> new_file_version{format::Version::kJet4};

uint32_t PageLimit(const OpenOptions& options) {
  return options.page_limit == 0 ? FilePageLimit()
                                 : std::min(options.page_limit, format::kMaxPages);
}

class DatabaseHandle final : public JetDatabase {
 public:
  DatabaseHandle(std::string path, std::shared_ptr<JetFile> file)
      : path_(std::move(path)), file_(std::move(file)) {}
  ~DatabaseHandle() override = default;

  const std::string& Path() const override { return path_; }
  std::vector<TableInfo> Tables() override { return File().Tables(); }
  std::optional<TableInfo> FindTable(std::string_view name) override {
    return File().FindTable(name);
  }
  std::vector<FieldDef> Fields(std::string_view table) override { return File().Fields(table); }
  void CreateTable(std::string_view name, const std::vector<FieldDef>& fields) override {
    File().CreateTable(name, fields);
  }
  void CreateLink(std::string_view name, std::string_view connect, std::string_view folder,
                  std::string_view source_table) override {
    File().CreateLink(name, connect, folder, source_table);
  }
  std::unique_ptr<NewTable> BeginTable(std::string_view name,
                                       const std::vector<FieldDef>& fields) override {
    return File().BeginTable(name, fields);
  }
  std::unique_ptr<Appender> OpenAppender(std::string_view table) override {
    return File().OpenAppender(table);
  }
  std::unique_ptr<RowCursor> OpenRows(std::string_view table) override {
    return File().OpenRows(table);
  }
  void Close() override {
    if (!file_) return;
    std::shared_ptr<JetFile> file = std::move(file_);
    file->Sync();
  }

 private:
  JetFile& File() const {
    if (!file_) throw ObjectClosed("the database " + Quoted(path_));
    return *file_;
  }

  std::string path_;
  std::shared_ptr<JetFile> file_;
};

}  // namespace

uint32_t FilePageLimit() { return file_page_limit.load(); }

format::Version NewFileVersion() { return new_file_version.load(); }
void SetNewFileVersion(format::Version version) { new_file_version.store(version); }

void SetFilePageLimit(uint32_t pages) {
  if (pages == 0) throw InvalidArgument("a page limit of 0");
  file_page_limit.store(std::min(pages, format::kMaxPages));
}

std::shared_ptr<JetDatabase> JetDatabase::Create(const std::string& path, std::string_view locale,
                                                 OpenOptions options) {
  const uint32_t page_limit = PageLimit(options);
  std::shared_ptr<pages::FileIo> io = options.io;
  const bool created_here = io == nullptr;
  if (created_here) {
    io = pages::CreatePosixFile(path);
  } else if (io->Size() != 0) {
    throw DatabaseExists(path);
  }
  try {
    std::shared_ptr<JetFile> file = Registry().FindOrAdd(io->Identity(), [&] {
      return JetFile::Create(io, path, locale, page_limit,
                             options.version.value_or(NewFileVersion()));
    });
    return std::make_shared<DatabaseHandle>(path, std::move(file));
  } catch (...) {
    // A file we made and could not fill is no database: take it away again.
    if (created_here) unlink(path.c_str());
    throw;
  }
}

std::shared_ptr<JetDatabase> JetDatabase::Open(const std::string& path, OpenOptions options) {
  const uint32_t page_limit = PageLimit(options);
  std::shared_ptr<pages::FileIo> io = options.io ? options.io : pages::OpenPosixFile(path);
  std::shared_ptr<JetFile> file =
      Registry().FindOrAdd(io->Identity(), [&] { return JetFile::Open(io, path, page_limit); });
  return std::make_shared<DatabaseHandle>(path, std::move(file));
}

}  // namespace varnoq::jet
