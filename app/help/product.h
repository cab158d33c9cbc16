#pragma once
// The program's identity and the addresses fixed when it is built: the update-description
// address (http or https only), the vendor's web sites and its support mail address.
#include <QString>
#include <QUrl>

namespace app {

// The program's one version: the about window shows it, the update check compares the
// description's "new" with it, and the package is named after it.
inline constexpr char kOwnVersion[] = "1.63";
// The product line of the about window: "青梭VODerave " and the version.
QString ProductLine();

QUrl UpdateDescriptionAddress();
QString WebSiteAddress();
QString DesktopSiteAddress();
QString SupportMailAddress();

}  // namespace app
