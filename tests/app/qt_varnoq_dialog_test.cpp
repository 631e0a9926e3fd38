// The real Qt dialog, offscreen: its controls, look, keys, menus, message
// boxes and closing. Message boxes are answered by BoxAnswerer, which finds
// the open box from a timer running inside the box's own event loop.
#include "app/qt_varnoq_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/qt_details_box.h"
#include "engine/common/error.h"
#include "engine/dao/database.h"
#include "tests/app/qt_test_support.h"
#include "tests/support/temp_dir.h"

// Lets GoogleTest print a QString as text.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace varnoq::app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using varnoq::test_support::TempDir;

// The dialog derives its first path from this folder: LoadFillsThePathBox expects
// "/opt/varnoq/txtData", so a change here must be made there too. Tests that list real files point
// the path box at a TempDir first.
constexpr char kProgramFolder[] = "/opt/varnoq";

// Searches all descendants for one with this object name that is also a T, so a right name with a
// wrong type is a miss too. A miss records a failure without ending the test and returns null;
// callers that use the result at once rely on the control being there.
template <typename T>
T* Find(QtVarnoqDialog& dialog, const char* name) {
  T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
  if (widget == nullptr) ADD_FAILURE() << "no " << name;
  return widget;
}

// Each test gets a new fixture and so a new dialog, with no path, selection or option left from
// another test.
class QtVarnoqDialogTest : public ::testing::Test {
 protected:
  // The pixel boxes and point sizes expected below hold at 96 dpi alone: 9.75 points is 9.75 * 96
  // / 72 = 13 pixels there. A failed ASSERT in SetUp keeps the test body from running, so a wrong
  // screen gives one clear failure instead of many odd ones.
  void SetUp() override {
    ASSERT_DOUBLE_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInchX(), 96.0);
    ASSERT_DOUBLE_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInchY(), 96.0);
  }
  // Tests that read QApplication::focusWidget() need this first, because there is no focus widget
  // until a window of the program is active. A failed ASSERT ends this helper but not the test
  // that called it.
  void ShowAndActivate() {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  }
  // Built with the fixture, before SetUp, and needs a QApplication by then; RunDialogTests creates
  // that before it runs the tests.
  QtVarnoqDialog dialog{kProgramFolder};
};

// One expected control: the object name finds it, and the other fields are compared with what the
// widget reports.
struct ControlCase {
  const char* name;
  const char* class_name;
  const char* text;  // nullptr: no caption
  QRect pixels;      // at 96 dpi, in the client area
};
// Each box is left, top, width and height from the client area's corner, not the dialog's: txtPath
// starts at x 120, is 233 wide and so ends before x 353. Captions are in Qt's raw form, which is
// why the second option has a doubled "&".
const ControlCase kControls[] = {
    {"Label1",
     "QLabel",
     "Demonstrates some of the hidden power in DAO.  Using SQL against Text data sources (any "
     "ISAM will work with minor changes) to import external files into Jet.   Consider the "
     "ramifications of this ... export/import/SQL against non DBMS, etc.",
     {32, 8, 481, 65}},
    {"lblPath", "QLabel", "Path to Text folder:", {8, 88, 105, 25}},
    {"txtPath", "QLineEdit", nullptr, {120, 88, 233, 25}},
    {"lblInfo(0)",
     "QLabel",
     "This section just runs through the Text tables and tells a bit about them",
     {24, 128, 209, 49}},
    {"lblInfo(1)",
     "QLabel",
     "This section shows how to duplicate the structure of an existing ISAM database (the demo "
     "is text based) ",
     {304, 128, 225, 65}},
    {"Line1", "QFrame", nullptr, {296, 120, 1, 256}},
    {"rtfDBDetails", "varnoq::app::QtDetailsBox", nullptr, {8, 184, 273, 169}},
    {"butDisplayInfo", "QPushButton", "Show Info", {96, 360, 89, 25}},
    {"lblImportType", "QLabel", "Import Method:", {352, 248, 137, 17}},
    {"optImportType(0)", "QRadioButton", "Structure Only", {352, 272, 97, 25}},
    {"optImportType(1)", "QRadioButton", "Structure && Data", {352, 304, 121, 25}},
    {"butMakeJet", "QPushButton", "Import", {384, 352, 65, 25}},
};

