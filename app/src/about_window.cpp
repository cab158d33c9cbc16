/*
 * Gives the aboutWindow dialog its object name, its title, and that title as accessible name.
 */
#include "app/about_window.h"

namespace app {

TForm4::TForm4(ui::DialogService& dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs) {
  setObjectName(QStringLiteral("aboutWindow"));
  setWindowTitle(QStringLiteral("关于"));
  setAccessibleName(windowTitle());
}

}  // namespace app
