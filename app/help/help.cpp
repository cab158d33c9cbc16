/*
 * Locates the help's first page and wires the main window's help menu to openers and dialogs. The
 * lambdas capture main, about, update and dialogs by reference, so all four must outlive the
 * connections. Each connection uses a window as its context, so it is dropped when that window is
 * destroyed.
 */
#include "app/help/help.h"

#include <QAction>
#include <QUrl>

#include "app/help/about_window.h"
#include "app/help/product.h"
#include "app/help/update_window.h"
#include "app/help/url_opener.h"
#include "app/session/settings.h"
#include "app/shell/main_window.h"
#include "ui/dialog_service.h"

namespace app {

QString HelpIndexFile() { return ResourcePath(QStringLiteral("help/index.html")); }

// Unlike the menu action, this reports failure only through its return value and shows no message.
bool OpenHelp() { return OpenExternal(QUrl::fromLocalFile(HelpIndexFile())); }

void ConnectHelpMenu(TForm1& main, TForm4& about, TForm6& update, ui::DialogService& dialogs) {
  QObject::connect(main.HelpSystemAction(), &QAction::triggered, &main, [&main, &dialogs] {
    // The menu goes through OpenExternalOrSay, so a desktop with no program for HTML files gets a
    // warning naming the file.
    OpenExternalOrSay(QUrl::fromLocalFile(HelpIndexFile()), dialogs, &main);
  });
  QObject::connect(main.UpdateAction(), &QAction::triggered, &update,
                   [&dialogs, &update] { dialogs.ShowModal(&update); });
  QObject::connect(main.WebsiteAction(), &QAction::triggered, &main, [&main, &dialogs] {
    OpenExternalOrSay(QUrl(WebSiteAddress()), dialogs, &main);
  });
  QObject::connect(main.MailAction(), &QAction::triggered, &main, [&main, &dialogs] {
    OpenExternalOrSay(QUrl(QStringLiteral("mailto:") + SupportMailAddress()), dialogs, &main);
  });
  QObject::connect(main.AboutAction(), &QAction::triggered, &about,
                   [&dialogs, &about] { dialogs.ShowModal(&about); });
}

}  // namespace app
