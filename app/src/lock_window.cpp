/*
 * Gives the lockWindow dialog its object name, its title, and that title as accessible name.
 */
#include "app/lock_window.h"

namespace app {

TForm5::TForm5(ui::DialogService& dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs) {
  setObjectName(QStringLiteral("lockWindow"));
  setWindowTitle(QStringLiteral("密码窗口"));
  setAccessibleName(windowTitle());
}

}  // namespace app
