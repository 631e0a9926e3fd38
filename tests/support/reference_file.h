// The files the Jet engine itself made live in a folder beside the repository
// (../shared/reference), not in it, so a plain clone has none of them. A test
// that reads one checks for it first and skips, naming the file, when it is
// not there; anything else wrong with it (unreadable, cut short) still fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace varnoq::test_support {

// Names the reference folder instead of the one the build knows, when set and
// not empty: to use a copy kept elsewhere, or to check the tests without one.
inline constexpr char kReferenceDirVariable[] = "VARNOQ_REFERENCE_DIR";

// `name` in the reference folder: the one in kReferenceDirVariable if that is
// set, else `built_in_dir`.
inline std::filesystem::path ReferencePath(const std::filesystem::path& built_in_dir,
                                           std::string_view name) {
  const char* chosen = std::getenv(kReferenceDirVariable);
  const std::filesystem::path dir =
      chosen != nullptr && *chosen != '\0' ? std::filesystem::path(chosen) : built_in_dir;
  return (dir / name).lexically_normal();
}

// A one-line reason to skip when nothing is at `file`; empty when something is
// there, or when that cannot be told (the test's own read then fails).
inline std::string MissingFileReason(const std::filesystem::path& file) {
  std::error_code error;
  if (std::filesystem::status(file, error).type() != std::filesystem::file_type::not_found)
    return {};
  return "reference file " + file.string() + " is missing (set " + kReferenceDirVariable +
         " to a folder that has it)";
}

}  // namespace varnoq::test_support

// Skips the running test, with MissingFileReason, when `file` is missing. Only
// in a test body or SetUp(): GTEST_SKIP returns from the function it is in.
#define VARNOQ_SKIP_IF_MISSING(file)                                                              \
  if (const std::string varnoq_missing_reason_ = ::varnoq::test_support::MissingFileReason(file); \
      varnoq_missing_reason_.empty()) {                                                           \
  } else                                                                                          \
    GTEST_SKIP() << varnoq_missing_reason_
