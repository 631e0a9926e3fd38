// Show Info: opens the folder named in the path box as a text database and
// writes one line per table, and under it one indented line per field, into
// the read-out box:
//   CR LF CR LF " Table: " name            for each table, in collection order
//   CR LF "     Field Name: " name         for each of its fields, in order
// Names are shown whole, exactly as the engine gives them. The box is emptied
// first, so a second run replaces the listing, and every line is appended by
// rewriting the box's whole text; on a failure the lines written so far stay.
#include <string>

#include "app/frm_varnoq.h"
#include "engine/common/error.h"
#include "engine/dao/database.h"
#include "engine/sql/connect_string.h"

namespace varnoq::app {

void frmVarnoq::butDisplayInfo_Click() {
  const BusyScope busy(*this);
  try {
    view_.SetDetailsText("");
    // Release the folder opened last time before opening it again; if the
    // open fails, dbText stays empty.
    dbText.reset();
    const std::string path = view_.PathText();
    dbText =
        dao::DBEngine::Instance().Workspaces(0).OpenDatabase(path, false, false, sql::kTextConnect);
    for (const dao::TableDefPtr& table : dbText->TableDefs()) {
      AppendDetails("\r\n\r\n Table: " + table->Name());
      for (const dao::FieldPtr& field : table->Fields()) {
        const std::string line = "     Field Name: " + field->Name();
        AppendDetails("\r\n" + line);
      }
    }
  } catch (...) {
    const Error error = CurrentExceptionAsError();
    ShowBox(TrapMessage(error.Info()), kMsgOkOnly, std::nullopt);
  }
}

}  // namespace varnoq::app
