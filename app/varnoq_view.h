// What the dialog's handlers see of the dialog: the path box, the read-out box,
// the first import option, modal message boxes and unloading. The Qt dialog
// implements it; tests implement it with a scripted fake, so the handlers run
// without a window system. All text is UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnoq::app {

// Message box styles: the sum of one button set and at most one icon.
inline constexpr int kMsgOkOnly = 0;
inline constexpr int kMsgOkCancel = 1;
inline constexpr int kMsgIconCritical = 0x10;
inline constexpr int kMsgIconQuestion = 0x20;
inline constexpr int kMsgIconExclamation = 0x30;
inline constexpr int kMsgIconInformation = 0x40;
inline constexpr int kMsgButtonMask = 0x0F;
inline constexpr int kMsgIconMask = 0x70;

// Buttons a message box reports as pressed.
inline constexpr int kMsgResultOk = 1;
inline constexpr int kMsgResultCancel = 2;

// The title of a message box that brings none of its own.
inline constexpr std::string_view kAppTitle = "VARNOQ";

class VarnoqView {
 public:
  virtual ~VarnoqView() = default;

  // txtPath: the folder to open, exactly as typed.
  virtual std::string PathText() const = 0;
  virtual void SetPathText(std::string_view text) = 0;

  // rtfDBDetails: its whole plain text, lines separated by CR LF. Returns
  // exactly what SetDetailsText and AppendDetailsText made it, byte for byte.
  virtual std::string DetailsText() const = 0;
  virtual void SetDetailsText(std::string_view text) = 0;
  // Adds `piece` at the end: DetailsText() is then what it was plus `piece`,
  // exactly as after SetDetailsText(DetailsText() + piece). The box on the
  // screen may show the added text later, but at the latest when a message
  // box shows or the busy pointer goes.
  virtual void AppendDetailsText(std::string_view piece) = 0;

  // Whether optImportType(0), "Structure Only", is selected.
  virtual bool StructureOnlySelected() const = 0;

  // Shows a modal message box and waits for it. `text` is plain text, never
  // markup; each CR in it breaks the line. `style` is kMsgOkOnly or
  // kMsgOkCancel plus at most one kMsgIcon* value. Without a title the box
  // shows kAppTitle. Returns kMsgResultOk or kMsgResultCancel (closing the
  // box by other means counts as Cancel where there is one, else as OK).
  virtual int MsgBox(std::string_view text, int style, std::optional<std::string_view> title) = 0;

  // Shows the busy pointer over the dialog while `busy` is true, and the
  // ordinary one again once it is false.
  virtual void SetBusy(bool busy) = 0;

  // Closes the dialog through its ordinary close sequence, which runs
  // frmVarnoq::Form_QueryUnload with kUnloadFormCode. Returns once the request
  // has been handled.
  virtual void Unload() = 0;
};

}  // namespace varnoq::app
