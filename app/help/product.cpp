#include "app/help/product.h"

// The build passes these (CMake cache variables VODERAVE_UPDATE_URL and friends).
#ifndef VOD_UPDATE_URL
#error "VOD_UPDATE_URL must be set by the build"
#endif

namespace app {

QUrl UpdateDescriptionAddress() { return QUrl(QStringLiteral(VOD_UPDATE_URL)); }
QString WebSiteAddress() { return QStringLiteral(VOD_WEB_SITE); }
QString DesktopSiteAddress() { return QStringLiteral(VOD_DESKTOP_SITE); }
QString SupportMailAddress() { return QStringLiteral(VOD_SUPPORT_MAIL); }

QString ProductLine() { return QStringLiteral("青梭VODerave ") + QString::fromLatin1(kOwnVersion); }

}  // namespace app
