/*
 * Keeps a fixed table of the eighteen skin codes and turns a code into a look on a window.
 * ApplySkinCode looks the code up and builds the theme path from the entry's built-in name or its
 * file. It loads that path with LoadThemeFile and hands the result to the shared ui::SkinManager.
 * An unknown code or a failed load clears the window's skin instead, and a failed load is also
 * reported to one process-wide handler, which stays empty until SetSkinProblemHandler is called.
 */
#include "app/look/skins.h"

#include <QWidget>
#include <algorithm>

#include "app/look/theme_files.h"
#include "app/session/settings.h"
#include "ui/skin_manager.h"

// Kept outside the namespace because Qt's Q_INIT_RESOURCE cannot be used inside one.
static void InitSkinResources() { Q_INIT_RESOURCE(builtin_skins); }

namespace app {
namespace {

// Function-local static, so the handler exists on first use; while it is empty, ApplySkinCode
// skips the report.
std::function<void(const QString&)>& ProblemHandler() {
  static std::function<void(const QString&)> handler;
  return handler;
}

}  // namespace

const std::vector<SkinEntry>& SkinTable() {
  static const std::vector<SkinEntry> table = {
      {"skin1", "MacOS", "", "Mac苹果皮肤", 10},
      {"skin2", "", "skins/msn.sui", "微软MSN皮肤", 1},
      {"skin3", "", "skins/mp10.sui", "WMP10皮肤", 3},
      {"skin4", "WinXP", "", "WinXP标准皮肤", 4},
      {"skin5", "Protein", "", "Protein样式皮肤", 5},
      {"skin6", "", "skins/RealOne.sui", "RealOne风格皮肤", 6},
      {"skin7", "DeepBlue", "", "深蓝色皮肤", 7},
      {"skin8", "BlueGlass", "", "蓝色玻璃皮肤", 8},
      {"skin9", "", "skins/Longhorn.sui", "Vista风格皮肤", 9},
      {"skin10", "", "skins/DeepGreen.sui", "深绿色皮肤", 11},
      {"skin11", "", "skins/DeepOrange.sui", "桔红色皮肤", 12},
      {"skin12", "", "skins/GreenGlass.sui", "绿色玻璃皮肤", 13},
      {"skin13", "", "skins/OneBlue.sui", "时尚蓝色blue皮肤", 14},
      {"skin14", "", "skins/OneCyan.sui", "时尚的Cyan皮肤", 15},
      {"skin15", "", "skins/SportsBlack.sui", "运动黑色皮肤", 16},
      {"skin16", "", "skins/xpgreen.sui", "XP绿色皮肤", 17},
      {"skin17", "", "skins/royale.sui", "", 0},
      {"skin18", "", "skins/winter.sui", "冬天的色彩皮肤", 2},
  };
  return table;
}

std::vector<SkinEntry> SkinMenuEntries() {
  std::vector<SkinEntry> entries;
  // Entries with MenuOrder 0 (only skin17) are dropped, leaving seventeen. The orders are all
  // distinct, so the unstable sort still gives one fixed order, starting skin2, skin18, skin3.
  for (const auto& e : SkinTable())
    if (e.MenuOrder > 0) entries.push_back(e);
  std::sort(entries.begin(), entries.end(),
            [](const SkinEntry& a, const SkinEntry& b) { return a.MenuOrder < b.MenuOrder; });
  return entries;
}

const SkinEntry* FindSkin(const QString& code) {
  for (const auto& e : SkinTable())
    if (e.Code == code) return &e;
  return nullptr;
}

bool ApplySkinCode(QWidget* window, const QString& code) {
  auto& manager = ui::SkinManager::Instance();
  const SkinEntry* entry = FindSkin(code);
  if (entry == nullptr) {
    manager.Clear(window);
    return false;
  }
  InitSkinResources();
  // A built-in name wins over File: skin1 gives ":/skins/builtin/MacOS.sui", while skin2 gives
  // ResourcePath("skins/msn.sui").
  const QString file = entry->Builtin.isEmpty()
                           ? ResourcePath(entry->File)
                           : QStringLiteral(":/skins/builtin/%1.sui").arg(entry->Builtin);
  ui::SkinTheme theme;
  QString error;
  if (!LoadThemeFile(file, &theme, &error)) {
    // Cleared before the report, so the window does not keep the look of an earlier skin.
    manager.Clear(window);
    qWarning("skin %s: %s", qPrintable(code), qPrintable(error));
    if (ProblemHandler())
      ProblemHandler()(QStringLiteral("皮肤文件缺失或已损坏，使用默认外观：%1")
                           .arg(entry->Builtin.isEmpty() ? entry->File : entry->Builtin));
    return false;
  }
  manager.Apply(window, theme, code);
  return true;
}

void ApplyOwnersSkin(QWidget* window) {
  // A window without a parent passes an empty code, which FindSkin rejects, so the window gets the
  // default look.
  QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
  ApplySkinCode(window, owner ? owner->property("skin").toString() : QString());
}

void SetSkinProblemHandler(std::function<void(const QString&)> handler) {
  ProblemHandler() = std::move(handler);
}

}  // namespace app