TEST_F(QtVarnoqDialogTest, HasEveryControlAtItsPlaceInTheClientArea) {
  auto* client = Find<QWidget>(dialog, "clientArea");
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->size(), QSize(545, 399));
  for (const ControlCase& control : kControls) {
    SCOPED_TRACE(control.name);
    auto* widget = Find<QWidget>(dialog, control.name);
    ASSERT_NE(widget, nullptr);
    // className() names the exact class with its namespace, so replacing a control with a subclass
    // that has its own meta-object fails here, even where the Find casts would still work.
    EXPECT_STREQ(widget->metaObject()->className(), control.class_name);
    EXPECT_EQ(widget->parentWidget(), client);
    EXPECT_EQ(widget->geometry(), control.pixels);
    if (control.text == nullptr) continue;
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    // A label is not a button, so at most one of the two casts succeeds. A control with an
    // expected caption that is neither leaves the text empty and fails the comparison.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      text = button->text();
      // "&&" shows one "&" and no caption has an access key.
      EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty());
    }
    EXPECT_EQ(text.toStdString(), control.text);
  }
  // Twelve controls, no more.
  EXPECT_THAT(client->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly), SizeIs(12));
  auto* line = Find<QFrame>(dialog, "Line1");
  EXPECT_EQ(line->frameShape(), QFrame::VLine);
}

// Sizes are worked out from the menu bar's real height, which depends on font and style, so no
// height is written down here.
TEST_F(QtVarnoqDialogTest, IsAFixedDialogBelowItsMenuBarWithCloseButtonOnly) {
  ShowAndActivate();
  auto* menu_bar = Find<QMenuBar>(dialog, "menuBar");
  auto* client = Find<QWidget>(dialog, "clientArea");
  EXPECT_EQ(dialog.windowTitle(), "Varnoq");
  // A native menu bar would be drawn outside the window and take no room in it, while the
  // positions below count on the bar pushing the client area down.
  EXPECT_FALSE(menu_bar->isNativeMenuBar());
  EXPECT_GT(menu_bar->height(), 0);
  // QRect::bottom() is the last row inside the rectangle, hence the + 1. A bar 22 pixels high at y
  // 0 has bottom 21, so the client area starts at 22 and the dialog is 22 + 399 = 421 high.
  EXPECT_EQ(client->pos(), QPoint(0, menu_bar->geometry().bottom() + 1));
  EXPECT_EQ(dialog.size(), QSize(545, client->y() + 399));
  // Equal minimum and maximum sizes are what stop the user from resizing the window.
  EXPECT_EQ(dialog.minimumSize(), dialog.size());
  EXPECT_EQ(dialog.maximumSize(), dialog.size());
  // This fixes the client area's place on the screen, not the window's: with a bar 22 pixels high
  // the dialog's own content starts at y 170.
  EXPECT_EQ(client->mapToGlobal(QPoint(0, 0)), QPoint(219, 192));
  const Qt::WindowFlags flags = dialog.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
  // Not a tool window: it stays a dialog and asks the window system instead.
  EXPECT_EQ(dialog.windowType(), Qt::Dialog);
  EXPECT_TRUE(dialog.SkipTaskbarRequested());
}

TEST_F(QtVarnoqDialogTest, LabelsHaveTheirBordersAlignmentAndFonts) {
  struct LabelLook {
    const char* name;
    bool border;
    Qt::Alignment horizontal;
  };
  const LabelLook looks[] = {{"Label1", true, Qt::AlignLeft},
                             {"lblPath", false, Qt::AlignLeft},
                             {"lblInfo(0)", true, Qt::AlignHCenter},
                             {"lblInfo(1)", true, Qt::AlignHCenter},
                             {"lblImportType", false, Qt::AlignHCenter}};
  for (const LabelLook& look : looks) {
    SCOPED_TRACE(look.name);
    auto* label = Find<QLabel>(dialog, look.name);
    EXPECT_EQ(label->frameShape(), look.border ? QFrame::Box : QFrame::NoFrame);
    if (look.border) {
      EXPECT_EQ(label->lineWidth(), 1);
    }
    // alignment() also carries the vertical bits, so these are masked off before comparing.
    EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, look.horizontal);
    // Without a filled background the label lets its parent's colour show through.
    EXPECT_FALSE(label->autoFillBackground());
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
  }
  // font() gives the family that was asked for and QFontInfo the one that was really found. Both
  // are checked, because the caption measurements in this file depend on the substitute, not on
  // the requested name.
  const QFont label1 = Find<QLabel>(dialog, "Label1")->font();
  EXPECT_EQ(label1.family(), "MS Sans Serif");
  EXPECT_DOUBLE_EQ(label1.pointSizeF(), 9.75);
  EXPECT_EQ(label1.weight(), QFont::Normal);
  EXPECT_FALSE(label1.italic() || label1.underline() || label1.strikeOut());
  EXPECT_EQ(QFontInfo(label1).family(), "Liberation Sans");

  auto* details = Find<QtDetailsBox>(dialog, "rtfDBDetails");
  EXPECT_EQ(details->font().family(), "MS Sans Serif");
  EXPECT_DOUBLE_EQ(details->font().pointSizeF(), 8.5);
  EXPECT_EQ(QFontInfo(details->font()).family(), "Liberation Sans");
  EXPECT_EQ(QFontInfo(Find<QWidget>(dialog, "butDisplayInfo")->font()).family(), "Liberation Sans");
}

