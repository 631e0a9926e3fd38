// Helpers the Jet tests share: a temporary folder, FileIo doubles that keep a
// file in memory or inject faults into a real one, and short builders for
// values and for the fields of a table that holds every type.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/common/error.h"
#include "engine/common/value.h"
#include "engine/jet/pages/file_io.h"
#include "tests/support/error_of.h"
#include "tests/support/temp_dir.h"

namespace varnoq::jet::testing {

// A fresh temporary folder, removed afterwards, that names files in it.
class TempDir : public test_support::TempDir {
 public:
  std::string File(const std::string& name) const { return (Path() / name).string(); }
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// A whole file read as pages of kPageBytes bytes (4096 for Jet 4, 2048 for
// Jet 3); a page number past the end throws std::runtime_error.
template <size_t kPageBytes>
class PagedBytes {
 public:
  PagedBytes() = default;
  // Throws std::runtime_error unless the file is a whole number of pages.
  explicit PagedBytes(const std::string& path) : bytes_(ReadBytes(path)) {
    if (bytes_.empty() || bytes_.size() % kPageBytes != 0)
      throw std::runtime_error(path + " is not a whole number of pages");
  }
  uint32_t PageCount() const { return static_cast<uint32_t>(bytes_.size() / kPageBytes); }
  std::span<const uint8_t, kPageBytes> PageAt(uint32_t number) const {
    if (number >= PageCount()) throw std::runtime_error("no page " + std::to_string(number));
    return std::span<const uint8_t, kPageBytes>(bytes_.data() + size_t{number} * kPageBytes,
                                                kPageBytes);
  }

 private:
  std::vector<uint8_t> bytes_;
};

inline void WriteBytes(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A file held in memory, with an identity of its own.
class MemoryFileIo : public pages::FileIo {
 public:
  MemoryFileIo() {
    static std::atomic<uint64_t> next{1};
    identity_ = pages::FileIdentity{.device = 0xFFFF, .inode = next++};
  }
  explicit MemoryFileIo(std::vector<uint8_t> bytes) : MemoryFileIo() { bytes_ = std::move(bytes); }

  pages::FileIdentity Identity() const override { return identity_; }
  uint64_t Size() override { return bytes_.size(); }
  size_t ReadAt(uint64_t offset, std::span<uint8_t> out) override {
    if (offset >= bytes_.size()) return 0;
    const size_t count = std::min<size_t>(out.size(), bytes_.size() - offset);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), count, out.begin());
    return count;
  }
  size_t WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    ++write_calls;
    if (bytes_.size() < offset + data.size()) bytes_.resize(offset + data.size());
    std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    return data.size();
  }
  void Truncate(uint64_t size) override { bytes_.resize(size); }
  void Sync() override {}

  std::vector<uint8_t>& Bytes() { return bytes_; }
  int write_calls = 0;

 private:
  pages::FileIdentity identity_;
  std::vector<uint8_t> bytes_;
};

// Passes everything to another FileIo, failing writes on request:
// * disk_limit: writes that would make the file larger than this many bytes
//   write what fits and then report a full disk (a write within the file
//   always succeeds, as on a real full disk);
// * short_write_at: write call number N (from 1) writes only half its bytes
//   and the call after it fails; later calls work again, unless
//   lose_device is set, when every later call fails.
class FaultyFileIo : public pages::FileIo {
 public:
  explicit FaultyFileIo(std::shared_ptr<pages::FileIo> inner) : inner_(std::move(inner)) {}

  pages::FileIdentity Identity() const override { return inner_->Identity(); }
  uint64_t Size() override { return inner_->Size(); }
  size_t ReadAt(uint64_t offset, std::span<uint8_t> out) override {
    return inner_->ReadAt(offset, out);
  }
  size_t WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    ++write_calls;
    if (lost_ || (short_write_at != 0 && write_calls == short_write_at + 1)) {
      lost_ = lose_device;
      ++failures;
      throw DiskIo("faulty file", "the device reported an error");
    }
    if (short_write_at != 0 && write_calls == short_write_at) {
      ++failures;
      return inner_->WriteAt(offset, data.first(data.size() / 2));
    }
    if (disk_limit != UINT64_MAX && offset + data.size() > std::max(disk_limit, inner_->Size())) {
      ++failures;
      const uint64_t room = offset < disk_limit ? disk_limit - offset : 0;
      if (room == 0) throw DiskFull("faulty file", "no space left on device");
      return inner_->WriteAt(offset, data.first(static_cast<size_t>(room)));
    }
    return inner_->WriteAt(offset, data);
  }
  void Truncate(uint64_t size) override {
    if (lost_) throw DiskIo("faulty file", "the device is gone");
    inner_->Truncate(size);
  }
  void Sync() override {
    if (lost_) throw DiskIo("faulty file", "the device is gone");
    inner_->Sync();
  }

  uint64_t disk_limit = UINT64_MAX;
  int short_write_at = 0;
  bool lose_device = false;
  int write_calls = 0;
  int failures = 0;  // writes cut short or refused
  void Heal() { lost_ = false, short_write_at = 0, disk_limit = UINT64_MAX; }

 private:
  std::shared_ptr<pages::FileIo> inner_;
  bool lost_ = false;
};

