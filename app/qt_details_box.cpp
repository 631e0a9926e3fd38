// The read-out box. Lines are laid out when they are painted, hit-tested or
// moved through, and thrown away after: a box holding a listing of a hundred
// thousand fields keeps that text and one offset per line, nothing per glyph.
// The scroll bar counts lines, so its range needs no line's height but those
// of the last screenful.
#include "app/qt_details_box.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <climits>

namespace varnoq::app {
namespace {

// Space between the frame and the text, as a text document leaves it.
constexpr int kMargin = 4;
// How often a drag held outside the box scrolls it, in milliseconds.
constexpr int kDragScrollMs = 50;

using Position = QtDetailsBox::Position;

bool Before(const Position& a, const Position& b) {
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

// The bottom edge of the last row is the height of the whole line. This needs a layout with at
// least one row, which LayOut gives even for an empty line.
qreal LaidOutHeight(const QTextLayout& layout) {
  const QTextLine last = layout.lineAt(layout.lineCount() - 1);
  return last.y() + last.height();
}

// The row of `layout` at height `y` (clamped to the first and last rows).
QTextLine RowAt(const QTextLayout& layout, qreal y) {
  // A height above the first row already satisfies the test at row 0, which is how negative values
  // clamp to the first row.
  for (int row_idx = 0; row_idx < layout.lineCount(); ++row_idx) {
    const QTextLine row = layout.lineAt(row_idx);
    if (y < row.y() + row.height()) return row;
  }
  return layout.lineAt(layout.lineCount() - 1);
}

// What accessibility tools see of the box: read-only multi-line text, with
// its cursor and selection, in offsets into the shown text.
class DetailsBoxAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit DetailsBoxAccessible(QtDetailsBox* box)
      : QAccessibleWidget(box, QAccessible::EditableText) {}

  // The cast has to happen here: with two base classes, the text interface sits at another address
  // than the widget interface, and the caller gets a bare void pointer.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
  }
  QString text(QAccessible::Text what) const override {
    if (what == QAccessible::Value) return Box()->ShownText();
    return QAccessibleWidget::text(what);
  }

  void selection(int selection_idx, int* start, int* end) const override {
    *start = *end = 0;
    // With nothing selected, or for an index other than 0, both ends stay 0. The box has one
    // selection at most.
    if (selection_idx != 0 || Box()->SelectedText().isEmpty()) return;
    const qsizetype anchor = Box()->OffsetOf(Box()->Anchor());
    const qsizetype cursor = Box()->OffsetOf(Box()->Cursor());
    *start = static_cast<int>(std::min(anchor, cursor));
    *end = static_cast<int>(std::max(anchor, cursor));
  }
  int selectionCount() const override { return Box()->SelectedText().isEmpty() ? 0 : 1; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int) override { Box()->Select(Box()->Cursor(), Box()->Cursor()); }
  // The start becomes the anchor and the end the cursor, so the end is the line that Select
  // scrolls to.
  void setSelection(int, int start, int end) override {
    Box()->Select(Box()->PositionOfOffset(start), Box()->PositionOfOffset(end));
  }
  int cursorPosition() const override { return static_cast<int>(Box()->OffsetOf(Box()->Cursor())); }
  void setCursorPosition(int position) override {
    const Position at = Box()->PositionOfOffset(position);
    Box()->Select(at, at);
  }
  QString text(int start, int end) const override {
    return Box()->TextBetween(Box()->PositionOfOffset(start), Box()->PositionOfOffset(end));
  }
  int characterCount() const override {
    return static_cast<int>(Box()->OffsetOf(Box()->EndOfText()));
  }
  // PointOf answers in viewport coordinates, hence the mapping to the screen. At the end of a line
  // there is no character to measure, so the rectangle is 1 pixel wide.
  QRect characterRect(int offset) const override {
    const QtDetailsBox* box = Box();
    const Position at = box->PositionOfOffset(offset);
    const QPoint corner = box->viewport()->mapToGlobal(box->PointOf(at));
    const QFontMetrics metrics(box->font());
    const QString line = box->LineText(at.line);
    const int width = at.column < line.size() ? metrics.horizontalAdvance(line.at(at.column)) : 1;
    return QRect(corner, QSize(width, metrics.height()));
  }
  int offsetAtPoint(const QPoint& point) const override {
    const QtDetailsBox* box = Box();
    return static_cast<int>(box->OffsetOf(box->PositionAt(box->viewport()->mapFromGlobal(point))));
  }
  // Scrolling is a side effect of Select, which brings the cursor's line into view; any selection
  // is dropped on the way.
  void scrollToSubstring(int start, int) override {
    const Position at = Box()->PositionOfOffset(start);
    Box()->Select(at, at);
  }
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return QString();
  }