// Guards against clipped text after a change of caption, font or box size. Each kind of control is
// measured its own way, since each loses a different amount of room to its frame.
TEST_F(QtVarnoqDialogTest, EveryCaptionFitsItsBox) {
  for (QLabel* label : dialog.findChildren<QLabel*>()) {
    SCOPED_TRACE(label->objectName().toStdString());
    const int margin = label->margin();
    // contentsRect() already leaves out the frame, and the margin comes off each side after that.
    // Label1, 481x65 with a 1 pixel border, has 479x63 left if its margin is 0.
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    // The text is wrapped at the room's width and placed by the label's alignment. Too many lines
    // make the result taller than the room and a word that is too long makes it wider, so one
    // contains() check catches both.
    const QRect needed =
        QFontMetrics(label->font())
            .boundingRect(room, int(label->alignment()) | Qt::TextWordWrap, label->text());
    EXPECT_TRUE(room.contains(needed))
        << "needs " << needed.width() << "x" << needed.height() << " at " << needed.x() << ","
        << needed.y() << ", has " << room.width() << "x" << room.height();
  }
  for (QRadioButton* option : dialog.findChildren<QRadioButton*>()) {
    SCOPED_TRACE(option->objectName().toStdString());
    EXPECT_LE(option->sizeHint().width(), option->width());
    EXPECT_LE(option->sizeHint().height(), option->height());
  }
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    // Skips push buttons that sit inside some other widget, as their size is not part of the
    // dialog's fixed layout.
    if (button->parentWidget()->objectName() != "clientArea") continue;
    SCOPED_TRACE(button->objectName().toStdString());
    QStyleOptionButton option;
    option.initFrom(button);
    // The frame counts twice, once for each side. With a frame width of 2 and a button margin of
    // 6, the 65 pixel wide Import button would have 65 - 4 - 6 = 55 pixels for its caption.
    const int frame =
        2 * button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
    const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
    const QFontMetrics metrics(button->font());
    EXPECT_LE(metrics.horizontalAdvance(button->text()) + frame + margin, button->width());
    EXPECT_LE(metrics.height() + frame, button->height());
  }
}

// The names of the widgets that Tab (or Shift+Tab) reaches in `steps` presses.
std::vector<std::string> Tabbing(int steps, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  std::vector<std::string> order;
  for (int step = 0; step < steps; ++step) {
    // The focus widget is read again on each step, because the press before has moved it. It must
    // not be null, so the dialog has to be active. Shift with Key_Tab moves backwards, as
    // Key_Backtab would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
    order.push_back(QApplication::focusWidget()->objectName().toStdString());
  }
  return order;
}

// The dialog has five stops, so five presses from Show Info must lead back to it; a sixth stop
// would show up as a different last name.
TEST_F(QtVarnoqDialogTest, StartsOnShowInfoAndTabsInOrder) {
  ShowAndActivate();
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "butDisplayInfo");
  // The option group is one stop, at the selected option.
  EXPECT_THAT(Tabbing(5), ElementsAre("txtPath", "rtfDBDetails", "butMakeJet", "optImportType(0)",
                                      "butDisplayInfo"));
  EXPECT_THAT(Tabbing(1, Qt::ShiftModifier), ElementsAre("optImportType(0)"));
  // An arrow key moves within the group and selects; the stop moves along.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "optImportType(1)");
  EXPECT_FALSE(dialog.StructureOnlySelected());
  EXPECT_THAT(Tabbing(1), ElementsAre("butDisplayInfo"));
  // Going back from Show Info now reaches the second option, which shows that the group's stop
  // follows the selection and not the first button.
  EXPECT_THAT(Tabbing(2, Qt::ShiftModifier), ElementsAre("optImportType(1)", "butMakeJet"));
}

