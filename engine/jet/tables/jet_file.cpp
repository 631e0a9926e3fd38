// Creating and opening Jet files, the catalog operations, and commits.
#include "engine/jet/tables/jet_file.h"

#include <algorithm>
#include <charconv>

#include "engine/common/case_fold.h"
#include "engine/common/error.h"
#include "engine/jet/format/catalog_layout.h"
#include "engine/jet/format/data_page.h"
#include "engine/jet/format/usage_map.h"
#include "engine/jet/tables/names.h"
#include "engine/jet/tables/new_table_writer.h"
#include "engine/jet/tables/system_tables.h"
#include "engine/jet/tables/table_appender.h"
#include "engine/jet/tables/table_cursor.h"
#include "engine/jet/tables/table_schema.h"

namespace varnoq::jet::tables {
namespace {

namespace layout = format::catalog_layout;
namespace data_page = format::data_page;
namespace header_page = format::header_page;
namespace um = format::usage_map;

// The inline global map grows with the file in steps of this many bytes, as
// Jet's does, up to what page 1 holds beside its second row.
constexpr size_t kGlobalBitmapStep = 32;
constexpr size_t kMaxInlineGlobalBitmap =
    (data_page::kEmptyFreeSpace - 2 * data_page::kSlotSize - um::kRowSize - um::kInlineBitmap) /
    kGlobalBitmapStep * kGlobalBitmapStep;

// Reads ";LANGID=0x0409;CP=1252;COUNTRY=0" into the header's sort order and code page.
header_page::DatabaseHeader HeaderForLocale(std::string_view locale) {
  header_page::DatabaseHeader header;
  size_t pos = 0;
  while (pos <= locale.size()) {
    const size_t end = std::min(locale.find(';', pos), locale.size());
    const std::string_view part = locale.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    const size_t equals = part.find('=');
    const std::string key = CaseFold(part.substr(0, std::min(equals, part.size())));
    std::string_view value =
        equals == std::string_view::npos ? std::string_view() : part.substr(equals + 1);
    int base = 10;
    if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
      value.remove_prefix(2);
      base = 16;
    }
    uint32_t number = 0;
    const auto result = std::from_chars(value.data(), value.data() + value.size(), number, base);
    const bool numeric =
        !value.empty() && result.ec == std::errc() && result.ptr == value.data() + value.size();
    if (key == "langid" && numeric && number <= 0xFFFF) {
      header.sort_order = static_cast<uint16_t>(number);
    } else if (key == "cp" && numeric && number <= 0xFFFF) {
      header.code_page = static_cast<uint16_t>(number);
    } else if (key == "country" && numeric) {
      // The country code is not stored in the file.
    } else if (key == "pwd") {
      throw NotSupported("databases with a password");
    } else {
      throw InvalidArgument("the locale " + Quoted(locale) + " (part " + Quoted(part) + ")");
    }
  }
  return header;
}

// Gives the catalog MSysACEs as the catalog names it, if it can be read:
// permissions are written only into a table this engine can read and write.
void LoadAces(pages::PageFile& file, Catalog& catalog) {
  const CatalogEntry* entry = catalog.FindTable("MSysACEs");
  if (entry == nullptr || !entry->IsLocalTable() || entry->DefPage() <= format::kGlobalMapPage)
    return;
  try {
    catalog.LoadAces(file, LoadTableState(file, entry->name, entry->DefPage()), nullptr);
  } catch (const Error&) {
    // Damaged permissions do not keep the file from being read.
  }
}

// Fills in the file's name where a decoding error lacks it.
[[noreturn]] void RethrowWithPath(const Error& e, const std::string& path) {
  if (e.Number() != kErrUnrecognizedFormat) throw e;
  ErrorPlace place;
  place.file = path;
  throw e.Filled(place);
}

}  // namespace

JetFile::JetFile(std::shared_ptr<pages::PageFile> file, header_page::DatabaseHeader header,
                 Catalog catalog)
    : file_(std::move(file)), header_(header), catalog_(std::move(catalog)) {}

JetFile::~JetFile() {
  try {
    file_->Sync();
  } catch (const Error&) {
    // Every commit already reached the file; only the flush to the device failed.
  }
}

