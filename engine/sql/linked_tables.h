// The text tables that a Jet database's links name. Each folder is opened
// once, so its listing and schema.ini are read once, and every link to it
// shares that one opened folder, and with it what a table learned of its
// fields: the object model's table definitions and the statements that copy
// the rows read the same tables.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/jet/tables/jet_database.h"
#include "engine/text/text_folder.h"

namespace varnoq::sql {

class LinkedTables {
 public:
  LinkedTables() = default;
  LinkedTables(const LinkedTables&) = delete;
  LinkedTables& operator=(const LinkedTables&) = delete;

  // The text table `link` names. A table missing from a folder listed
  // earlier has the folder listed again (the tables already handed out stay
  // as they are). Throws Error 3251 for a link to anything
  // but a text folder, what opening the folder throws (3044, 3051, 3274),
  // and 3011 if the folder holds no such table.
  std::shared_ptr<text::TextTable> Table(const jet::TableInfo& link);

 private:
  std::map<std::string, std::shared_ptr<text::TextFolder>> folders_;  // by folder, as linked
};

}  // namespace varnoq::sql
