// The program's one dialog, frmVarnoq: its two database references and every
// handler and routine of the program. The class is declared here only; each
// member is defined in the folder of its command (app/ for load, menus and
// closing, inspect/ for Show Info, import/ for Import). Handlers reach the
// window only through VarnoqView, so the same class runs in the Qt dialog
// and, headless, in tests.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/varnoq_view.h"
#include "engine/common/error.h"
#include "engine/dao/database.h"

namespace varnoq::app {

// Routine results: true is all bits set, callers test for non-zero.
inline constexpr int16_t kTrue = -1;
inline constexpr int16_t kFalse = 0;

// Why the dialog closes, as passed to Form_QueryUnload.
inline constexpr int16_t kUnloadFormControlMenu =
    0;                                         // close button, system menu, Alt+F4, window system
inline constexpr int16_t kUnloadFormCode = 1;  // Unload from the program (File > Exit)

// Title of the About box: the publisher's name.
inline constexpr std::string_view kPublisherName = "Varnoq Software Works";

// The About box's text; CR breaks its lines.
inline constexpr std::string_view kAboutText =
    "Demostration of DAO techniques for non-Jet ISAMs\r\r"
    "WARNING: this program writes and possibly overwrites files\r"
    "on your machine!  Read the code before using!!\r\r"
    "Creator assumes no liability for loss or damages.";

// The folder under the program folder that the path box starts with.
inline constexpr std::string_view kTextDataFolderName = "txtData";

// The Jet file Import makes in the program folder.
inline constexpr std::string_view kNewJetFileName = "NewJet.mdb";

// The current local date and time.
using LocalClock = std::function<std::tm()>;
// The system's local time now.
std::tm SystemLocalTime();

// A trapped failure as its message box shows it: the number in plain decimal,
// a CR, then the description.
std::string TrapMessage(const ErrorInfo& info);

// Runs a handler as the dialog runs every handler: a failure that escapes it
// is shown in one box (TrapMessage, style kMsgOkOnly, no title) and the
// program goes on. Never throws.
void RunHandler(VarnoqView& view, const std::function<void()>& handler) noexcept;

class frmVarnoq {
 public:
  // `program_folder` is the folder that holds the executable; a trailing '/'
  // is dropped. `view` must outlive the form.
  frmVarnoq(VarnoqView& view, std::string program_folder, LocalClock clock = SystemLocalTime);
  frmVarnoq(const frmVarnoq&) = delete;
  frmVarnoq& operator=(const frmVarnoq&) = delete;

  // The opened text folder; replaced by Show Info and by both copy routines.
  dao::DatabasePtr dbText;
  // The new NewJet.mdb, set by MakeNewJetFile.
  dao::DatabasePtr dbNewJet;

  // Show Info: lists every table of the folder in the path box and the name of
  // each of its fields in the read-out box. Traps every failure and shows it
  // as TrapMessage, style kMsgOkOnly, no title; never throws.
  void butDisplayInfo_Click();
  // Import: asks before deleting an existing NewJet.mdb, creates it through
  // MakeNewJetFile, and on a true result drops dbText and dbNewJet and only
  // then shows "NewJet.mdb created & Filled". Sets no trap: a failure of
  // its existence test or deletion (Error 75) escapes, for RunHandler to
  // show; everything else the routines trap and show themselves.
  void butMakeJet_Click();
  // Fills the path box with program folder + "/txtData". Never throws.
  void Form_Load();
  // Drops dbText, then dbNewJet. Leaves Cancel as it is and ignores
  // UnloadMode, so no close is ever refused. Never throws.
  void Form_QueryUnload(int16_t& Cancel, int16_t& UnloadMode);
  // Unloads the dialog through the view.
  void mniFileExit_Click();
  // The About box: kAboutText, OK with the information icon, titled
  // kPublisherName. Changes nothing.
  void mniHelpAbout_Click();

  // The folder that holds the executable, without a trailing separator.
  const std::string& ProgramFolder() const { return program_folder_; }
  // program folder + "/" + name.
  std::string ProgramFolderFile(std::string_view name) const;

 private:
  // Each returns kTrue or kFalse; a failure is shown by the routine itself.
  int16_t FillStructureAndData();
  int16_t FillStructureOnly();
  int16_t MakeNewJetFile();

  // A modal box, with the busy pointer lifted while it waits for the user.
  int ShowBox(std::string_view text, int style, std::optional<std::string_view> title);
  // A copy routine's trap, called inside its catch block: shows "Error: " +
  // number + CR + description + `suffix`, OK only, no title.
  void ShowTrapped(std::string_view suffix);

  // Marks a command as running: the busy pointer shows from here until the
  // scope ends, on every path.
  class BusyScope {
   public:
    explicit BusyScope(frmVarnoq& form);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    frmVarnoq& form_;
  };

  // Appends `piece` to the read-out box. The box's text is what reading its
  // whole text, joining and writing it back would give, in time linear in
  // the piece rather than the whole text.
  void AppendDetails(std::string_view piece);

  VarnoqView& view_;
  std::string program_folder_;
  LocalClock clock_;
  bool busy_ = false;
};

}  // namespace varnoq::app
