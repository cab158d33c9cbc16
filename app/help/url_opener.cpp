#include "app/help/url_opener.h"

#include <QDesktopServices>
#include <utility>

namespace app {
namespace {

UrlOpener& Current() {
  static UrlOpener opener;
  return opener;
}

}  // namespace

bool OpenExternal(const QUrl& url) {
  if (Current()) return Current()(url);
  return QDesktopServices::openUrl(url);
}

UrlOpener SetUrlOpener(UrlOpener opener) { return std::exchange(Current(), std::move(opener)); }

}  // namespace app