 private:
  QtDetailsBox* Box() const { return static_cast<QtDetailsBox*>(widget()); }
};

// Qt offers objects of all classes to an installed factory. Null means "not mine" and lets Qt look
// further; a returned interface belongs to Qt from then on.
QAccessibleInterface* DetailsBoxAccessibleFactory(const QString& class_name, QObject* object) {
  auto* box = qobject_cast<QtDetailsBox*>(object);
  if (box == nullptr || class_name != QLatin1String(QtDetailsBox::staticMetaObject.className()))
    return nullptr;
  return new DetailsBoxAccessible(box);
}

}  // namespace

QtDetailsBox::QtDetailsBox(QWidget* parent) : QAbstractScrollArea(parent) {
  // The initializer of a function's static runs once per process, so a second box does not install
  // the factory again.
  static const bool factory_installed = [] {
    QAccessible::installFactory(&DetailsBoxAccessibleFactory);
    return true;
  }();
  (void)factory_installed;
  setFocusPolicy(Qt::StrongFocus);
  // Rows are wrapped to the viewport's width, so there is nothing to scroll to sideways.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setCursor(Qt::IBeamCursor);
  verticalScrollBar()->setSingleStep(1);
  UpdateScrollBar();
}

QtDetailsBox::~QtDetailsBox() = default;

void QtDetailsBox::SetText(std::string_view text) {
  // This goes out before the text is cleared, because the event carries the text that is about to
  // disappear.
  if (QAccessible::isActive() && Size() > 0) {
    QAccessibleTextRemoveEvent removed(this, 0, ShownText());
    QAccessible::updateAccessibility(&removed);
  }
  text_.Clear();
  // Swapping with an empty vector frees the offsets' memory; clear() would keep the capacity of a
  // long listing.
  std::vector<qsizetype>().swap(line_offsets_);
  // The old positions may lie past the end of the new text, so they go back to the start before
  // anything is laid out.
  anchor_ = cursor_ = Position{};
  selecting_ = false;
  Append(text);
  ShowText();
  // Not redundant after ShowText: for an empty text that returns early, and the range would still
  // be the old text's.
  UpdateScrollBar();
  ScrollTo(0);
  viewport()->update();
}

void QtDetailsBox::ShowText() {
  const bool tell = QAccessible::isActive();
  // The old end has to be read before IndexAdded moves it, since it is the place where the
  // insertion is reported.
  const Position old_end = tell ? EndOfText() : Position{};
  if (!text_.IndexAdded()) return;
  // The cached offsets are stale even for the old lines' end: the last line may have grown.
  // OffsetOf rebuilds them when next asked, so plain appending does not pay for it.
  line_offsets_.clear();
  UpdateScrollBar();
  viewport()->update();
  if (tell) {
    QAccessibleTextInsertEvent inserted(this, static_cast<int>(OffsetOf(old_end)),
                                        TextBetween(old_end, EndOfText()));
    QAccessible::updateAccessibility(&inserted);
  }
}

