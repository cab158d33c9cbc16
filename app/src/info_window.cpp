/*
 * Gives the infoWindow dialog its object name, its title, and that title as accessible name.
 */
#include "app/info_window.h"

namespace app {

TForm9::TForm9(ui::DialogService& dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs) {
  setObjectName(QStringLiteral("infoWindow"));
  setWindowTitle(QStringLiteral("视频信息提示"));
  setAccessibleName(windowTitle());
}

}  // namespace app
