#pragma once
// The HTML help shipped with the program (help/index.html among the program's resources) and
// the actions of the main window's "帮助" menu.
#include <QString>

namespace ui {
class DialogService;
}

namespace app {

class TForm1;
class TForm4;
class TForm6;

// The help's first page as found among the program's resources.
QString HelpIndexFile();
// Opens the help's first page in the desktop's browser.
bool OpenHelp();

// Connects the "帮助" menu of the main window: "帮助系统?" (also F1 anywhere in the program's
// windows) opens the help, "网上升级..." and "关于软件" show the update check and the about
// window through dialogs, "软件网站" and "作者联系信箱" open the vendor's site and a mail to it.
void ConnectHelpMenu(TForm1& main, TForm4& about, TForm6& update, ui::DialogService& dialogs);

}  // namespace app