// Decodes the line anew on each call. The bytes may point into `scratch`, so they are turned into
// a QString before it goes out of scope. Columns elsewhere are indexes into this string, not byte
// positions.
QString QtDetailsBox::LineText(qsizetype line) const {
  std::string scratch;
  const std::string_view bytes = text_.Line(static_cast<size_t>(line), scratch);
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Offsets count a break as one character, whatever bytes it has in the text. The first call after
// a change decodes all lines to fill the cache. Lines "ab", "" and "c" start at 0, 3 and 4, and a
// closing entry of 5 is the total length.
qsizetype QtDetailsBox::OffsetOf(Position position) const {
  if (line_offsets_.empty()) {
    line_offsets_.reserve(text_.LineCount() + 1);
    qsizetype offset = 0;
    for (qsizetype line = 0; line < LineCount(); ++line) {
      line_offsets_.push_back(offset);
      offset += LineText(line).size() + 1;
    }
    // The loop added a break after the last line too, which has none, so 1 comes off.
    line_offsets_.push_back(offset - 1);
  }
  const qsizetype line = std::clamp<qsizetype>(position.line, 0, LineCount() - 1);
  // The distance to the next entry includes the break, except on the last line. In "ab", "", "c"
  // the first line is 3 - 0 - 1 = 2 long and the last 5 - 4 = 1.
  const qsizetype length = line_offsets_[static_cast<size_t>(line) + 1] -
                           line_offsets_[static_cast<size_t>(line)] -
                           (line + 1 < LineCount() ? 1 : 0);
  return line_offsets_[static_cast<size_t>(line)] +
         std::clamp<qsizetype>(position.column, 0, length);
}

Position QtDetailsBox::PositionOfOffset(qsizetype offset) const {
  // This call also fills line_offsets_, which the search below depends on.
  const qsizetype end = OffsetOf(EndOfText());
  offset = std::clamp<qsizetype>(offset, 0, end);
  // The last line starting at or before the offset.
  const auto after = std::upper_bound(line_offsets_.begin(), line_offsets_.end() - 1, offset);
  const qsizetype line = std::max<qsizetype>(0, (after - line_offsets_.begin()) - 1);
  return Position{line, offset - line_offsets_[static_cast<size_t>(line)]};
}

QString QtDetailsBox::ShownText() const { return TextBetween(Position{}, EndOfText()); }

// At least 1, so that a very narrow box still has a positive width to wrap to.
int QtDetailsBox::TextWidth() const { return std::max(1, viewport()->width() - 2 * kMargin); }

// Wraps one line of text into rows stacked from y = 0, so callers add the line's own place in the
// viewport. A word too wide for a row is broken anywhere. The caller owns the result, and nothing
// is cached.
std::unique_ptr<QTextLayout> QtDetailsBox::LayOut(qsizetype line) const {
  auto layout = std::make_unique<QTextLayout>(LineText(line), font(), viewport());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);
  layout->beginLayout();
  qreal y = 0;
  for (;;) {
    QTextLine row = layout->createLine();
    if (!row.isValid()) break;
    // The width comes first: it decides how much text the row takes, and so its height and where
    // the next row begins.
    row.setLineWidth(TextWidth());
    row.setPosition(QPointF(0, y));
    y += row.height();
  }
  layout->endLayout();
  return layout;
}

qreal QtDetailsBox::LineHeight(qsizetype line) const { return LaidOutHeight(*LayOut(line)); }

// The scroll bar's value is a line number. It can be past the last line when the text has just
// shrunk and the range is not yet updated, hence the clamp.
qsizetype QtDetailsBox::TopLine() const {
  return std::clamp<qsizetype>(verticalScrollBar()->value(), 0, LineCount() - 1);
}

// Walks up from `last`, adding heights while the lines still fit. With room for 100 pixels, a last
// line of 30 and lines of 20 above it, the sum reaches 90 after three lines, and a fourth would
// make 110. A line taller than the room gives `last` itself.
qsizetype QtDetailsBox::FirstLineShowing(qsizetype last) const {
  const qreal room = viewport()->height() - 2 * kMargin;
  qreal used = LineHeight(last);
  qsizetype first = last;
  while (first > 0) {
    const qreal above = LineHeight(first - 1);
    if (used + above > room) break;
    used += above;
    --first;
  }
  return first;
}

// The highest value is the top line that puts the last line at the bottom. With 100 lines of which
// the last 10 fit, the range is 0 to 90 and the page step 10.
void QtDetailsBox::UpdateScrollBar() {
  const qsizetype last = LineCount() - 1;
  const qsizetype top_max = FirstLineShowing(last);
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, static_cast<int>(std::min<qsizetype>(top_max, INT_MAX)));
  bar->setPageStep(static_cast<int>(std::min<qsizetype>(last - top_max + 1, INT_MAX)));
}

void QtDetailsBox::ScrollTo(qsizetype line) {
  verticalScrollBar()->setValue(static_cast<int>(std::clamp<qsizetype>(line, 0, INT_MAX)));
}

