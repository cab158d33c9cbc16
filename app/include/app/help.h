#pragma once
// The HTML help shipped with the program (help/index.html among the program's resources) and
// the "帮助" menu of the main window's tool bar.
#include <QString>

class QMenu;
class QWidget;

namespace ui {
class DialogService;
}

namespace app {

class TForm4;
class TForm6;

// The help's first page as found among the program's resources.
QString HelpIndexFile();
// Opens the help's first page in the desktop's browser.
bool OpenHelp();

// F1 opens the help from anywhere in the window (and its children), whatever has the focus.
void InstallHelpShortcut(QWidget* window);

// Fills the "帮助" menu: "帮助系统?" (F1), "网上升级...", separator, "软件网站", "作者联系信箱",
// separator, "关于软件". The update check and the about window are shown through dialogs.
void FillHelpMenu(QMenu* menu, TForm4& about, TForm6& update, ui::DialogService& dialogs);

}  // namespace app
