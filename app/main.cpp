// Starts the program: one dialog, shown until it is closed. The command line
// says only which format Import makes (app/command_line.h); there is no
// setting of our own to read.
#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/file_system.h"
#include "app/qt_varnoq_dialog.h"

int main(int argc, char** argv) {
  // Read before Qt starts, so that --help and a wrong --format need no display.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const varnoq::app::DialogArguments parsed = varnoq::app::ApplyDialogArguments(args, true);
  if (parsed.error) {
    std::fprintf(stderr, "varnoq: %s\nTry 'varnoq --help'.\n", parsed.error->c_str());
    return 2;
  }
  if (parsed.help) {
    std::fputs(varnoq::app::kDialogUsage, stdout);
    return 0;
  }
  QApplication application(argc, argv);
  // What Qt did not take is ours, and was read above; anything else is wrong.
  args.clear();
  for (const QString& arg : QCoreApplication::arguments().mid(1)) args.push_back(arg.toStdString());
  if (const auto rest = varnoq::app::ApplyDialogArguments(args, false).error) {
    std::fprintf(stderr, "varnoq: %s\nTry 'varnoq --help'.\n", rest->c_str());
    return 2;
  }
  varnoq::app::PrepareApplication();
  // The program folder is the executable's folder, or the user's data folder
  // for the program when that one is not the user's to write (installed).
  varnoq::app::QtVarnoqDialog dialog(varnoq::app::ChooseProgramFolder(
      varnoq::app::ProcessProgramPlaces(QCoreApplication::applicationDirPath().toStdString())));
  dialog.show();
  return QApplication::exec();
}
