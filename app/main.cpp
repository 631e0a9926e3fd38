// Starts the program: one dialog, shown until it is closed. There is no
// command line and no setting of our own to read.
#include <QApplication>

#include "app/file_system.h"
#include "app/qt_varnoq_dialog.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  varnoq::app::PrepareApplication();
  // The program folder is the executable's folder, or the user's data folder
  // for the program when that one is not the user's to write (installed).
  varnoq::app::QtVarnoqDialog dialog(varnoq::app::ChooseProgramFolder(
      varnoq::app::ProcessProgramPlaces(QCoreApplication::applicationDirPath().toStdString())));
  dialog.show();
  return QApplication::exec();
}