// A line above the view becomes the top line; one below it is scrolled just far enough to fit at
// the bottom. A line already wholly in view moves nothing.
void QtDetailsBox::EnsureVisible(qsizetype line) {
  if (line < TopLine()) {
    ScrollTo(line);
    return;
  }
  const qsizetype first = FirstLineShowing(line);
  if (first > TopLine()) ScrollTo(first);
}

// Lays out lines from the top one down until one reaches the point. A point above the text falls
// on the top line's first row, one below it on the last line's last row, so a position is found
// for any point.
Position QtDetailsBox::PositionAt(QPoint point) const {
  qreal y = kMargin;
  for (qsizetype line = TopLine();; ++line) {
    const std::unique_ptr<QTextLayout> layout = LayOut(line);
    const qreal height = LaidOutHeight(*layout);
    if (point.y() < y + height || line + 1 == LineCount()) {
      const QTextLine row = RowAt(*layout, point.y() - y);
      return Position{line, row.xToCursor(point.x() - kMargin)};
    }
    y += height;
  }
}

// At most one of the two loops runs: the first for a position below the top line, the second for
// one above it, where y turns negative. Time grows with the distance from the top line.
QPoint QtDetailsBox::PointOf(Position position) const {
  qreal y = kMargin;
  for (qsizetype line = TopLine(); line < position.line; ++line) y += LineHeight(line);
  for (qsizetype line = TopLine(); line > position.line; --line) y -= LineHeight(line - 1);
  const std::unique_ptr<QTextLayout> layout = LayOut(position.line);
  const QTextLine row = layout->lineForTextPosition(static_cast<int>(position.column));
  return QPoint(kMargin + qRound(row.cursorToX(static_cast<int>(position.column))),
                qRound(y + row.y()));
}

// Takes the ends in either order. Breaks come out as LF whatever the text holds, which matches the
// one character per break that OffsetOf counts.
QString QtDetailsBox::TextBetween(Position from, Position to) const {
  if (Before(to, from)) std::swap(from, to);
  if (from.line == to.line) return LineText(from.line).mid(from.column, to.column - from.column);
  QString text = LineText(from.line).mid(from.column);
  for (qsizetype line = from.line + 1; line < to.line; ++line)
    text += QLatin1Char('\n') + LineText(line);
  text += QLatin1Char('\n') + LineText(to.line).left(to.column);
  return text;
}

QString QtDetailsBox::SelectedText() const { return TextBetween(anchor_, cursor_); }

// Sets both ends, shows the cursor's line and tells accessibility tools. It leaves the clipboard
// alone; handlers of user actions call OfferSelection themselves.
void QtDetailsBox::Select(Position anchor, Position cursor) {
  anchor_ = anchor;
  cursor_ = cursor;
  EnsureVisible(cursor.line);
  RestartCaret();
  viewport()->update();
  NotifyCursor();
}

void QtDetailsBox::NotifyCursor() {
  // Leaving early matters for speed: OffsetOf may have to decode the whole text.
  if (!QAccessible::isActive()) return;
  const qsizetype anchor = OffsetOf(anchor_);
  const qsizetype cursor = OffsetOf(cursor_);
  QAccessibleTextSelectionEvent selection(this, static_cast<int>(std::min(anchor, cursor)),
                                          static_cast<int>(std::max(anchor, cursor)));
  // The event takes sorted ends, so the cursor, which may be at either one, is given separately.
  selection.setCursorPosition(static_cast<int>(cursor));
  QAccessible::updateAccessibility(&selection);
}

// Without `extend` the anchor moves along with the cursor, which leaves an empty selection.
void QtDetailsBox::SetCursor(Position position, bool extend) {
  Select(extend ? anchor_ : position, position);
}

void QtDetailsBox::SelectAll() {
  Select(Position{}, EndOfText());
  OfferSelection();
}

void QtDetailsBox::Copy() const {
  if (HasSelection()) QGuiApplication::clipboard()->setText(SelectedText());
}

// The selection clipboard is the one pasted with the middle button on X11. Where the platform has
// none, or nothing is selected, this does nothing.
void QtDetailsBox::OfferSelection() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (HasSelection() && clipboard->supportsSelection())
    clipboard->setText(SelectedText(), QClipboard::Selection);
}

Position QtDetailsBox::EndOfText() const { return EndOfLine(LineCount() - 1); }