// Flattens each menu into one string, such as "mnuFile File > mniFileExit Exit", so a missing,
// extra or reordered entry shows up in a single comparison. The texts are taken raw, so an "&"
// access key would show up as well.
TEST_F(QtVarnoqDialogTest, MenusHoldExitAndAbout) {
  auto* menu_bar = Find<QMenuBar>(dialog, "menuBar");
  std::vector<std::string> seen;
  for (QAction* top : menu_bar->actions()) {
    ASSERT_NE(top->menu(), nullptr);
    std::string entry = top->menu()->objectName().toStdString() + " " + top->text().toStdString();
    for (QAction* item : top->menu()->actions()) {
      entry += " > " + item->objectName().toStdString() + " " + item->text().toStdString();
      EXPECT_TRUE(item->shortcut().isEmpty());
      EXPECT_FALSE(item->isSeparator());
    }
    seen.push_back(entry);
  }
  EXPECT_THAT(seen,
              ElementsAre("mnuFile File > mniFileExit Exit", "mnuhelp Help > mniHelpAbout About"));
}

// Selecting either option must clear the other, and StructureOnlySelected() must follow in both
// directions.
TEST_F(QtVarnoqDialogTest, OptionButtonsFormOneGroupStartingOnStructureOnly) {
  ShowAndActivate();
  auto* only = Find<QRadioButton>(dialog, "optImportType(0)");
  auto* data = Find<QRadioButton>(dialog, "optImportType(1)");
  EXPECT_TRUE(only->isChecked());
  EXPECT_FALSE(data->isChecked());
  EXPECT_TRUE(dialog.StructureOnlySelected());
  QTest::mouseClick(data, Qt::LeftButton);
  EXPECT_FALSE(only->isChecked());
  EXPECT_TRUE(data->isChecked());
  EXPECT_FALSE(dialog.StructureOnlySelected());
  QTest::mouseClick(only, Qt::LeftButton);
  EXPECT_TRUE(only->isChecked());
  EXPECT_FALSE(data->isChecked());
  EXPECT_TRUE(dialog.StructureOnlySelected());
}

// Qt makes push buttons in a dialog auto-default, so that Enter presses one, and Escape normally
// rejects a dialog. This one must do neither, whichever control has the focus.
TEST_F(QtVarnoqDialogTest, EnterAndEscapePressNothingAndKeepTheDialogOpen) {
  ShowAndActivate();
  // A click on Show Info would open an error box for this path.
  dialog.SetPathText("/no/such/folder");
  BoxAnswerer answerer;
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    EXPECT_FALSE(button->isDefault());
    EXPECT_FALSE(button->autoDefault());
  }
  for (const char* name :
       {"butDisplayInfo", "txtPath", "rtfDBDetails", "butMakeJet", "optImportType(0)"}) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      SCOPED_TRACE(std::string(name) + " " + QKeySequence(key).toString().toStdString());
      QWidget* widget = Find<QWidget>(dialog, name);
      widget->setFocus();
      QTest::keyClick(widget, key);
      // Runs the event loop for several of the answerer's 5 ms polls, so a box or a close that was
      // only queued by the key also has time to happen.
      QTest::qWait(20);
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_THAT(answerer.seen, IsEmpty());
    }
  }
  EXPECT_EQ(dialog.DetailsText(), "");
}

TEST_F(QtVarnoqDialogTest, AboutBoxShowsItsTextWithInformationIcon) {
  BoxAnswerer answerer;
  QAction* about = dialog.findChild<QAction*>("mniHelpAbout");
  ASSERT_NE(about, nullptr);
  // trigger() returns after the box has been answered, since the answerer's timer runs in the
  // box's own loop. The second call shows that the box can be opened again with the same content.
  about->trigger();
  about->trigger();
  ASSERT_THAT(answerer.seen, SizeIs(2));
  for (const SeenBox& box : answerer.seen) {
    EXPECT_EQ(box.title, "Varnoq Software Works");
    EXPECT_EQ(box.text,
              "Demostration of DAO techniques for non-Jet ISAMs\n\nWARNING: this program writes "
              "and possibly overwrites files\non your machine!  Read the code before using!!\n\n"
              "Creator assumes no liability for loss or damages.");
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_EQ(box.format, Qt::PlainText);
    EXPECT_THAT(box.buttons, ElementsAre(QMessageBox::Ok));
  }
}

