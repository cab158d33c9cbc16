/*
 * Routes every external open through one replaceable function held in a function-local static;
 * when that function is empty, QDesktopServices opens the address.
 */
#include "app/help/url_opener.h"

#include <QDesktopServices>
#include <utility>

#include "ui/dialog_service.h"

namespace app {
namespace {

UrlOpener& Current() {
  static UrlOpener opener;
  return opener;
}

}  // namespace

bool OpenExternal(const QUrl& url) {
  // A non-empty opener installed by SetUrlOpener takes over completely, and its result is returned
  // as-is.
  if (Current()) return Current()(url);
  return QDesktopServices::openUrl(url);
}

bool OpenExternalOrSay(const QUrl& url, ui::DialogService& dialogs, QWidget* parent) {
  if (OpenExternal(url)) return true;
  // The message names a local path for file URLs and the full address otherwise.
  const QString what = url.isLocalFile() ? url.toLocalFile() : url.toString();
  dialogs.Inform(parent, QStringLiteral("提示"),
                 QStringLiteral("无法打开 %1\n系统中没有可以打开它的程序。").arg(what),
                 ui::MessageIcon::Warning);
  return false;
}

// The old opener is returned so that a caller can put it back later.
UrlOpener SetUrlOpener(UrlOpener opener) { return std::exchange(Current(), std::move(opener)); }

}  // namespace app