// Computes the target and changes nothing; keyPressEvent applies it through SetCursor. Character,
// line and page moves stop at the ends of the text.
Position QtDetailsBox::Moved(Position from, Move move) const {
  const qsizetype last = LineCount() - 1;
  const std::unique_ptr<QTextLayout> layout = LayOut(from.line);
  const int column = static_cast<int>(from.column);
  const QTextLine row = layout->lineForTextPosition(column);
  const qsizetype page = std::max(1, verticalScrollBar()->pageStep());
  const auto clamped_to = [this](qsizetype line, qsizetype column) {
    return Position{line, std::min(column, EndOfLine(line).column)};
  };
  switch (move) {
    case Move::kNextChar:
      // The layout picks the next valid caret place, so a character made of several code units is
      // stepped over whole.
      if (column < layout->text().size()) return {from.line, layout->nextCursorPosition(column)};
      return from.line < last ? Position{from.line + 1, 0} : from;
    case Move::kPreviousChar:
      if (column > 0) return {from.line, layout->previousCursorPosition(column)};
      return from.line > 0 ? EndOfLine(from.line - 1) : from;
    case Move::kNextLine: {
      // Keeps the caret's horizontal place, first trying the next wrapped row of the same line and
      // then the first row of the line below. x is taken anew at each move, so after a short row
      // the caret stays at the shorter place.
      const qreal x = row.cursorToX(column);
      if (row.lineNumber() + 1 < layout->lineCount())
        return {from.line, layout->lineAt(row.lineNumber() + 1).xToCursor(x)};
      if (from.line == last) return from;
      return {from.line + 1, LayOut(from.line + 1)->lineAt(0).xToCursor(x)};
    }
    case Move::kPreviousLine: {
      const qreal x = row.cursorToX(column);
      if (row.lineNumber() > 0)
        return {from.line, layout->lineAt(row.lineNumber() - 1).xToCursor(x)};
      if (from.line == 0) return from;
      // Going up enters the line above at its last wrapped row, the one directly over the caret.
      const std::unique_ptr<QTextLayout> above = LayOut(from.line - 1);
      return {from.line - 1, above->lineAt(above->lineCount() - 1).xToCursor(x)};
    }
    case Move::kStartOfLine:
      // The start of the wrapped row, which need not be column 0 of the line.
      return {from.line, row.textStart()};
    case Move::kEndOfLine: {
      int end = row.textStart() + row.textLength();
      // A wrapped row ends before the space it wrapped at, or the caret
      // would stand at the start of the next row.
      if (row.lineNumber() + 1 < layout->lineCount() && end > row.textStart() &&
          layout->text().at(end - 1).isSpace())
        --end;
      return {from.line, end};
    }
    case Move::kNextPage:
      return clamped_to(std::min(last, from.line + page), from.column);
    case Move::kPreviousPage:
      return clamped_to(std::max<qsizetype>(0, from.line - page), from.column);
    case Move::kStartOfText:
      return Position{};
    case Move::kEndOfText:
      return EndOfText();
  }
  return from;
}

Position QtDetailsBox::EndOfLine(qsizetype line) const { return {line, LineText(line).size()}; }

void QtDetailsBox::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::Text));
  // The cursor comes before the anchor when selecting backwards, so the ends are sorted first.
  const Position from = std::min(anchor_, cursor_, Before);
  const Position to = std::max(anchor_, cursor_, Before);
  const int bottom = viewport()->height();
  qreal y = kMargin;
  // Lines below the viewport are not laid out, so painting costs what is on screen and not the
  // length of the text.
  for (qsizetype line = TopLine(); line < LineCount() && y < bottom; ++line) {
    const std::unique_ptr<QTextLayout> layout = LayOut(line);
    QList<QTextLayout::FormatRange> selections;
    const bool selected = HasSelection() && line >= from.line && line <= to.line;
    if (selected) {
      // Only the first and last selected lines are cut at a column; lines between them are
      // highlighted from 0 to their end.
      const qsizetype start = line == from.line ? from.column : 0;
      const qsizetype end = line == to.line ? to.column : layout->text().size();
      if (end > start) {
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(start);
        range.length = static_cast<int>(end - start);
        range.format.setBackground(palette().brush(QPalette::Highlight));
        range.format.setForeground(palette().brush(QPalette::HighlightedText));
        selections.push_back(range);
      }
    }
    const QPointF origin(kMargin, y);
    layout->draw(&painter, origin, selections);
    if (selected && line < to.line) {
      // The selection goes on past the line's end: its break is selected
      // too, shown as a space's width of highlight, even on an empty line.
      const QTextLine last_row = layout->lineAt(layout->lineCount() - 1);
      painter.fillRect(
          QRectF(origin.x() + last_row.naturalTextWidth(), y + last_row.y(),
                 QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')), last_row.height()),
          palette().brush(QPalette::Highlight));
    }
    if (caret_on_ && line == cursor_.line)
      layout->drawCursor(&painter, origin, static_cast<int>(cursor_.column));
    y += LaidOutHeight(*layout);
  }
}

