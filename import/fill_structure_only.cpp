// Structure Only: one empty table in NewJet.mdb per text table, named by the
// text table's name less its last four characters, with each field's name
// and type (sizes and other properties are not carried over). Tables are
// appended in TableDefs order; on a failure the ones appended stay. Names
// that would clash are found before the first is appended.
#include <string>

#include "app/frm_varnoq.h"
#include "engine/common/error.h"
#include "engine/dao/database.h"
#include "engine/sql/connect_string.h"
#include "import/copy_steps.h"

namespace varnoq::app {

int16_t frmVarnoq::FillStructureOnly() {
  int16_t result = kFalse;
  try {
    dbText.reset();
    const std::string path = view_.PathText();
    dbText =
        dao::DBEngine::Instance().Workspaces(0).OpenDatabase(path, false, false, sql::kTextConnect);
    if (!dbNewJet) throw ObjectClosed("NewJet.mdb");
    CheckCopyNames(dbText->TableDefs(), *dbNewJet);
    for (const dao::TableDefPtr& text_table : dbText->TableDefs())
      CopyTableStructure(*text_table, *dbNewJet);
    result = kTrue;
  } catch (...) {
    ShowTrapped("\r\rin routine: FillStructureOnly");
    result = kFalse;
  }
  return result;
}

}  // namespace varnoq::app
