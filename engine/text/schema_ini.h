// schema.ini: the per-file format sections of a text folder. The file's
// syntax (sections, key = value, comments) is read by inih; each value is
// checked here, so a malformed entry fails when the folder is opened.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "engine/text/file_reader.h"
#include "engine/text/table_format.h"

namespace varnoq::text {

class SchemaIni {
 public:
  // No schema.ini: every file gets the defaults.
  SchemaIni() = default;

  // Reads schema.ini at `path`; `display_name` names it in messages.
  // Throws Error 3051 if it cannot be read, 3274 for a malformed entry,
  // naming the file, the section and the line.
  static SchemaIni Read(const std::filesystem::path& path, std::string_view display_name,
                        const TextFileOpener& opener = {});
  // Parses the text of a schema.ini (UTF-16 after a byte-order mark, UTF-8,
  // or code page 1252 if it is not valid UTF-8). Throws as Read does.
  static SchemaIni Parse(std::string_view text, std::string_view display_name);

  // The format of the file `file_name` (its UTF-8 name, compared without
  // case): its section, or the defaults when it has none.
  TableFormat FormatFor(std::string_view file_name) const;

 private:
  std::map<std::string, TableFormat> sections_;  // by case-folded section name
};

}  // namespace varnoq::text
