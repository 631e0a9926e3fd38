// The read-out box: a read-only view of a plain text that may run to hundreds
// of thousands of lines. The text and its line index are a LineIndexedText;
// the box lays out only the lines on the screen, each when it is painted, so
// showing a text takes time in proportion to its length and memory barely
// above the text's own.
//
// Lines break as LineIndexedText breaks them; each line wraps at the box's
// width. The user selects with the mouse (a double click takes a word, a
// triple click a line, Shift extends) and with the keyboard, copies with
// Ctrl+C or the context menu, and selects everything with Ctrl+A. The
// vertical scroll bar moves a line at a time.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPoint>
#include <QString>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/line_indexed_text.h"

class QTextLayout;

namespace varnoq::app {

class QtDetailsBox final : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit QtDetailsBox(QWidget* parent = nullptr);
  ~QtDetailsBox() override;

  // The text exactly as written, byte for byte (a copy).
  std::string Text() const { return text_.Text(); }
  size_t Size() const { return text_.Size(); }
  // Whether Text() is where `text` starts.
  bool IsPrefixOf(std::string_view text) const { return text_.IsPrefixOf(text); }
  // Replaces the text, shows it from its first line, with nothing selected.
  void SetText(std::string_view text);
  // Adds `piece` at the end of Text(). The box shows it after ShowText().
  void Append(std::string_view piece) { text_.Append(piece); }
  // Brings the lines shown up to Text(), indexing only what was added since
  // the last call.
  void ShowText();

  // A place in the text: a shown line and a column in that line's UTF-16
  // text (QString indices).
  struct Position {
    qsizetype line = 0;
    qsizetype column = 0;
    friend bool operator==(const Position&, const Position&) = default;
  };

  // The shown lines, joined by LF.
  QString ShownText() const;
  qsizetype LineCount() const { return static_cast<qsizetype>(text_.LineCount()); }
  // Line `line`'s text. Requires: 0 <= line < LineCount().
  QString LineText(qsizetype line) const;
  // The first line the box shows.
  qsizetype TopLine() const;
  // The place under `point`, in viewport coordinates; a point outside the
  // text gives the nearest place.
  Position PositionAt(QPoint point) const;
  // Where `position` is drawn: the top-left corner of the character there, in
  // viewport coordinates (the line need not be on screen).
  QPoint PointOf(Position position) const;

  // The text from one place to another (in either order), lines joined by LF.
  QString TextBetween(Position from, Position to) const;
  // The selected text, lines joined by LF; empty when nothing is selected.
  QString SelectedText() const;
  Position Cursor() const { return cursor_; }
  // Where the text, or line `line`, ends.
  Position EndOfText() const;
  Position EndOfLine(qsizetype line) const;
  Position Anchor() const { return anchor_; }
  void SelectAll();
  // Selects from `anchor` to `cursor` and shows the cursor's line.
  void Select(Position anchor, Position cursor);

  // Places as offsets into ShownText(), for accessibility tools. The first
  // call after the text changes indexes every line, in time linear in it.
  qsizetype OffsetOf(Position position) const;
  Position PositionOfOffset(qsizetype offset) const;
  // Puts the selected text on the clipboard, if any is selected.
  void Copy() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  // Line `line` laid out at the box's width, its first row at y = 0.
  std::unique_ptr<QTextLayout> LayOut(qsizetype line) const;
  qreal LineHeight(qsizetype line) const;
  int TextWidth() const;
  // The first line from which the lines up to `last` fit in the viewport.
  qsizetype FirstLineShowing(qsizetype last) const;
  void UpdateScrollBar();
  void ScrollTo(qsizetype line);
  void EnsureVisible(qsizetype line);

  enum class Move {
    kNextChar,
    kPreviousChar,
    kNextLine,
    kPreviousLine,
    kStartOfLine,
    kEndOfLine,
    kNextPage,
    kPreviousPage,
    kStartOfText,
    kEndOfText
  };
  Position Moved(Position from, Move move) const;
  // Moves the cursor; the selection's anchor goes with it unless `extend`.
  void SetCursor(Position position, bool extend);
  // Tells accessibility tools, if any listen, where the cursor and the
  // selection are now.
  void NotifyCursor();
  bool HasSelection() const { return !(anchor_ == cursor_); }
  // Offers the selection to X11's primary selection, where there is one.
  void OfferSelection() const;
  void RestartCaret();
  // Drags the selection on while the mouse is held outside the viewport.
  void DragTo(QPoint point);

  LineIndexedText text_;  // its shown lines are the indexed ones
  // Where each line starts in ShownText(), with its end last; built when an
  // accessibility tool first asks, and dropped when the lines change.
  mutable std::vector<qsizetype> line_offsets_;
  Position anchor_;         // where the selection started
  Position cursor_;         // where it ends, and the caret is
  bool selecting_ = false;  // the left button is down on the text
  bool caret_on_ = false;
  QBasicTimer caret_timer_;
  QBasicTimer drag_timer_;  // scrolls while a drag is outside the viewport
  QPoint drag_point_;
  QBasicTimer triple_click_timer_;  // a press before it ends is a triple click
  QPoint triple_click_point_;
};

}  // namespace varnoq::app
