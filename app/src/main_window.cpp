/*
 * Sets the main window's object name and title; unlike the dialogs, it sets no accessible name.
 */
#include "app/main_window.h"

namespace app {

TForm1::TForm1(ui::DialogService& dialogs, QWidget* parent)
    : QMainWindow(parent), dialogs_(dialogs) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("青梭VODerave"));
}

}  // namespace app
