// What the offscreen dialog tests share: a BoxAnswerer that answers the
// message boxes a handler opens, and the main() that runs GoogleTest inside
// a QApplication.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

#include "app/qt_varnoq_dialog.h"

namespace varnoq::app {

struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::TextFormat format = Qt::AutoText;
  std::vector<QMessageBox::StandardButton> buttons;
  bool busy_cursor = false;  // the wait cursor showed while the box waited
};

// While it lives, answers every message box that opens: records what it
// shows, then presses `answer` (QMessageBox::Escape: presses the Escape key).
// It polls from a timer, which runs inside the box's own event loop.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok) : answer_(answer) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(5);
  }
  std::vector<SeenBox> seen;
  // Runs while each box shows, before it is answered.
  std::function<void()> on_box;

 private:
  void Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    SeenBox shown{box->windowTitle(), box->text(), box->icon(),
                  box->textFormat(),  {},          QApplication::overrideCursor() != nullptr};
    for (QAbstractButton* button : box->buttons())
      shown.buttons.push_back(box->standardButton(button));
    seen.push_back(shown);
    if (on_box) on_box();
    if (answer_ == QMessageBox::Escape) {
      QTest::keyClick(box, Qt::Key_Escape);
    } else {
      box->button(answer_)->click();
    }
  }
  QMessageBox::StandardButton answer_;
  QTimer timer_;
};

// The body of each offscreen test program's main().
inline int RunDialogTests(int argc, char** argv) {
  // Listing the tests happens without the test's environment.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  PrepareApplication();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace varnoq::app
