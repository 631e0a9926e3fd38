// The read-out box, offscreen: it shows a text as a text box does, however
// the text arrives; it scrolls to the end of a long text; the mouse and the
// keys select, and what is selected is what is copied.
#include "app/qt_details_box.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <string>
#include <utility>

#include "tests/app/qt_test_support.h"

namespace varnoq::app {
namespace {

using Position = QtDetailsBox::Position;

class QtDetailsBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box.resize(273, 169);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    box.activateWindow();
    box.setFocus();
  }
  // A point inside the character at `position`.
  QPoint At(Position position) const { return box.PointOf(position) + QPoint(1, 4); }
  QtDetailsBox box;
};

// What a text box shows for `text`: its lines joined by LF.
QString AsATextBoxShowsIt(const std::string& text, qsizetype* lines) {
  QTextEdit reference;
  reference.setPlainText(QString::fromStdString(text));
  *lines = reference.document()->blockCount();
  return reference.toPlainText();
}

// How a text breaks into lines, however it arrives, is LineIndexedText's
// (tests/app/line_indexed_text_test.cpp); here the box shows those lines as a
// text box shows the same text.
TEST_F(QtDetailsBoxTest, ShowsTheTextAsATextBoxDoes) {
  const std::string texts[] = {
      "",
      "one line",
      "\r\n\r\n Table: a#csv\r\n     Field Name: id",
      "LF\nonly\n",
      "a lone CR\rbreaks\r\rtoo\r",
      "\r",
      "\r\n",
      "\n\r",
      "\r\r\n\n",
      "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\r\nnext",
      "tab\there\r\n" + std::string(400, 'w') + "\r\nafter",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    qsizetype lines = 0;
    const QString expected = AsATextBoxShowsIt(text, &lines);
    box.SetText(text);
    EXPECT_EQ(box.Text(), text);
    EXPECT_EQ(box.ShownText(), expected);
    EXPECT_EQ(box.LineCount(), lines);
  }

  // Added text waits until it is shown; a CR LF across two additions is one
  // break.
  box.SetText("first\r");
  box.Append("\nsecond");
  EXPECT_EQ(box.ShownText(), "first\n");
  box.ShowText();
  EXPECT_EQ(box.Text(), "first\r\nsecond");
  EXPECT_EQ(box.ShownText(), "first\nsecond");
  EXPECT_EQ(box.LineCount(), 2);
}

TEST_F(QtDetailsBoxTest, ScrollsALongTextToItsEndAndBack) {
  std::string text;
  constexpr int kLines = 100000;
  for (int line = 0; line < kLines; ++line) {
    if (line > 0) text += "\r\n";
    text += "     Field Name: f" + std::to_string(line);
  }
  box.SetText(text);
  ASSERT_EQ(box.LineCount(), kLines);
  QString expected = QString::fromStdString(text);
  expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  EXPECT_EQ(box.ShownText(), expected);
  QScrollBar* bar = box.verticalScrollBar();
  EXPECT_EQ(box.TopLine(), 0);
  EXPECT_GT(bar->pageStep(), 5);

  // Ctrl+End: the caret at the end, the last line on screen, at the bottom.
  QTest::keyClick(&box, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(box.Cursor(), (Position{kLines - 1, box.LineText(kLines - 1).size()}));
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(box.TopLine(), kLines - bar->pageStep());
  const QPoint last = box.PointOf(box.Cursor());
  EXPECT_TRUE(box.viewport()->rect().contains(last)) << last.x() << "," << last.y();
  EXPECT_EQ(box.PositionAt(QPoint(5, box.viewport()->height() - 2)).line, kLines - 1);

  // Page Up moves the caret a page and keeps it on screen; Ctrl+Home goes back.
  QTest::keyClick(&box, Qt::Key_PageUp);
  EXPECT_EQ(box.Cursor().line, kLines - 1 - bar->pageStep());
  EXPECT_LE(box.TopLine(), box.Cursor().line);
  QTest::keyClick(&box, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(box.Cursor(), Position{});
  EXPECT_EQ(box.TopLine(), 0);
  EXPECT_EQ(box.PositionAt(QPoint(5, 5)).line, 0);
}

TEST_F(QtDetailsBoxTest, MouseAndKeysSelectWhatIsCopied) {
  box.SetText("alpha beta\r\ngamma\r\n\r\ndelta");
  QClipboard* clipboard = QGuiApplication::clipboard();

  // A drag from inside "beta" to inside "gamma".
  QTest::mousePress(box.viewport(), Qt::LeftButton, Qt::NoModifier, At({0, 6}));
  QTest::mouseMove(box.viewport(), At({1, 3}));
  QTest::mouseRelease(box.viewport(), Qt::LeftButton, Qt::NoModifier, At({1, 3}));
  EXPECT_EQ(box.SelectedText(), "beta\ngam");
  QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), "beta\ngam");

  // Shift extends it with the mouse and with the keys.
  QTest::mouseClick(box.viewport(), Qt::LeftButton, Qt::ShiftModifier, At({3, 2}));
  EXPECT_EQ(box.SelectedText(), "beta\ngamma\n\nde");
  QTest::keyClick(&box, Qt::Key_Left, Qt::ShiftModifier);
  QTest::keyClick(&box, Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(box.SelectedText(), "beta\ngamma\n");
  QTest::keyClick(&box, Qt::Key_Right);
  EXPECT_EQ(box.SelectedText(), "");
  EXPECT_EQ(box.Cursor(), (Position{2, 0}));

  // A double click takes the word, a third click the line with its break.
  QTest::mouseDClick(box.viewport(), Qt::LeftButton, Qt::NoModifier, At({1, 2}));
  EXPECT_EQ(box.SelectedText(), "gamma");
  QTest::mousePress(box.viewport(), Qt::LeftButton, Qt::NoModifier, At({1, 2}));
  QTest::mouseRelease(box.viewport(), Qt::LeftButton, Qt::NoModifier, At({1, 2}));
  EXPECT_EQ(box.SelectedText(), "gamma\n");

  // Home and End go to the ends of the line, Ctrl+A takes everything.
  QTest::keyClick(&box, Qt::Key_Up);
  EXPECT_EQ(box.SelectedText(), "");
  QTest::keyClick(&box, Qt::Key_End, Qt::ShiftModifier);
  EXPECT_EQ(box.SelectedText(), "gamma");
  QTest::keyClick(&box, Qt::Key_Home, Qt::ShiftModifier);
  EXPECT_EQ(box.SelectedText(), "");
  QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(box.SelectedText(), box.ShownText());
  QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), "alpha beta\ngamma\n\ndelta");

  // New text drops the selection.
  box.SetText("other");
  EXPECT_EQ(box.SelectedText(), "");
  EXPECT_EQ(box.Cursor(), Position{});
}