std::shared_ptr<JetFile> JetFile::Create(std::shared_ptr<pages::FileIo> io, const std::string& path,
                                         std::string_view locale, uint32_t page_limit,
                                         format::Version version) {
  header_page::DatabaseHeader header = HeaderForLocale(locale);
  header.creation_date = NowAsJetDate();
  auto file = std::make_shared<pages::PageFile>(std::move(io), path, page_limit, version);
  ChangeSet changes(*file);
  const uint32_t header_page_number = changes.Allocate(0);
  const uint32_t global_page = changes.Allocate(0);
  if (header_page_number != format::kHeaderPage || global_page != format::kGlobalMapPage)
    throw DatabaseExists(path);
  const bool jet3 = version == format::Version::kJet3;
  if (jet3)
    header_page::jet3::EncodeHeaderPage(
        header_page::jet3::DatabaseHeader{.code_page = header.code_page,
                                          .sort_order = header.sort_order},
        format::Jet3Part(format::PageSpan(changes.Replace(format::kHeaderPage))));
  else
    header_page::EncodeHeaderPage(header, changes.Replace(format::kHeaderPage));
  std::vector<TableState> system = CreateSystemTables(changes, header.sort_order);

  // A Jet 3 file names its built-in users and groups with other ids.
  const auto sid = [jet3](const layout::Sid& jet4) {
    const layout::Sid id = jet3 ? layout::Jet3Sid(jet4) : jet4;
    return std::vector<uint8_t>(id.begin(), id.end());
  };
  std::shared_ptr<JetFile> jet(new JetFile(file, header, Catalog(*file, system[0], system[1])));
  const double now = header.creation_date;
  for (const layout::BaseObject& object : layout::kBaseObjects) {
    CatalogEntry entry = TableEntry(object.id, object.name, object.type, layout::kFlagSystem, now);
    entry.parent_id = object.parent_id;
    entry.owner = sid(object.owner);
    jet->catalog_.Insert(changes, entry);
  }
  for (const TableState& table : system) {
    CatalogEntry entry = TableEntry(static_cast<int32_t>(table.DefPage()), table.name,
                                    layout::kObjectTable, layout::kFlagSystem, now);
    entry.owner = sid(layout::kSidSystemOwner);
    jet->catalog_.Insert(changes, entry);
  }
  for (const layout::BaseAce& ace : layout::kBaseAces)
    jet->catalog_.InsertAce(changes, AceEntry{.object_id = ace.object_id,
                                              .sid = sid(ace.sid),
                                              .acm = ace.acm,
                                              .inheritable = ace.inheritable});
  jet->CommitChanges(changes);
  system[0] = jet->catalog_.ObjectsTable();
  system[1] = *jet->catalog_.AcesTable();
  for (TableState& table : system) {
    const uint32_t def_page = table.DefPage();
    jet->tables_[def_page] = std::make_unique<TableState>(std::move(table));
  }
  return jet;
}

