#pragma once
// Opening links, mail addresses and the help with the desktop's default program. Every window
// opens them through OpenExternal, so tests can put a recorder in place of the desktop.
#include <QUrl>
#include <functional>

class QWidget;

namespace ui {
class DialogService;
}

namespace app {

using UrlOpener = std::function<bool(const QUrl&)>;

// Hands the address to the opener in use (QDesktopServices::openUrl unless replaced).
bool OpenExternal(const QUrl& url);

// Opens the address; when nothing opens it, says so in a message naming the file, folder or
// address. True when it was opened.
bool OpenExternalOrSay(const QUrl& url, ui::DialogService& dialogs, QWidget* parent);

// Replaces the opener; an empty function restores QDesktopServices. Returns the previous one.
UrlOpener SetUrlOpener(UrlOpener opener);

}  // namespace app
