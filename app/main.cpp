// Starts the program: one dialog, shown until it is closed. There is no
// command line, no setting and no state of our own to read.
#include <QApplication>

#include "app/qt_varnoq_dialog.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  varnoq::app::PrepareApplication();
  // The program folder is the executable's folder.
  varnoq::app::QtVarnoqDialog dialog(QCoreApplication::applicationDirPath().toStdString());
  dialog.show();
  return QApplication::exec();
}
