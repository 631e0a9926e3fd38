// The Qt dialog of frmVarnoq: the window, its controls and menus, and the
// VarnoqView the form's handlers talk to. Every handler runs through
// RunGuarded, so no exception reaches Qt's event loop.
//
// Controls are children of the client area widget ("clientArea"), placed at
// their twip positions converted at the screen's logical DPI; the menu bar
// sits above the client area. Each widget's objectName is its control name;
// elements of a control array are named with their index in parentheses:
// "optImportType(0)", "optImportType(1)", "lblInfo(0)", "lblInfo(1)".
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/frm_varnoq.h"
#include "app/varnoq_view.h"

class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QRadioButton;

namespace varnoq::app {

class QtDetailsBox;

// The family the dialog's fonts ask for, and the metric-compatible family
// it is mapped to.
inline constexpr const char* kDialogFontFamily = "MS Sans Serif";
inline constexpr const char* kDialogFontSubstitute = "Liberation Sans";

// Application-wide settings the dialog's look relies on: the Fusion style and
// the font substitution. Call once, after creating the QApplication and
// before creating the dialog.
void PrepareApplication();

class QtVarnoqDialog final : public QDialog, public VarnoqView {
  Q_OBJECT

 public:
  // Builds the dialog and runs Form_Load. `program_folder` as for frmVarnoq.
  explicit QtVarnoqDialog(std::string program_folder, QWidget* parent = nullptr);
  ~QtVarnoqDialog() override;

  frmVarnoq& Form() { return form_; }

  // --- VarnoqView ---
  std::string PathText() const override;
  void SetPathText(std::string_view text) override;
  std::string DetailsText() const override;
  void SetDetailsText(std::string_view text) override;
  void AppendDetailsText(std::string_view piece) override;
  bool StructureOnlySelected() const override;
  int MsgBox(std::string_view text, int style, std::optional<std::string_view> title) override;
  void SetBusy(bool busy) override;
  void Unload() override;

  // Runs `handler` through RunHandler: whatever it throws is shown as a
  // trapped failure is (TrapMessage, style kMsgOkOnly, no title). Never throws.
  void RunGuarded(const std::function<void()>& handler) noexcept;

  // True once the dialog has asked the window system to give it no task-bar
  // button; on X11 that is _NET_WM_STATE_SKIP_TASKBAR on the window before it
  // is mapped. Elsewhere (offscreen, Wayland) the request has no carrier.
  bool SkipTaskbarRequested() const { return skip_taskbar_requested_; }

  // A length in twips as pixels at the screen's logical DPI.
  int TwipsToPixelsX(int twips) const;
  int TwipsToPixelsY(int twips) const;

  void setVisible(bool visible) override;

 protected:
  // Enter and Escape press no button and do not close the dialog.
  void keyPressEvent(QKeyEvent* event) override;
  // Every close runs Form_QueryUnload.
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void BuildMenus(QMenuBar* menu_bar);
  void RequestSkipTaskbar();
  struct TwipRect {
    int left, top, width, height;
  };
  // `place` in twips, relative to the client area.
  void Place(QWidget* widget, const char* name, TwipRect place);
  QLabel* AddLabel(const char* name, const char* text, TwipRect place, bool border,
                   Qt::Alignment alignment);

  frmVarnoq form_;
  // Brings the read-out box up to the text written to it.
  void ShowDetails();

  int16_t next_unload_mode_ = kUnloadFormControlMenu;
  bool skip_taskbar_requested_ = false;
  bool busy_ = false;  // the wait cursor is pushed on the application's override stack

  QWidget* client_area_ = nullptr;
  QLineEdit* txt_path_ = nullptr;
  QtDetailsBox* rtf_db_details_ = nullptr;
  QRadioButton* opt_import_type_[2] = {nullptr, nullptr};
  QPushButton* but_display_info_ = nullptr;
  QPushButton* but_make_jet_ = nullptr;
};

}  // namespace varnoq::app