inline Value NullValue() { return Value{}; }
inline Value BoolValue(bool b) { return Value::Boolean(b); }
inline Value IntValue(int64_t i) { return Value::Integer(i); }
inline Value CurrencyValue(int64_t scaled) { return Value::Currency(scaled); }
inline Value DoubleValue(double d) { return Value::Real(d); }
inline Value DateValue(double days) { return Value::DateTime(days); }
inline Value TextValue(std::string_view s) { return Value::Text(s); }
inline Value BinaryValue(std::span<const uint8_t> b) { return Value::Binary(b); }
inline Value GuidValue(const Guid& g) { return Value::OfGuid(g); }
inline Value DecimalValue(const Decimal& d) { return Value::OfDecimal(d); }
inline Decimal MakeDecimal(bool negative, uint64_t magnitude, uint8_t scale,
                           uint8_t precision = 18) {
  Decimal d;
  d.negative = negative;
  d.scale = scale;
  d.precision = precision;
  d.magnitude = {static_cast<uint32_t>(magnitude), static_cast<uint32_t>(magnitude >> 32), 0};
  return d;
}

// A table of every type: one field of each fixed-width type, sized as a
// reopened file reports them, then `rest`, the variable-width fields whose
// sizes a test chooses.
inline std::vector<FieldDef> FixedWidthFieldsThen(std::initializer_list<FieldDef> rest) {
  std::vector<FieldDef> fields = {
      {.name = "Flag", .type = FieldType::kBoolean, .size = 1},
      {.name = "Small", .type = FieldType::kByte, .size = 1},
      {.name = "Short", .type = FieldType::kInteger, .size = 2},
      {.name = "Id", .type = FieldType::kLong, .size = 4},
      {.name = "Money", .type = FieldType::kCurrency, .size = 8},
      {.name = "Ratio", .type = FieldType::kSingle, .size = 4},
      {.name = "Amount", .type = FieldType::kDouble, .size = 8},
      {.name = "When", .type = FieldType::kDateTime, .size = 8},
  };
  fields.insert(fields.end(), rest);
  return fields;
}

using test_support::ErrorNumberOf;

}  // namespace varnoq::jet::testing

namespace varnoq::jet::testing {

// A value as comparable text: kind letter, colon, contents. Doubles print
// their bits, so equal text means an equal value.
inline std::string Render(const Value& value) {
  char buffer[64];
  switch (value.kind) {
    case ValueKind::kNull:
      return "N";
    case ValueKind::kBoolean:
      return value.boolean ? "B:1" : "B:0";
    case ValueKind::kInteger:
      return "I:" + std::to_string(value.integer);
    case ValueKind::kCurrency:
      return "C:" + std::to_string(value.integer);
    case ValueKind::kDouble:
    case ValueKind::kDateTime:
      std::snprintf(buffer, sizeof buffer, "%s:%a", value.kind == ValueKind::kDouble ? "D" : "T",
                    value.real);
      return buffer;
    case ValueKind::kText:
      return "S:" + std::string(value.text);
    case ValueKind::kBinary: {
      std::string out = "X:";
      for (uint8_t byte : value.bytes) {
        std::snprintf(buffer, sizeof buffer, "%02x", byte);
        out += buffer;
      }
      return out;
    }
    case ValueKind::kDecimal:
      std::snprintf(buffer, sizeof buffer, "M:%c%u.%u.%u/%u", value.decimal.negative ? '-' : '+',
                    value.decimal.magnitude[2], value.decimal.magnitude[1],
                    value.decimal.magnitude[0], value.decimal.scale);
      return buffer;
    case ValueKind::kGuid: {
      std::string out = "G:";
      for (uint8_t byte : value.guid) {
        std::snprintf(buffer, sizeof buffer, "%02x", byte);
        out += buffer;
      }
      return out;
    }
  }
  return "?";
}

inline std::vector<std::string> RenderRow(const RowCursor& cursor) {
  std::vector<std::string> row;
  for (size_t field_idx = 0; field_idx < cursor.FieldCount(); ++field_idx)
    row.push_back(Render(cursor.Get(field_idx)));
  return row;
}

inline std::vector<std::string> RenderValues(std::span<const Value> values) {
  std::vector<std::string> row;
  for (const Value& value : values) row.push_back(Render(value));
  return row;
}

}  // namespace varnoq::jet::testing
