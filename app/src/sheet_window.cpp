/*
 * Gives the sheetWindow dialog its object name, its title, and that title as accessible name.
 */
#include "app/sheet_window.h"

namespace app {

TForm8::TForm8(ui::DialogService& dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs) {
  setObjectName(QStringLiteral("sheetWindow"));
  setWindowTitle(QStringLiteral("选项设置"));
  setAccessibleName(windowTitle());
}

}  // namespace app
