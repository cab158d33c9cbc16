// The program's entry: checks for a display, starts Qt, connects the main-thread queue to Qt's
// event loop, builds the seven windows and shows the main one.
#include <QApplication>
#include <cstdio>

#include "app/shell/display_check.h"
#include "app/shell/main_window.h"
#include "app/shell/program.h"
#include "platform/main_thread.h"
#include "ui/dialog_service.h"
#include "ui/main_thread_bridge.h"

int main(int argc, char** argv) {
  if (const std::string reason = app::NoDisplayReason(); !reason.empty()) {
    std::fprintf(stderr, "voderave: %s\n", reason.c_str());
    return 1;
  }
  QApplication application(argc, argv);
  platform::SetMainThread();
  ui::InstallMainThreadBridge();
  app::UseInterfaceFont();
  app::UseChineseQtTexts();
  int result = 0;
  {
    ui::WidgetDialogService dialogs;
    app::Program program(dialogs);
    program.Main().show();
    result = QApplication::exec();
  }
  ui::RemoveMainThreadBridge();
  return result;
}
