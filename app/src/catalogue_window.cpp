/*
 * Gives the catalogueWindow dialog its object name and title, and reuses the title as its
 * accessible name.
 */
#include "app/catalogue_window.h"

namespace app {

TForm7::TForm7(ui::DialogService& dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs) {
  setObjectName(QStringLiteral("catalogueWindow"));
  setWindowTitle(QStringLiteral("选择转换格式"));
  setAccessibleName(windowTitle());
}

}  // namespace app
