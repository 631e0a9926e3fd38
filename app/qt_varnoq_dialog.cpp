// The Qt dialog: builds the controls from their twip places, maps the view's
// calls onto the widgets and routes every event the program handles to
// frmVarnoq through RunGuarded.
#include "app/qt_varnoq_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

#include "app/qt_details_box.h"
#include "engine/common/error.h"

#ifdef VARNOQ_HAVE_XCB
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#endif

namespace varnoq::app {
namespace {

// Twips per inch.
constexpr double kTwipsPerInch = 1440.0;

// The client area, in twips.
constexpr int kClientWidth = 8175;
constexpr int kClientHeight = 5985;
// Where the client area's top-left corner is first put on the screen.
constexpr int kClientLeft = 3285;
constexpr int kClientTop = 2880;

// Point sizes. The dialog's own font is the classic 8 point; Label1 and the
// read-out box have their own. With the metric-compatible substitute every
// caption fits its box at these sizes.
constexpr double kDialogPointSize = 8.0;
constexpr double kLabel1PointSize = 9.75;
constexpr double kDetailsPointSize = 8.5;

// Space between a bordered label's border and its text, in pixels.
constexpr int kLabelMargin = 1;

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

QFont DialogFont(double point_size) {
  QFont font(QString::fromLatin1(kDialogFontFamily));
  font.setPointSizeF(point_size);
  font.setWeight(QFont::Normal);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

// A message box breaks its lines at each CR (a CR LF pair is one break).
QString MessageBoxText(std::string_view text) {
  QString shown = FromUtf8(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

QMessageBox::Icon MessageBoxIcon(int style) {
  switch (style & kMsgIconMask) {
    case kMsgIconCritical:
      return QMessageBox::Critical;
    case kMsgIconQuestion:
      return QMessageBox::Question;
    case kMsgIconExclamation:
      return QMessageBox::Warning;
    case kMsgIconInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

}  // namespace

void PrepareApplication() {
  QFont::insertSubstitution(QString::fromLatin1(kDialogFontFamily),
                            QString::fromLatin1(kDialogFontSubstitute));
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
    QApplication::setStyle(fusion);
}

QtVarnoqDialog::QtVarnoqDialog(std::string program_folder, QWidget* parent)
    : QDialog(parent), form_(*this, std::move(program_folder)) {
  // Idempotent; keeps the dialog's fonts right even without PrepareApplication.
  QFont::insertSubstitution(QString::fromLatin1(kDialogFontFamily),
                            QString::fromLatin1(kDialogFontSubstitute));
  setObjectName(QStringLiteral("frmVarnoq"));
  setWindowTitle(QStringLiteral("Varnoq"));
  // A fixed dialog frame with the system menu and the close button only.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  auto* menu_bar = new QMenuBar(this);
  menu_bar->setObjectName(QStringLiteral("menuBar"));
  // The menus belong inside the window, above the client area.
  menu_bar->setNativeMenuBar(false);
  BuildMenus(menu_bar);
  layout->setMenuBar(menu_bar);

  client_area_ = new QWidget(this);
  client_area_->setObjectName(QStringLiteral("clientArea"));
  client_area_->setFixedSize(TwipsToPixelsX(kClientWidth), TwipsToPixelsY(kClientHeight));
  client_area_->setFont(DialogFont(kDialogPointSize));
  layout->addWidget(client_area_);
  BuildControls();

  layout->activate();
  const QPoint client_on_screen(TwipsToPixelsX(kClientLeft), TwipsToPixelsY(kClientTop));
  setGeometry(QRect(client_on_screen - client_area_->pos(), size()));

  RunGuarded([this] { form_.Form_Load(); });
  but_display_info_->setFocus(Qt::OtherFocusReason);
}

QtVarnoqDialog::~QtVarnoqDialog() { SetBusy(false); }

int QtVarnoqDialog::TwipsToPixelsX(int twips) const {
  return qRound(twips * screen()->logicalDotsPerInchX() / kTwipsPerInch);
}

int QtVarnoqDialog::TwipsToPixelsY(int twips) const {
  return qRound(twips * screen()->logicalDotsPerInchY() / kTwipsPerInch);
}

void QtVarnoqDialog::Place(QWidget* widget, const char* name, TwipRect place) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(TwipsToPixelsX(place.left), TwipsToPixelsY(place.top),
                      TwipsToPixelsX(place.width), TwipsToPixelsY(place.height));
}

QLabel* QtVarnoqDialog::AddLabel(const char* name, const char* text, TwipRect place, bool border,
                                 Qt::Alignment alignment) {
  auto* label = new QLabel(QString::fromLatin1(text), client_area_);
  Place(label, name, place);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(alignment | Qt::AlignTop);
  label->setAutoFillBackground(false);  // transparent
  label->setIndent(0);
  if (border) {
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    label->setLineWidth(1);
    label->setMargin(kLabelMargin);
  }
  return label;
}

void QtVarnoqDialog::BuildControls() {
  // Created in tab order; labels take no focus.
  but_display_info_ = new QPushButton(QStringLiteral("Show Info"), client_area_);
  Place(but_display_info_, "butDisplayInfo", {1440, 5400, 1335, 375});

  txt_path_ = new QLineEdit(client_area_);
  Place(txt_path_, "txtPath", {1800, 1320, 3495, 375});

  AddLabel("lblPath", "Path to Text folder:", {120, 1320, 1575, 375}, false, Qt::AlignLeft);

  rtf_db_details_ = new QtDetailsBox(client_area_);
  Place(rtf_db_details_, "rtfDBDetails", {120, 2760, 4095, 2535});
  rtf_db_details_->setFont(DialogFont(kDetailsPointSize));

  but_make_jet_ = new QPushButton(QStringLiteral("Import"), client_area_);
  Place(but_make_jet_, "butMakeJet", {5760, 5280, 975, 375});

  // Both option buttons sit directly on the client area, which makes them one
  // exclusive group.
  opt_import_type_[0] = new QRadioButton(QStringLiteral("Structure Only"), client_area_);
  Place(opt_import_type_[0], "optImportType(0)", {5280, 4080, 1455, 375});
  opt_import_type_[1] = new QRadioButton(QStringLiteral("Structure && Data"), client_area_);
  Place(opt_import_type_[1], "optImportType(1)", {5280, 4560, 1815, 375});
  opt_import_type_[0]->setChecked(true);
  // The group is one tab stop, at its selected button; Qt moves the stop to
  // whichever option takes the focus, and the arrow keys move within.
  opt_import_type_[1]->setFocusPolicy(
      static_cast<Qt::FocusPolicy>(opt_import_type_[1]->focusPolicy() & ~Qt::TabFocus));

  AddLabel("lblImportType", "Import Method:", {5280, 3720, 2055, 255}, false, Qt::AlignHCenter);
  AddLabel("lblInfo(0)",
           "This section just runs through the Text tables and tells a bit about them",
           {360, 1920, 3135, 735}, true, Qt::AlignHCenter);
  AddLabel("lblInfo(1)",
           "This section shows how to duplicate the structure of an existing ISAM database (the "
           "demo is text based) ",
           {4560, 1920, 3375, 975}, true, Qt::AlignHCenter);
  QLabel* label1 = AddLabel(
      "Label1",
      "Demonstrates some of the hidden power in DAO.  Using SQL against Text data sources (any "
      "ISAM will work with minor changes) to import external files into Jet.   Consider the "
      "ramifications of this ... export/import/SQL against non DBMS, etc.",
      {480, 120, 7215, 975}, true, Qt::AlignLeft);
  label1->setFont(DialogFont(kLabel1PointSize));

  // Line1: a vertical divider from (4440, 1800) to (4440, 5640).
  auto* line1 = new QFrame(client_area_);
  line1->setObjectName(QStringLiteral("Line1"));
  line1->setFrameShape(QFrame::VLine);
  line1->setFrameShadow(QFrame::Plain);
  line1->setLineWidth(1);
  line1->setGeometry(TwipsToPixelsX(4440), TwipsToPixelsY(1800), 1,
                     TwipsToPixelsY(5640) - TwipsToPixelsY(1800));

  for (QPushButton* button : {but_display_info_, but_make_jet_}) {
    // Neither is a default button: Enter presses nothing.
    button->setAutoDefault(false);
    button->setDefault(false);
  }

  QWidget::setTabOrder(but_display_info_, txt_path_);
  QWidget::setTabOrder(txt_path_, rtf_db_details_);
  QWidget::setTabOrder(rtf_db_details_, but_make_jet_);
  QWidget::setTabOrder(but_make_jet_, opt_import_type_[0]);
  QWidget::setTabOrder(opt_import_type_[0], opt_import_type_[1]);

  connect(but_display_info_, &QPushButton::clicked, this,
          [this] { RunGuarded([this] { form_.butDisplayInfo_Click(); }); });
  connect(but_make_jet_, &QPushButton::clicked, this,
          [this] { RunGuarded([this] { form_.butMakeJet_Click(); }); });
}

void QtVarnoqDialog::BuildMenus(QMenuBar* menu_bar) {
  QMenu* file_menu = menu_bar->addMenu(QStringLiteral("File"));
  file_menu->setObjectName(QStringLiteral("mnuFile"));
  QAction* exit = file_menu->addAction(QStringLiteral("Exit"));
  exit->setObjectName(QStringLiteral("mniFileExit"));
  connect(exit, &QAction::triggered, this,
          [this] { RunGuarded([this] { form_.mniFileExit_Click(); }); });

  QMenu* help_menu = menu_bar->addMenu(QStringLiteral("Help"));
  help_menu->setObjectName(QStringLiteral("mnuhelp"));
  QAction* about = help_menu->addAction(QStringLiteral("About"));
  about->setObjectName(QStringLiteral("mniHelpAbout"));
  connect(about, &QAction::triggered, this,
          [this] { RunGuarded([this] { form_.mniHelpAbout_Click(); }); });
}

std::string QtVarnoqDialog::PathText() const { return ToUtf8(txt_path_->text()); }

void QtVarnoqDialog::SetPathText(std::string_view text) { txt_path_->setText(FromUtf8(text)); }

std::string QtVarnoqDialog::DetailsText() const { return rtf_db_details_->Text(); }

void QtVarnoqDialog::SetDetailsText(std::string_view text) {
  // Text that only adds to what is there goes in at the end, so the box
  // keeps its place and selection.
  if (rtf_db_details_->IsPrefixOf(text)) {
    rtf_db_details_->Append(text.substr(rtf_db_details_->Size()));
    ShowDetails();
  } else {
    rtf_db_details_->SetText(text);
  }
}

// Show Info adds a line at a time; the box indexes the added lines when the
// user can see it: when a message box shows or the command ends.
void QtVarnoqDialog::AppendDetailsText(std::string_view piece) { rtf_db_details_->Append(piece); }

void QtVarnoqDialog::ShowDetails() { rtf_db_details_->ShowText(); }

bool QtVarnoqDialog::StructureOnlySelected() const { return opt_import_type_[0]->isChecked(); }

int QtVarnoqDialog::MsgBox(std::string_view text, int style,
                           std::optional<std::string_view> title) {
  ShowDetails();  // behind the box, the lines listed so far
  QMessageBox box(this);
  box.setTextFormat(Qt::PlainText);
  box.setText(MessageBoxText(text));
  box.setWindowTitle(FromUtf8(title.value_or(kAppTitle)));
  box.setIcon(MessageBoxIcon(style));
  QPushButton* ok = box.addButton(QMessageBox::Ok);
  QPushButton* cancel = nullptr;
  if ((style & kMsgButtonMask) == kMsgOkCancel) cancel = box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(ok);
  box.setEscapeButton(cancel != nullptr ? cancel : ok);
  box.exec();
  return cancel != nullptr && box.clickedButton() == cancel ? kMsgResultCancel : kMsgResultOk;
}

void QtVarnoqDialog::Unload() {
  next_unload_mode_ = kUnloadFormCode;
  close();
  next_unload_mode_ = kUnloadFormControlMenu;
}

void QtVarnoqDialog::RunGuarded(const std::function<void()>& handler) noexcept {
  RunHandler(*this, handler);
}

void QtVarnoqDialog::SetBusy(bool busy) {
  if (!busy) ShowDetails();
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void QtVarnoqDialog::setVisible(bool visible) {
  if (visible && !isVisible()) RequestSkipTaskbar();
  QDialog::setVisible(visible);
}

void QtVarnoqDialog::RequestSkipTaskbar() {
  skip_taskbar_requested_ = true;
#ifdef VARNOQ_HAVE_XCB
  // The offscreen platform offers the X11 interface too, without a connection.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr) return;
  // The window must exist, unmapped, so the window manager sees the state
  // when the window is mapped; Qt merges its own states into what is there.
  const auto window = static_cast<xcb_window_t>(winId());
  auto intern = [connection](const char* name) -> xcb_atom_t {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
  };
  const xcb_atom_t net_wm_state = intern("_NET_WM_STATE");
  const xcb_atom_t skip_taskbar = intern("_NET_WM_STATE_SKIP_TASKBAR");
  if (net_wm_state == XCB_ATOM_NONE || skip_taskbar == XCB_ATOM_NONE) return;
  bool present = false;
  if (xcb_get_property_reply_t* reply = xcb_get_property_reply(
          connection, xcb_get_property(connection, 0, window, net_wm_state, XCB_ATOM_ATOM, 0, 1024),
          nullptr)) {
    if (reply->type == XCB_ATOM_ATOM && reply->format == 32) {
      const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
      const int count = xcb_get_property_value_length(reply) / 4;
      for (int atom_idx = 0; atom_idx < count; ++atom_idx)
        present = present || atoms[atom_idx] == skip_taskbar;
    }
    std::free(reply);
  }
  if (!present)
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, net_wm_state, XCB_ATOM_ATOM, 32,
                        1, &skip_taskbar);
  xcb_flush(connection);
#endif
}

void QtVarnoqDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Enter:
    case Qt::Key_Return:
    case Qt::Key_Escape:
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void QtVarnoqDialog::closeEvent(QCloseEvent* event) {
  int16_t cancel = 0;
  int16_t unload_mode = next_unload_mode_;
  RunGuarded([&] { form_.Form_QueryUnload(cancel, unload_mode); });
  // QDialog's own close handling would go through reject(); the dialog
  // closes as a plain window does.
  if (cancel != 0) {
    event->ignore();
  } else {
    event->accept();
  }
}

}  // namespace varnoq::app