void QtDetailsBox::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A new width wraps lines differently and a new height changes how many fit, so the scroll range
  // has to be worked out again.
  UpdateScrollBar();
}

void QtDetailsBox::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    UpdateScrollBar();
    viewport()->update();
  }
}

// The scroll bar counts lines, not pixels: the lines are drawn again from
// the new top line instead of the viewport's pixels being moved.
void QtDetailsBox::scrollContentsBy(int, int) { viewport()->update(); }

void QtDetailsBox::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    Copy();
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
    event->accept();
    return;
  }
  struct Binding {
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    Move how;
  };
  static constexpr Binding kBindings[] = {
      {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Move::kNextChar},
      {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Move::kPreviousChar},
      {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Move::kNextLine},
      {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Move::kPreviousLine},
      {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Move::kStartOfLine},
      {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Move::kEndOfLine},
      {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Move::kNextPage},
      {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Move::kPreviousPage},
      {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
       Move::kStartOfText},
      {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Move::kEndOfText},
  };
  // The selecting form of a key is tested first, and the first binding that matches ends the
  // search. Keys that match none go to the base class.
  for (const Binding& binding : kBindings) {
    const bool extend = event->matches(binding.select);
    if (extend || event->matches(binding.move)) {
      Position to = Moved(cursor_, binding.how);
      // Left or Right on a selection goes to its start or end.
      if (!extend && HasSelection() && binding.how == Move::kNextChar)
        to = std::max(anchor_, cursor_, Before);
      if (!extend && HasSelection() && binding.how == Move::kPreviousChar)
        to = std::min(anchor_, cursor_, Before);
      SetCursor(to, extend);
      // Only a selecting key offers its text; a plain move has just emptied the selection.
      if (extend) OfferSelection();
      event->accept();
      return;
    }
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void QtDetailsBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  const QPoint point = event->position().toPoint();
  const Position at = PositionAt(point);
  // The third press comes as an ordinary press. It counts as a triple click while the timer
  // started by the double click runs and the pointer has hardly moved.
  if (triple_click_timer_.isActive() &&
      (point - triple_click_point_).manhattanLength() < QApplication::startDragDistance()) {
    // A triple click takes the line with its break.
    triple_click_timer_.stop();
    Select(Position{at.line, 0},
           at.line + 1 < LineCount() ? Position{at.line + 1, 0} : EndOfLine(at.line));
    OfferSelection();
    return;
  }
  // Shift keeps the anchor, so a click extends the selection. The drag that may follow moves only
  // the cursor end.
  SetCursor(at, (event->modifiers() & Qt::ShiftModifier) != 0);
  selecting_ = true;
}

void QtDetailsBox::mouseMoveEvent(QMouseEvent* event) {
  // selecting_ is false after a double or triple click, so moving the mouse then leaves the
  // selected word or line as it is.
  if (!selecting_ || (event->buttons() & Qt::LeftButton) == 0) return;
  drag_point_ = event->position().toPoint();
  DragTo(drag_point_);
  if (viewport()->rect().contains(drag_point_)) {
    drag_timer_.stop();
  } else if (!drag_timer_.isActive()) {
    // A pointer held still outside the box sends no more move events, so the timer repeats the
    // drag at the last point.
    drag_timer_.start(kDragScrollMs, this);
  }
}

