/*
 * Wires the main window's help menu. The help-system item opens the local help index page, and the
 * website and mail items hand a URL to the external opener. The update and about items show their
 * windows modally through the dialog service.
 */
#include "app/help.h"

#include <QAction>
#include <QUrl>

#include "app/about_window.h"
#include "app/main_window.h"
#include "app/product.h"
#include "app/settings.h"
#include "app/update_window.h"
#include "app/url_opener.h"
#include "ui/dialog_service.h"

namespace app {

QString HelpIndexFile() { return ResourcePath(QStringLiteral("help/index.html")); }

bool OpenHelp() { return OpenExternal(QUrl::fromLocalFile(HelpIndexFile())); }

void ConnectHelpMenu(TForm1& main, TForm4& about, TForm6& update, ui::DialogService& dialogs) {
  // Each connection's context object (main, update or about) ends the connection when that object
  // is destroyed. OpenHelp's result is dropped.
  QObject::connect(main.HelpSystemAction(), &QAction::triggered, &main, [] { OpenHelp(); });
  QObject::connect(main.UpdateAction(), &QAction::triggered, &update,
                   [&dialogs, &update] { dialogs.ShowModal(&update); });
  QObject::connect(main.WebsiteAction(), &QAction::triggered, &main,
                   [] { OpenExternal(QUrl(WebSiteAddress())); });
  QObject::connect(main.MailAction(), &QAction::triggered, &main,
                   [] { OpenExternal(QUrl(QStringLiteral("mailto:") + SupportMailAddress())); });
  QObject::connect(main.AboutAction(), &QAction::triggered, &about,
                   [&dialogs, &about] { dialogs.ShowModal(&about); });
}

}  // namespace app
