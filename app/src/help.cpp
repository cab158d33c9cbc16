#include "app/help.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <QUrl>

#include "app/about_window.h"
#include "app/product.h"
#include "app/settings.h"
#include "app/update_window.h"
#include "app/url_opener.h"
#include "ui/dialog_service.h"

namespace app {

QString HelpIndexFile() { return ResourcePath(QStringLiteral("help/index.html")); }

bool OpenHelp() { return OpenExternal(QUrl::fromLocalFile(HelpIndexFile())); }

void InstallHelpShortcut(QWidget* window) {
  auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F1), window);
  shortcut->setObjectName(QStringLiteral("helpShortcut"));
  shortcut->setContext(Qt::ApplicationShortcut);
  QObject::connect(shortcut, &QShortcut::activated, window, [] { OpenHelp(); });
}

void FillHelpMenu(QMenu* menu, TForm4& about, TForm6& update, ui::DialogService& dialogs) {
  auto add = [menu](const char* name, const QString& text) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    return action;
  };
  // F1 itself is the window's shortcut (InstallHelpShortcut); the menu only shows it.
  QObject::connect(add("helpSystemAction", QStringLiteral("帮助系统?\tF1")), &QAction::triggered,
                   menu, [] { OpenHelp(); });
  QObject::connect(add("updateAction", QStringLiteral("网上升级...")), &QAction::triggered, menu,
                   [&dialogs, &update] { dialogs.ShowModal(&update); });
  menu->addSeparator();
  QObject::connect(add("webSiteAction", QStringLiteral("软件网站")), &QAction::triggered, menu,
                   [] { OpenExternal(QUrl(WebSiteAddress())); });
  QObject::connect(add("mailAction", QStringLiteral("作者联系信箱")), &QAction::triggered, menu,
                   [] { OpenExternal(QUrl(QStringLiteral("mailto:") + SupportMailAddress())); });
  menu->addSeparator();
  QObject::connect(add("aboutAction", QStringLiteral("关于软件")), &QAction::triggered, menu,
                   [&dialogs, &about] { dialogs.ShowModal(&about); });
}

}  // namespace app
