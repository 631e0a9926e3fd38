// frmVarnoq's construction, its load and close handlers and its menus. These
// handlers make no engine call and set no trap: none of their steps can fail
// short of running out of memory.
#include "app/frm_varnoq.h"

#include <chrono>
#include <cstdio>
#include <utility>

namespace varnoq::app {

std::tm SystemLocalTime() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::string TrapMessage(const ErrorInfo& info) {
  return std::to_string(info.number) + "\r" + info.description;
}

frmVarnoq::frmVarnoq(VarnoqView& view, std::string program_folder, LocalClock clock)
    : view_(view), program_folder_(std::move(program_folder)), clock_(std::move(clock)) {
  // Keep "/" itself: it is the root, not a trailing separator.
  while (program_folder_.size() > 1 && program_folder_.back() == '/') program_folder_.pop_back();
}

std::string frmVarnoq::ProgramFolderFile(std::string_view name) const {
  std::string path = program_folder_;
  if (path != "/") path += '/';
  path += name;
  return path;
}

void RunHandler(VarnoqView& view, const std::function<void()>& handler) noexcept {
  try {
    handler();
  } catch (...) {
    try {
      const Error error = CurrentExceptionAsError();
      view.MsgBox(TrapMessage(error.Info()), kMsgOkOnly, std::nullopt);
    } catch (...) {
      // Not even the message box could be shown; nothing is left to tell it with.
      std::fputs("varnoq: a failure could not be shown\n", stderr);
    }
  }
}

frmVarnoq::BusyScope::BusyScope(frmVarnoq& form) : form_(form) {
  form_.busy_ = true;
  form_.view_.SetBusy(true);
}

frmVarnoq::BusyScope::~BusyScope() {
  form_.busy_ = false;
  form_.view_.SetBusy(false);
}

int frmVarnoq::ShowBox(std::string_view text, int style, std::optional<std::string_view> title) {
  if (!busy_) return view_.MsgBox(text, style, title);
  view_.SetBusy(false);
  int answer = kMsgResultOk;
  try {
    answer = view_.MsgBox(text, style, title);
  } catch (...) {
    view_.SetBusy(true);
    throw;
  }
  view_.SetBusy(true);
  return answer;
}

void frmVarnoq::AppendDetails(std::string_view piece) { view_.AppendDetailsText(piece); }

void frmVarnoq::Form_Load() { view_.SetPathText(ProgramFolderFile(kTextDataFolderName)); }

void frmVarnoq::Form_QueryUnload(int16_t& Cancel, int16_t& UnloadMode) {
  // Every close goes through: Cancel stays as the caller set it (0), and why
  // the dialog closes does not matter.
  static_cast<void>(Cancel);
  static_cast<void>(UnloadMode);
  dbText.reset();
  dbNewJet.reset();
}

void frmVarnoq::mniFileExit_Click() { view_.Unload(); }

void frmVarnoq::mniHelpAbout_Click() {
  view_.MsgBox(kAboutText, kMsgOkOnly + kMsgIconInformation, kPublisherName);
}

}  // namespace varnoq::app