std::shared_ptr<JetFile> JetFile::Open(std::shared_ptr<pages::FileIo> io, const std::string& path,
                                       uint32_t page_limit) {
  // The version byte says the page size, so it is read before the pages are.
  format::Version version = format::Version::kJet4;
  {
    std::array<uint8_t, header_page::kVersion + 1> start{};
    if (io->ReadAt(0, start) == start.size() &&
        start[header_page::kVersion] == header_page::jet3::kVersionJet3)
      version = format::Version::kJet3;
  }
  auto file = std::make_shared<pages::PageFile>(std::move(io), path, page_limit, version);
  try {
    if (file->PageCount() == 0 && !file->HasPartialPage())
      throw UnrecognizedFormat(path, "the file is empty");
    if (file->HasPartialPage())
      throw UnrecognizedFormat(path, "its size is not a whole number of " +
                                         std::to_string(file->PageSize()) + "-byte pages");
    header_page::DatabaseHeader header;
    if (version == format::Version::kJet3) {
      const header_page::jet3::DatabaseHeader jet3 = header_page::jet3::DecodeHeaderPage(
          format::Jet3Part(format::ConstPageSpan(*file->Read(format::kHeaderPage))));
      header.code_page = jet3.code_page;
      header.sort_order = jet3.sort_order;
      header.database_key = jet3.database_key;
    } else {
      header = header_page::DecodeHeaderPage(*file->Read(format::kHeaderPage));
    }
    if (header.database_key != 0) throw UnrecognizedFormat(path, "the database is encrypted");
    TableState objects = LoadTableState(*file, "MSysObjects", format::kCatalogTableDefPage);
    Catalog catalog = Catalog::Load(*file, std::move(objects), nullptr);
    LoadAces(*file, catalog);
    std::shared_ptr<JetFile> jet(new JetFile(file, header, std::move(catalog)));
    const TableState& catalog_table = jet->catalog_.ObjectsTable();
    if (!catalog_table.read_only_reason.empty())
      jet->read_only_reason_ = "its catalog " + catalog_table.read_only_reason;
    jet->tables_[format::kCatalogTableDefPage] = std::make_unique<TableState>(catalog_table);
    // Page 1 is rewritten on every commit; a reference map's bitmap pages are reused.
    try {
      std::shared_ptr<const Page> global = file->Read(format::kGlobalMapPage);
      const um::MapRow map =
          um::DecodeMapRow(RowOf(version, *global, um::kGlobalMapRow, format::kGlobalMapPage),
                           format::kGlobalMapPage);
      for (uint32_t bitmap_page : map.bitmap_pages) {
        if (bitmap_page != 0) um::DecodeBitmapPage(version, *file->Read(bitmap_page), bitmap_page);
        jet->global_bitmap_pages_.push_back(bitmap_page);
      }
    } catch (const Error& e) {
      if (jet->read_only_reason_.empty())
        jet->read_only_reason_ = std::string("its global usage map: ") + e.what();
    }
    return jet;
  } catch (const Error& e) {
    RethrowWithPath(e, path);
  }
}

void JetFile::CheckWritable() const {
  if (!read_only_reason_.empty())
    throw NotSupported("writing to " + Quoted(Path()) + " (" + read_only_reason_ + ")");
}

void JetFile::CheckNewName(std::string_view name) const {
  CheckName(name, file_->Version());
  if (catalog_.FindTable(name) != nullptr) throw TableExists(name);
}

namespace {

TableInfo InfoOf(const CatalogEntry& entry) {
  TableInfo info;
  info.name = entry.name;
  info.is_system = entry.IsSystem();
  if (entry.IsLink()) {
    info.is_link = true;
    info.link_database = entry.database;
    info.link_connect = entry.connect;
    info.link_foreign_name = entry.foreign_name;
  }
  return info;
}

}  // namespace

std::vector<TableInfo> JetFile::Tables() const {
  std::vector<TableInfo> tables;
  for (const CatalogEntry& entry : catalog_.Entries())
    if (entry.IsTableOrLink()) tables.push_back(InfoOf(entry));
  return tables;
}

std::optional<TableInfo> JetFile::FindTable(std::string_view name) const {
  const CatalogEntry* entry = catalog_.FindTable(name);
  if (entry == nullptr) return std::nullopt;
  return InfoOf(*entry);
}

TableState& JetFile::LocalTable(std::string_view name) {
  const CatalogEntry* entry = catalog_.FindTable(name);
  if (entry == nullptr || !entry->IsLocalTable()) throw ItemNotFound(name);
  const uint32_t def_page = entry->DefPage();
  auto it = tables_.find(def_page);
  if (it != tables_.end()) return *it->second;
  try {
    if (def_page <= format::kGlobalMapPage)
      throw CorruptPage(def_page, "table " + Quoted(entry->name) + " has no definition page");
    return KeepTable(std::make_unique<TableState>(LoadTableState(*file_, entry->name, def_page)));
  } catch (const Error& e) {
    RethrowWithPath(e, Path());
  }
}

std::vector<FieldDef> JetFile::Fields(std::string_view table) {
  const CatalogEntry* entry = catalog_.FindTable(table);
  if (entry != nullptr && entry->IsLink()) return {};
  return LocalTable(table).FieldDefs();
}