// Each row gives a style, the key or button to press and the result due. Style 0 has one button,
// so Escape counts as OK; style 0x31 has two, so Escape counts as Cancel.
TEST_F(QtVarnoqDialogTest, MessageBoxesReportTheButtonPressed) {
  struct BoxCase {
    int style;
    QMessageBox::StandardButton press;
    int expected;
    QMessageBox::Icon icon;
  };
  const BoxCase cases[] = {
      {0, QMessageBox::Ok, kMsgResultOk, QMessageBox::NoIcon},
      {0, QMessageBox::Escape, kMsgResultOk, QMessageBox::NoIcon},
      {0x31, QMessageBox::Ok, kMsgResultOk, QMessageBox::Warning},
      {0x31, QMessageBox::Cancel, kMsgResultCancel, QMessageBox::Warning},
      {0x31, QMessageBox::Escape, kMsgResultCancel, QMessageBox::Warning},
  };
  for (const BoxCase& box_case : cases) {
    SCOPED_TRACE(std::to_string(box_case.style) + " " + std::to_string(box_case.press));
    // Made anew for each row, as the button it presses is fixed at construction. It is gone before
    // the next row starts, so two timers never poll for the same box.
    BoxAnswerer answerer(box_case.press);
    // A lone CR and a CR LF pair must each come out as one LF, and the tags must stay visible as
    // plain text. With no title given, the box falls back to "VARNOQ".
    EXPECT_EQ(dialog.MsgBox("one\rtwo\r\nthree <b>x</b>", box_case.style, std::nullopt),
              box_case.expected);
    ASSERT_THAT(answerer.seen, SizeIs(1));
    EXPECT_EQ(answerer.seen[0].title, "VARNOQ");
    EXPECT_EQ(answerer.seen[0].text, "one\ntwo\nthree <b>x</b>");
    EXPECT_EQ(answerer.seen[0].format, Qt::PlainText);
    EXPECT_EQ(answerer.seen[0].icon, box_case.icon);
    EXPECT_EQ(answerer.seen[0].buttons.size(), box_case.style == 0 ? 1u : 2u);
  }
  BoxAnswerer answerer;
  dialog.MsgBox("x", 0, "Text Import DEMO");
  ASSERT_THAT(answerer.seen, SizeIs(1));
  EXPECT_EQ(answerer.seen[0].title, "Text Import DEMO");
}

// An Error shows its own number, a line break and its message: -7 gives "-7\nbad <i>thing</i>".
// Another std::exception is shown under number 3000 with its text included. The third handler
// throws nothing and must open no box, hence two boxes for three calls.
TEST_F(QtVarnoqDialogTest, GuardShowsWhatEscapesAHandler) {
  BoxAnswerer answerer;
  dialog.RunGuarded([] { throw Error(-7, "bad <i>thing</i>"); });
  dialog.RunGuarded([] { throw std::runtime_error("boom"); });
  dialog.RunGuarded([] {});
  ASSERT_THAT(answerer.seen, SizeIs(2));
  EXPECT_EQ(answerer.seen[0].text, "-7\nbad <i>thing</i>");
  EXPECT_EQ(answerer.seen[0].title, "VARNOQ");
  EXPECT_EQ(answerer.seen[0].icon, QMessageBox::NoIcon);
  EXPECT_THAT(answerer.seen[0].buttons, ElementsAre(QMessageBox::Ok));
  EXPECT_THAT(answerer.seen[1].text.toStdString(), ::testing::StartsWith("3000\n"));
  EXPECT_THAT(answerer.seen[1].text.toStdString(), ::testing::HasSubstr("boom"));
}

// The dialog is not shown here, so the path has to be filled in by construction alone.
TEST_F(QtVarnoqDialogTest, LoadFillsThePathBox) {
  EXPECT_EQ(Find<QLineEdit>(dialog, "txtPath")->text(), "/opt/varnoq/txtData");
  EXPECT_EQ(dialog.PathText(), "/opt/varnoq/txtData");
  EXPECT_EQ(dialog.DetailsText(), "");
}

