// The Import command: butMakeJet_Click guards an existing NewJet.mdb behind
// a confirmation, MakeNewJetFile creates the file into dbNewJet and hands
// the copy to the routine the option buttons choose (FillStructureOnly in
// fill_structure_only.cpp, FillStructureAndData in
// fill_structure_and_data.cpp). Each routine traps and shows its own
// failure and returns false; the handler then says nothing more.
#include <string>

#include "app/file_system.h"
#include "app/frm_varnoq.h"
#include "engine/common/error.h"
#include "engine/dao/database.h"

namespace varnoq::app {
namespace {

constexpr std::string_view kOverwriteTitle = "Text Import DEMO";
constexpr std::string_view kSuccessText = "NewJet.mdb created & Filled";

}  // namespace

void frmVarnoq::ShowTrapped(std::string_view suffix) {
  const Error error = CurrentExceptionAsError();
  ShowBox("Error: " + std::to_string(error.Number()) + "\r" + error.Info().description +
              std::string(suffix),
          kMsgOkOnly, std::nullopt);
}

void frmVarnoq::butMakeJet_Click() {
  const BusyScope busy(*this);
  const std::string path = ProgramFolderFile(kNewJetFileName);
  if (OrdinaryFileExists(path)) {
    const std::string prompt = "The Jet file: \r" + path +
                               "\ralready exists.\r\rTo overwrite, press OK\r"
                               "To exit this function, press Cancel";
    if (ShowBox(prompt, kMsgOkCancel + kMsgIconExclamation, kOverwriteTitle) == kMsgResultCancel)
      return;
    DeleteFile(path);
  }
  if (MakeNewJetFile() != kFalse) {
    // Both references go before the box shows, so the file is closed and
    // whole while the user reads that it is done.
    dbText.reset();
    dbNewJet.reset();
    ShowBox(kSuccessText, kMsgOkOnly, std::nullopt);
  }
}

int16_t frmVarnoq::MakeNewJetFile() {
  int16_t result = kFalse;
  try {
    const std::string path = ProgramFolderFile(kNewJetFileName);
    dbNewJet = dao::DBEngine::Instance().Workspaces(0).CreateDatabase(path, dao::dbLangGeneral);
    // Only option 0 is read: anything but "Structure Only" copies the rows.
    if (view_.StructureOnlySelected()) {
      result = FillStructureOnly();
    } else {
      result = FillStructureAndData();
    }
  } catch (...) {
    ShowTrapped("\roccured in MakeNewJetFile routine");
    result = kFalse;
  }
  return result;
}

}  // namespace varnoq::app