void JetFile::CreateTable(std::string_view name, const std::vector<FieldDef>& fields) {
  CheckWritable();
  CheckNewName(name);
  format::table_def::TableDef def = DefineTable(name, fields, header_.sort_order, file_->Version());
  ChangeSet changes(*file_);
  TableState state = CreateTableState(changes, name, std::move(def), 0);
  CommitNewTable(changes, state);
}

void JetFile::CommitNewTable(ChangeSet& changes, TableState& state) {
  // Checked again: another handle may have made the name while rows came in.
  CheckNewName(state.name);
  try {
    CatalogEntry entry = TableEntry(static_cast<int32_t>(state.DefPage()), state.name,
                                    layout::kObjectTable, 0, NowAsJetDate());
    InsertUserObject(changes, entry);
  } catch (...) {
    catalog_.Discard();
    throw;
  }
  CommitChanges(changes);
  KeepTable(std::make_unique<TableState>(std::move(state)));
}

TableState& JetFile::KeepTable(std::unique_ptr<TableState> state) {
  constexpr size_t kKeptTables = 32;
  const uint32_t def_page = state->DefPage();
  if (tables_.size() >= kKeptTables + appending_.size()) {
    std::erase_if(tables_, [&](const auto& kept) {
      return kept.first != format::kCatalogTableDefPage && !appending_.contains(kept.first);
    });
  }
  std::unique_ptr<TableState>& kept = tables_[def_page];
  kept = std::move(state);
  return *kept;
}

std::unique_ptr<NewTable> JetFile::BeginTable(std::string_view name,
                                              const std::vector<FieldDef>& fields) {
  CheckWritable();
  CheckNewName(name);
  format::table_def::TableDef def = DefineTable(name, fields, header_.sort_order, file_->Version());
  return std::make_unique<NewTableWriter>(shared_from_this(), name, std::move(def));
}

void JetFile::CreateLink(std::string_view name, std::string_view connect, std::string_view folder,
                         std::string_view source_table) {
  CheckWritable();
  CheckNewName(name);
  if (source_table.empty())
    throw InvalidArgument("an empty source table name for link " + Quoted(name));
  ChangeSet changes(*file_);
  CatalogEntry entry =
      TableEntry(catalog_.NextSyntheticId(), name, layout::kObjectLink, 0, NowAsJetDate());
  entry.database = std::string(folder);
  entry.connect = std::string(connect);
  entry.foreign_name = std::string(source_table);
  try {
    InsertUserObject(changes, entry);
  } catch (...) {
    catalog_.Discard();
    throw;
  }
  CommitChanges(changes);
}

std::unique_ptr<Appender> JetFile::OpenAppender(std::string_view table) {
  const CatalogEntry* entry = catalog_.FindTable(table);
  if (entry == nullptr || !entry->IsLocalTable()) throw ItemNotFound(table);
  if (entry->IsSystem())
    throw NotSupported("adding rows to the system table " + Quoted(entry->name));
  CheckWritable();
  TableState& state = LocalTable(table);
  if (!state.read_only_reason.empty())
    throw NotSupported("adding rows to table " + Quoted(state.name) + " (" +
                       state.read_only_reason + ")");
  if (appending_.contains(state.DefPage())) throw TableInUse(state.name);
  appending_.insert(state.DefPage());
  return std::make_unique<TableAppender>(shared_from_this(), state.DefPage());
}

std::unique_ptr<RowCursor> JetFile::OpenRows(std::string_view table) {
  return std::make_unique<TableCursor>(*file_, LocalTable(table), shared_from_this());
}

void JetFile::Sync() { file_->Sync(); }

void JetFile::CommitTable(ChangeSet& changes, TableState& working) {
  CommitChanges(changes);
  *tables_.at(working.DefPage()) = std::move(working);
}

void JetFile::InsertUserObject(ChangeSet& changes, CatalogEntry& entry) {
  entry.owner = catalog_.NewObjectOwner();
  catalog_.Insert(changes, entry);
  for (const AceEntry& ace : catalog_.NewObjectAces(entry.id, entry.owner))
    catalog_.InsertAce(changes, ace);
}