// Lists a good folder and then a missing one in the same dialog, so the second half also checks
// that nothing of the first listing stays behind.
TEST_F(QtVarnoqDialogTest, ShowInfoFillsTheReadOutBox) {
  ShowAndActivate();
  TempDir dir;
  dir.Write("people.csv", "id,name\n1,Ann\n");
  // An empty file must still be listed as a table, only without field lines.
  dir.Write("empty.txt", "");
  Find<QLineEdit>(dialog, "txtPath")->setText(QString::fromStdString(dir.Str()));
  BoxAnswerer answerer;
  QTest::mouseClick(Find<QPushButton>(dialog, "butDisplayInfo"), Qt::LeftButton);
  // The dot of a file name appears as "#" in the table name: people.csv becomes people#csv.
  // DetailsText() keeps the CR LF pairs as written, while ShownText() gives bare LFs, so the two
  // expected strings differ.
  const std::string expected =
      "\r\n\r\n Table: empty#txt\r\n\r\n Table: people#csv\r\n     Field Name: id\r\n     Field "
      "Name: name";
  EXPECT_EQ(dialog.DetailsText(), expected);
  EXPECT_EQ(
      Find<QtDetailsBox>(dialog, "rtfDBDetails")->ShownText().toStdString(),
      "\n\n Table: empty#txt\n\n Table: people#csv\n     Field Name: id\n     Field Name: name");
  EXPECT_THAT(answerer.seen, IsEmpty());
  // After a successful listing the form still holds its database; the failed one further down must
  // leave this null.
  EXPECT_NE(dialog.Form().dbText, nullptr);

  // A path holding markup is shown as it is.
  const std::string bad = dir.Str() + "/<b>missing</b>";
  dialog.SetPathText(bad);
  QTest::mouseClick(Find<QPushButton>(dialog, "butDisplayInfo"), Qt::LeftButton);
  ASSERT_THAT(answerer.seen, SizeIs(1));
  EXPECT_THAT(answerer.seen[0].text.toStdString(), ::testing::StartsWith("3044\n"));
  EXPECT_THAT(answerer.seen[0].text.toStdString(), ::testing::HasSubstr("<b>missing</b>"));
  EXPECT_EQ(answerer.seen[0].title, "VARNOQ");
  EXPECT_EQ(answerer.seen[0].icon, QMessageBox::NoIcon);
  EXPECT_THAT(answerer.seen[0].buttons, ElementsAre(QMessageBox::Ok));
  // The failure has to clear the earlier listing in both places, the stored text and the visible
  // one, or the box would describe a folder that is no longer in the path.
  EXPECT_EQ(dialog.DetailsText(), "");
  EXPECT_EQ(Find<QtDetailsBox>(dialog, "rtfDBDetails")->ShownText(), "");
  EXPECT_EQ(dialog.Form().dbText, nullptr);
}

// The box shows what a text box shows for the same text. Text that only adds
// to what is there goes in at the end, keeping the box's place and selection;
// other text replaces it, shown from the top with nothing selected.
TEST_F(QtVarnoqDialogTest, ReadOutBoxShowsWhatWasWrittenAndAddsLinesInPlace) {
  ShowAndActivate();
  auto* details = Find<QtDetailsBox>(dialog, "rtfDBDetails");
  std::string long_text;
  for (int line = 0; line < 200; ++line) long_text += "\r\n line " + std::to_string(line);
  struct Write {
    std::string text;
    bool in_place;  // only adds text at the end
  };
  // The order matters, since each text is judged against the one before it: the third to fifth
  // each extend their predecessor. \xC3\xA9 is one accented letter in two UTF-8 bytes, so adding
  // text by byte count instead of characters would go wrong here.
  const Write writes[] = {
      {"", false},
      {long_text, false},
      {long_text + "\r\n\r\n Table: a#csv\r\n     Field Name: \xC3\xA9t\xC3\xA9", true},
      {long_text + "\r\n\r\n Table: a#csv\r\n     Field Name: \xC3\xA9t\xC3\xA9\r", true},
      // The CR that ended the text pairs with this LF: one line break, not two.
      {long_text + "\r\n\r\n Table: a#csv\r\n     Field Name: \xC3\xA9t\xC3\xA9\r\nx", true},
      {"something else\rwith a CR\n\nand LFs", false},
      {"", false},
  };
  for (const Write& write : writes) {
    SCOPED_TRACE(write.text);
    // A place and a selection that an added line must not move.
    if (details->LineCount() > 100) {
      details->verticalScrollBar()->setValue(50);
      QTest::mouseDClick(details->viewport(), Qt::LeftButton, Qt::NoModifier,
                         details->PointOf({51, 2}) + QPoint(1, 3));
    }
    // Read before the write, to be compared afterwards in the in-place cases.
    const qsizetype top = details->TopLine();
    const QString selected = details->SelectedText();
    dialog.SetDetailsText(write.text);
    EXPECT_EQ(dialog.DetailsText(), write.text);
    // A plain QTextEdit given the same text serves as the reference for how CR, LF and CR LF split
    // into lines.
    QTextEdit fresh;
    fresh.setPlainText(QString::fromStdString(write.text));
    EXPECT_EQ(details->ShownText(), fresh.toPlainText());
    EXPECT_EQ(details->LineCount(), fresh.document()->blockCount());
    if (write.in_place) {
      EXPECT_EQ(details->TopLine(), top);
      EXPECT_EQ(details->SelectedText(), selected);
      // Makes sure the double click really selected something; otherwise comparing two empty
      // selections would prove nothing.
      EXPECT_EQ(selected, "line");
    } else {
      EXPECT_EQ(details->TopLine(), 0);
      EXPECT_EQ(details->SelectedText(), "");
    }
  }
}