// Accessibility tools read the text, and read and set the cursor and the
// selection, in offsets into the shown text.
TEST_F(QtDetailsBoxTest, ToolsReadTheTextTheCursorAndTheSelection) {
  box.SetText("alpha beta\r\ngamma\r\n\r\ndelta");
  QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(&box);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->role(), QAccessible::EditableText);
  EXPECT_TRUE(shown->state().readOnly);
  EXPECT_TRUE(shown->state().multiLine);
  EXPECT_EQ(shown->text(QAccessible::Value), box.ShownText());
  QAccessibleTextInterface* text = shown->textInterface();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->characterCount(), box.ShownText().size());
  EXPECT_EQ(text->text(6, 14), "beta\ngam");
  EXPECT_EQ(text->text(0, text->characterCount()), box.ShownText());

  text->setSelection(0, 11, 16);
  EXPECT_EQ(box.SelectedText(), "gamma");
  int start = -1;
  int end = -1;
  text->selection(0, &start, &end);
  EXPECT_EQ(std::pair(start, end), std::pair(11, 16));
  EXPECT_EQ(text->cursorPosition(), 16);
  text->setCursorPosition(20);
  EXPECT_EQ(box.Cursor(), (Position{3, 2}));
  EXPECT_EQ(text->selectionCount(), 0);
  QTest::keyClick(&box, Qt::Key_Up);
  EXPECT_EQ(text->cursorPosition(), 17);  // the empty line
  EXPECT_EQ(text->offsetAtPoint(text->characterRect(13).center()), 13);
}

TEST_F(QtDetailsBoxTest, WrapsALongLineAtItsWidthAndFindsEveryPlaceOnIt) {
  std::string words;
  for (int word = 0; word < 60; ++word) words += "word" + std::to_string(word) + " ";
  box.SetText("before\r\n" + words + "\r\nafter");
  const QString line = box.LineText(1);
  const QPoint first = box.PointOf({1, 0});
  const QPoint end = box.PointOf({1, line.size()});
  EXPECT_GT(end.y(), first.y() + 2 * QFontMetrics(box.font()).height());  // at least 3 rows
  EXPECT_GT(box.PointOf({2, 0}).y(), end.y());
  for (const qsizetype column : {qsizetype{0}, qsizetype{7}, qsizetype{150}, qsizetype{300}}) {
    SCOPED_TRACE(column);
    EXPECT_LT(box.PointOf({1, column}).x(), box.viewport()->width());
    EXPECT_EQ(box.PositionAt(box.PointOf({1, column}) + QPoint(0, 2)), (Position{1, column}));
  }
  // Down moves through its rows before the next line.
  box.SetText(box.Text());
  QTest::keyClick(&box, Qt::Key_Down);
  EXPECT_EQ(box.Cursor().line, 1);
  QTest::keyClick(&box, Qt::Key_Down);
  EXPECT_EQ(box.Cursor().line, 1);
  EXPECT_GT(box.Cursor().column, 0);
}

}  // namespace
}  // namespace varnoq::app

int main(int argc, char** argv) { return varnoq::app::RunDialogTests(argc, argv); }
