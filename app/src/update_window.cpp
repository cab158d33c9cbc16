/*
 * Gives the updateWindow dialog its object name, its title, and that title as accessible name.
 */
#include "app/update_window.h"

namespace app {

TForm6::TForm6(ui::DialogService& dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs) {
  setObjectName(QStringLiteral("updateWindow"));
  setWindowTitle(QStringLiteral("网上升级"));
  setAccessibleName(windowTitle());
}

}  // namespace app