// Show Info shows the listing once the command ends, and a failure box shows
// the lines listed before it behind it.
TEST_F(QtVarnoqDialogTest, ShowInfoShowsTheListingAndTheLinesBeforeAFailure) {
  ShowAndActivate();
  auto* details = Find<QtDetailsBox>(dialog, "rtfDBDetails");
  const auto shown = [&] { return details->ShownText().toStdString(); };
  // Turns the stored text into its shown form by dropping the CR of each CR LF pair. "\r\n a"
  // becomes "\n a"; after the erase, pos stands on the LF, so the search goes on from there.
  const auto as_shown = [](std::string text) {
    for (size_t pos = 0; (pos = text.find("\r\n", pos)) != std::string::npos;) text.erase(pos, 1);
    return text;
  };
  TempDir dir;
  // Thirty files of 40 fields, f0 to f39, give 1200 field lines, a listing long enough to show
  // that the visible box keeps up with the stored text.
  std::string header = "f0";
  for (int field = 1; field < 40; ++field) header += ",f" + std::to_string(field);
  for (int file = 0; file < 30; ++file)
    dir.Write("t" + std::to_string(file) + ".csv", header + "\n");
  Find<QLineEdit>(dialog, "txtPath")->setText(QString::fromStdString(dir.Str()));
  BoxAnswerer answerer;
  QTest::mouseClick(Find<QPushButton>(dialog, "butDisplayInfo"), Qt::LeftButton);
  EXPECT_THAT(answerer.seen, IsEmpty());
  EXPECT_THAT(dialog.DetailsText(), ::testing::HasSubstr("Field Name: f39"));
  EXPECT_EQ(shown(), as_shown(dialog.DetailsText()));

  std::string wide = "w0";
  // A header of 300 columns, w0 to w299, makes the listing fail at this table after its heading
  // has been written, so the text ends in " Table: zz#csv".
  for (int field = 1; field < 300; ++field) wide += ",w" + std::to_string(field);
  dir.Write("zz.csv", wide + "\n");
  std::string behind_box;
  // Runs while the failure box is still open, so it captures what the user sees behind the box and
  // not what is there after it closes.
  answerer.on_box = [&] { behind_box = shown(); };
  QTest::mouseClick(Find<QPushButton>(dialog, "butDisplayInfo"), Qt::LeftButton);
  ASSERT_THAT(answerer.seen, SizeIs(1));
  EXPECT_THAT(dialog.DetailsText(), ::testing::EndsWith(" Table: zz#csv"));
  EXPECT_EQ(behind_box, as_shown(dialog.DetailsText()));
}

// A backend whose destruction, when its Database's last handle goes, is noted.
class NotingBackend : public dao::DatabaseBackend {
 public:
  // Keeps a reference to the caller's counter, which must outlive the backend.
  explicit NotingBackend(int& released) : released_(released) {}
  ~NotingBackend() override { ++released_; }
  std::vector<dao::TableDefPtr> ListTableDefs() override { return {}; }
  void AppendTableDef(dao::TableDef&) override {}
  void Execute(std::string_view, int32_t) override {}
  // Does not count, so a test sees a release only when the backend is destroyed, not when it is
  // merely closed.
  void Close() override {}

 private:
  int& released_;
};

