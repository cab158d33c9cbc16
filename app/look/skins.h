#pragma once
// The program's skins: eighteen codes ("skin1" … "skin18"; the session keeps the chosen one). A
// code names a built-in style (compiled in) or a theme file under skins/. "other", an unknown value
// or a value in another letter case apply nothing.
#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace app {

struct SkinEntry {
  QString Code;         // "skin1" …
  QString Builtin;      // built-in style name ("MacOS" …), or empty
  QString File;         // theme file relative to the resources ("skins/msn.sui"), or empty
  QString MenuCaption;  // caption of the "皮肤" menu entry, empty when the menu does not offer it
  int MenuOrder = 0;    // position in the menu (1 … 17), 0 when not offered
};

// The eighteen codes in code order.
const std::vector<SkinEntry>& SkinTable();
// The menu's seventeen entries in menu order.
std::vector<SkinEntry> SkinMenuEntries();
// The entry of a code (exact, case-sensitive), or nullptr.
const SkinEntry* FindSkin(const QString& code);

// A secondary window takes the look of the window it belongs to (the main window, which shows
// the session's skin) each time it is shown; a window of its own gets the default look.
void ApplyOwnersSkin(QWidget* window);
// Applies the look of a code to the window; an unknown code gives the default look. A theme
// that is missing or broken also gives the default look and is reported to the problem handler.
// True when a skin was applied.
bool ApplySkinCode(QWidget* window, const QString& code);

// Receives a one-line, user-facing description of a skin that could not be used (the main window
// shows it in its status bar).
void SetSkinProblemHandler(std::function<void(const QString&)> handler);

}  // namespace app