// Scrolls by one line per call and only then looks up the position, so the cursor lands on the
// line just revealed. It sets cursor_ without Select, whose EnsureVisible could scroll further by
// itself.
void QtDetailsBox::DragTo(QPoint point) {
  if (point.y() < 0) {
    ScrollTo(TopLine() - 1);
  } else if (point.y() >= viewport()->height()) {
    ScrollTo(TopLine() + 1);
  }
  cursor_ = PositionAt(point);
  NotifyCursor();
  RestartCaret();
  viewport()->update();
}

void QtDetailsBox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && selecting_) {
    selecting_ = false;
    drag_timer_.stop();
    // Offered once when the drag ends rather than at each move, which would copy the selected text
    // every time.
    OfferSelection();
  }
  event->accept();
}

void QtDetailsBox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mouseDoubleClickEvent(event);
    return;
  }
  // The release that follows then does not offer the selection a second time.
  selecting_ = false;
  const QPoint point = event->position().toPoint();
  const Position at = PositionAt(point);
  // The word around the place clicked; between words, the space there.
  const QString text = LineText(at.line);
  // In "ab cd", a double click at column 4 is inside a word: the boundary before it is 3 and the
  // one after it 5, so "cd" is selected.
  QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
  words.setPosition(static_cast<qsizetype>(at.column));
  qsizetype start = at.column;
  if (!words.isAtBoundary() || !(words.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
    start = std::max<qsizetype>(0, words.toPreviousBoundary());
  // The search for the start may have moved the finder, so it goes back to the clicked column
  // before looking for the end.
  words.setPosition(at.column);
  qsizetype end = words.toNextBoundary();
  // The finder returns -1 when there is no further boundary, as at the end of a line.
  if (end < 0) end = text.size();
  Select(Position{at.line, start}, Position{at.line, end});
  OfferSelection();
  triple_click_point_ = point;
  // Opens the time in which a third press at this point takes the whole line.
  triple_click_timer_.start(QApplication::doubleClickInterval(), this);
}

void QtDetailsBox::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  // The text after the tab is shown in the menu's shortcut column. It is a label only;
  // keyPressEvent handles the key itself.
  QAction* copy =
      menu.addAction(tr("&Copy") + QLatin1Char('\t') +
                     QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText));
  copy->setObjectName(QStringLiteral("edit-copy"));
  copy->setEnabled(HasSelection());
  connect(copy, &QAction::triggered, this, [this] { Copy(); });
  menu.addSeparator();
  QAction* select_all =
      menu.addAction(tr("Select All") + QLatin1Char('\t') +
                     QKeySequence(QKeySequence::SelectAll).toString(QKeySequence::NativeText));
  select_all->setObjectName(QStringLiteral("select-all"));
  connect(select_all, &QAction::triggered, this, [this] { SelectAll(); });
  // Blocks until the menu is closed, so the menu and its actions can live on the stack.
  menu.exec(event->globalPos());
}

// Starts the blink over with the caret showing, so it stays visible while it is being moved. A
// flash time of 1000 ms gives 500 on and 500 off. Below 2, half of it would be 0, and the caret
// stays on without blinking.
void QtDetailsBox::RestartCaret() {
  caret_on_ = hasFocus();
  const int flash_ms = QApplication::cursorFlashTime();
  if (caret_on_ && flash_ms >= 2) {
    caret_timer_.start(flash_ms / 2, this);
  } else {
    caret_timer_.stop();
  }
}

void QtDetailsBox::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  RestartCaret();
  viewport()->update();
}

void QtDetailsBox::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  // The focus is already gone here, so RestartCaret turns the caret off and stops its timer.
  RestartCaret();
  viewport()->update();
}

void QtDetailsBox::timerEvent(QTimerEvent* event) {
  if (event->timerId() == caret_timer_.timerId()) {
    caret_on_ = !caret_on_;
    viewport()->update();
  } else if (event->timerId() == drag_timer_.timerId()) {
    // Checks the button itself, so scrolling ends even if the release never reached the box.
    if (selecting_ && (QApplication::mouseButtons() & Qt::LeftButton) != 0) {
      DragTo(drag_point_);
    } else {
      drag_timer_.stop();
    }
  } else if (event->timerId() == triple_click_timer_.timerId()) {
    // A QBasicTimer repeats, so it is stopped at its first tick; from then on a press is an
    // ordinary click again.
    triple_click_timer_.stop();
  } else {
    QAbstractScrollArea::timerEvent(event);
  }
}

}  // namespace varnoq::app
