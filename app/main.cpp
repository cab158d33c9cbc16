// The program's entry: checks for a display, starts Qt, connects the main-thread queue to Qt's
// event loop, builds the seven windows and shows the main one.
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "app/shell/display_check.h"
#include "app/shell/main_window.h"
#include "app/shell/program.h"
#include "app/shell/quit_signals.h"
#include "app/shell/single_instance.h"
#include "platform/main_thread.h"
#include "ui/dialog_service.h"
#include "ui/main_thread_bridge.h"

int main(int argc, char** argv) {
  if (const std::string reason = app::NoDisplayReason(); !reason.empty()) {
    std::fprintf(stderr, "voderave: %s\n", reason.c_str());
    return 1;
  }
  QApplication application(argc, argv);
  // The files of the command line ("voderave FILE…", the desktop entry's %F). When the program
  // already runs, they go to it and this start ends.
  const QStringList files = QApplication::arguments().mid(1);
  app::SingleInstance instance;
  if (instance.HandOver(files)) return 0;
  // From here on SIGTERM and SIGINT close the window (they are read once the event loop runs).
  app::QuitSignals quitSignals;
  platform::SetMainThread();
  ui::InstallMainThreadBridge();
  app::UseInterfaceFont();
  app::UseChineseQtTexts();
  int result = 0;
  {
    ui::WidgetDialogService dialogs;
    app::Program program(dialogs);
    app::TForm1& window = program.Main();
    QObject::connect(&instance, &app::SingleInstance::filesReceived, &window,
                     [&program](const QStringList& given) { program.TakeFiles(given); });
    QObject::connect(&quitSignals, &app::QuitSignals::quitRequested, &window,
                     [&window] { window.CloseWithoutAsking([] { QCoreApplication::exit(0); }); });
    if (!instance.Listen())
      std::fprintf(stderr, "voderave: cannot accept files from later starts: %s\n",
                   qPrintable(instance.Problem()));
    window.show();
    // After the kept list is back (it returns when the window is first shown).
    if (!files.isEmpty())
      QTimer::singleShot(0, &window, [&program, files] { program.TakeFiles(files); });
    result = QApplication::exec();
  }
  ui::RemoveMainThreadBridge();
  return result;
}
