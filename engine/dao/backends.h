// The two kinds of database behind a dao::Database: a Jet file and a folder
// of text files.
#pragma once

#include <memory>

#include "engine/dao/database.h"
#include "engine/jet/tables/jet_database.h"
#include "engine/text/text_folder.h"

namespace varnoq::dao {

std::unique_ptr<DatabaseBackend> MakeJetBackend(std::shared_ptr<jet::JetDatabase> file);
std::unique_ptr<DatabaseBackend> MakeTextBackend(std::shared_ptr<text::TextFolder> folder);

}  // namespace varnoq::dao
