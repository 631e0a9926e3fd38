// Structure & Data: every text table with its rows. The rows never pass
// through this routine: it links every text table into a temporary Jet
// database (TJFmmss.tmp in the program folder), then runs one
//   SELECT * INTO [program folder/NewJet.mdb].[link] FROM [link]
// per link, and the engine makes and fills each table. Every link is made
// before the first table is copied. At the end the temporary database is
// closed and deleted; a failure leaves it on disk, with the links made so
// far, and leaves the tables copied before it in NewJet.mdb.
#include <string>
#include <vector>

#include "app/file_system.h"
#include "app/frm_varnoq.h"
#include "engine/common/error.h"
#include "engine/dao/database.h"
#include "engine/sql/connect_string.h"
#include "import/copy_steps.h"
#include "import/import_names.h"

namespace varnoq::app {
namespace {

constexpr std::string_view kTempExistsTitle = "Text Import Demo";
constexpr std::string_view kTempExistsPrompt =
    "A file with the same name as your temporary file exists.\r\r"
    "To overwrite, press OK\rTo exit routine, press Cancel";

}  // namespace

int16_t frmVarnoq::FillStructureAndData() {
  int16_t result = kFalse;
  dao::DatabasePtr dbTemp;
  try {
    dao::Workspace& workspace = dao::DBEngine::Instance().Workspaces(0);
    // The folder is opened before the temporary file is looked at, so a bad
    // path is reported before anything is written or deleted.
    dbText.reset();
    const std::string folder = view_.PathText();
    dbText = workspace.OpenDatabase(folder, false, false, sql::kTextConnect);

    const std::string strTemp = TempFileName(clock_());
    const std::string temp_path = ProgramFolderFile(strTemp);
    if (OrdinaryFileExists(temp_path)) {
      if (ShowBox(kTempExistsPrompt, kMsgOkCancel + kMsgIconExclamation, kTempExistsTitle) ==
          kMsgResultCancel)
        return kFalse;
      DeleteFile(temp_path);
    }
    dbTemp.reset();
    dbTemp = workspace.CreateDatabase(temp_path, dao::dbLangGeneral);

    CheckCopyNames(dbText->TableDefs(), *dbTemp);
    for (const dao::TableDefPtr& text_table : dbText->TableDefs())
      LinkTextTable(*dbTemp, *text_table, folder);

    // The program folder goes into each statement in brackets, checked there.
    const std::string target = ProgramFolderFile(kNewJetFileName);
    const std::vector<dao::TableDefPtr> tables(dbTemp->TableDefs().begin(),
                                               dbTemp->TableDefs().end());
    for (const dao::TableDefPtr& table : tables) {
      if (!IsCopied(*table)) continue;
      dbTemp->Execute(CopyStatement(target, table->Name()), dao::dbFailOnError);
    }

    dbTemp->Close();
    dbTemp.reset();
    if (OrdinaryFileExists(temp_path)) DeleteFile(temp_path);
    result = kTrue;
  } catch (...) {
    ShowTrapped("\r\rerror occured in: FillStructureAndData");
    result = kFalse;
  }
  return result;
}

}  // namespace varnoq::app