// Builds a new dialog for each way of closing, as each pass needs open databases to release.
TEST(QtVarnoqDialogClose, EveryWayOfClosingReleasesBothReferences) {
  struct CloseWay {
    const char* name;
    std::function<void(QtVarnoqDialog&)> close;
  };
  // The first way closes the native window, as the window system would; windowHandle() exists only
  // once the dialog has been shown, so show() must come before it.
  const CloseWay ways[] = {
      {"WindowSystem", [](QtVarnoqDialog& dialog) { dialog.windowHandle()->close(); }},
      {"CloseRequest", [](QtVarnoqDialog& dialog) { dialog.close(); }},
      {"FileExit",
       [](QtVarnoqDialog& dialog) { dialog.findChild<QAction*>("mniFileExit")->trigger(); }}};
  for (const CloseWay& way : ways) {
    SCOPED_TRACE(way.name);
    QtVarnoqDialog dialog(kProgramFolder);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    int released = 0;
    // The form holds the only handle to each database, so resetting it destroys the backend at
    // once. One count for each of the two gives the 2 expected below; a handle kept elsewhere
    // would leave it lower.
    dialog.Form().dbText =
        std::make_shared<dao::Database>("t", "Text;", std::make_unique<NotingBackend>(released));
    dialog.Form().dbNewJet =
        std::make_shared<dao::Database>("j", "", std::make_unique<NotingBackend>(released));
    BoxAnswerer answerer;
    way.close(dialog);
    QTest::qWait(20);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.Form().dbText, nullptr);
    EXPECT_EQ(dialog.Form().dbNewJet, nullptr);
    EXPECT_EQ(released, 2);
    EXPECT_THAT(answerer.seen, IsEmpty());
  }
}

// Override cursors form a stack in QApplication, so two pushes with a single restore would leave
// the wait cursor on for good.
TEST_F(QtVarnoqDialogTest, TheWaitCursorComesAndGoesWithTheCommand) {
  dialog.SetBusy(true);
  dialog.SetBusy(true);  // once on the stack, however often it is asked
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  dialog.SetBusy(false);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // Through Import: an existing NewJet.mdb asks first, then the success box;
  // neither waits under the wait cursor, and none is left afterwards.
  ShowAndActivate();
  TempDir program;
  // Only the file's existence matters here: it makes Import ask before it goes on. The answerer
  // presses OK, so the command carries on to the success box.
  program.Write("NewJet.mdb", "not yet a database");
  program.Write("txtData/orders.csv", "id\n1\n");
  // A second dialog is needed because the program folder is set at construction; its path then
  // starts at the txtData folder written above.
  QtVarnoqDialog import_dialog(program.Str());
  BoxAnswerer answerer;
  QTest::mouseClick(Find<QPushButton>(import_dialog, "butMakeJet"), Qt::LeftButton);
  ASSERT_THAT(answerer.seen, SizeIs(2));
  EXPECT_EQ(answerer.seen[0].title, "Text Import DEMO");
  EXPECT_EQ(answerer.seen[1].text, "NewJet.mdb created & Filled");
  // busy_cursor was recorded while each box was open, so this shows the cursor was taken down
  // before the box and not merely by the end.
  for (const SeenBox& box : answerer.seen) EXPECT_FALSE(box.busy_cursor) << box.text.toStdString();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Its product is the picture; the checks make sure that the listing ran without a message box and
// that the file was written.
TEST(QtVarnoqDialogScreenshot, SavesAPictureOfTheListing) {
  TempDir dir;
  dir.Write("customers.csv", "CustomerID,Company Name,City\n1,Ann & Co,Oslo\n");
  dir.Write("orders.txt", "OrderID,CustomerID,Amount\n10,1,2.5\n");
  dir.Write("notes.tab", "");
  QtVarnoqDialog dialog(kProgramFolder);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.SetPathText(dir.Str());
  BoxAnswerer answerer;
  dialog.Form().butDisplayInfo_Click();
  EXPECT_THAT(answerer.seen, IsEmpty());
  QApplication::processEvents();  // as the event loop would, before the user sees it
  // VARNOQ_SCREENSHOT_DIR must be defined by the build as a string literal, because it is joined
  // to the file name at compile time. The folder has to exist already, as save() does not create
  // it and returns false.
  const QString path = QStringLiteral(VARNOQ_SCREENSHOT_DIR "/frm_varnoq.png");
  ASSERT_TRUE(dialog.grab().save(path)) << path.toStdString();
}

}  // namespace
}  // namespace varnoq::app

// A main() of its own is needed because widgets cannot be created before a QApplication, which
// GoogleTest's stock main() does not set up.
int main(int argc, char** argv) { return varnoq::app::RunDialogTests(argc, argv); }