void JetFile::CommitChanges(ChangeSet& changes) {
  std::vector<uint32_t> bitmap_pages;
  try {
    catalog_.Finish(changes);
    StoreGlobalMap(changes, bitmap_pages);
    changes.Commit();
  } catch (...) {
    // The file first: the catalog reads its indexes again from it.
    changes.Abort();
    catalog_.Discard();
    throw;
  }
  catalog_.Apply();
  tables_[format::kCatalogTableDefPage] = std::make_unique<TableState>(catalog_.ObjectsTable());
  if (const TableState* aces = catalog_.AcesTable())
    if (tables_.contains(aces->DefPage()))
      tables_[aces->DefPage()] = std::make_unique<TableState>(*aces);
  global_bitmap_pages_ = std::move(bitmap_pages);
}

void JetFile::StoreGlobalMap(ChangeSet& changes, std::vector<uint32_t>& bitmap_pages) {
  const format::Version version = file_->Version();
  const bool jet3 = version == format::Version::kJet3;
  const size_t row_size = um::RowSize(version);
  const size_t bitmap_page_bytes = um::BitmapPageBytes(version);
  // Jet 3's page 1 keeps a map row of the usual size, whatever the file's.
  const size_t max_inline = jet3 ? um::jet3::kInlineBitmapSize : kMaxInlineGlobalBitmap;
  bitmap_pages = global_bitmap_pages_;
  uint32_t page_count = changes.PageCountAfter();
  const bool inline_map = bitmap_pages.empty() && (page_count + 7) / 8 <= max_inline;
  if (!inline_map) {
    // Bitmap pages are pages of the file too: reserve them until they cover it.
    bitmap_pages.resize((row_size - um::kReferencePages) / 4, 0);
    for (size_t range_idx = 0; range_idx < bitmap_pages.size(); ++range_idx) {
      page_count = changes.PageCountAfter();
      if (uint64_t{range_idx} * um::BitmapPageBits(version) >= page_count) break;
      if (bitmap_pages[range_idx] == 0)
        bitmap_pages[range_idx] = changes.Allocate(format::kGlobalMapPage);
    }
    page_count = changes.PageCountAfter();
  }
  // A 1 bit is a free page: never used, given back, or past the end. The
  // bitmap covers the inline map's bytes, or whole bitmap pages.
  const size_t inline_bytes =
      jet3 ? max_inline
           : std::max<size_t>(row_size - um::kInlineBitmap,
                              (page_count + 8 * kGlobalBitmapStep - 1) / (8 * kGlobalBitmapStep) *
                                  kGlobalBitmapStep);
  std::vector<uint8_t> free_bits(
      inline_map ? inline_bytes : bitmap_pages.size() * bitmap_page_bytes, 0xFF);
  const auto mark_used = [&](uint32_t page_number) {
    free_bits[page_number / 8] &= static_cast<uint8_t>(~(1u << (page_number % 8)));
  };
  for (uint32_t page_number = 0; page_number < page_count; ++page_number)
    if (file_->IsUsed(page_number)) mark_used(page_number);
  for (uint32_t page_number : changes.NewPages()) mark_used(page_number);
  std::vector<uint8_t> row0;
  if (inline_map) {
    row0.resize(um::kInlineBitmap + inline_bytes);
    um::EncodeInlineRow(0, free_bits, row0);
  } else {
    for (size_t range_idx = 0; range_idx < bitmap_pages.size(); ++range_idx) {
      if (bitmap_pages[range_idx] == 0) continue;
      const auto bits = std::span<const uint8_t>(free_bits).subspan(range_idx * bitmap_page_bytes,
                                                                    bitmap_page_bytes);
      um::EncodeBitmapPage(version, bits, 0xFF, changes.Replace(bitmap_pages[range_idx]));
    }
    row0.resize(um::kReferencePages + 4 * bitmap_pages.size());
    um::EncodeReferenceRow(bitmap_pages, row0);
  }
  std::vector<uint8_t> row1(row_size);
  um::EncodeInlineRow(0, std::vector<uint8_t>(row_size - um::kInlineBitmap, 0), row1);
  format::Page& page = changes.Replace(format::kGlobalMapPage);
  data_page::InitPage(version, page, um::kGlobalMapOwner);
  data_page::AppendRow(version, page, row0);
  data_page::AppendRow(version, page, row1);
}

}  // namespace varnoq::jet::tables
