#pragma once
// The program's identity and the addresses fixed when it is built: the update-description
// address (http or https only), the vendor's web sites and its support mail address.
#include <QString>
#include <QUrl>

namespace app {

// The version the update check compares with the description's "new".
inline constexpr char kOwnVersion[] = "1.63";
// The product line of the about window.
inline constexpr char kProductLine[] = "青梭VODerave 9.8.0";

QUrl UpdateDescriptionAddress();
QString WebSiteAddress();
QString DesktopSiteAddress();
QString SupportMailAddress();

}  // namespace app
