#include "app/session/settings.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/files.h"
#include "platform/ini.h"

namespace app {
namespace {

QString& OverrideFile() {
  static QString file;
  return file;
}

QString& OverrideRoot() {
  static QString root;
  return root;
}

QString ExeDir() { return QString::fromStdString(platform::ExeDirW()); }

}  // namespace

QString SettingsFile() {
  if (!OverrideFile().isEmpty()) return OverrideFile();
  const QString beside = ExeDir() + "system.ini";
  // An installed program (its files in ../share/voderave) never writes into the system's program
  // folder, even when run by root: a file there would outlive the package.
  const bool installed = QFileInfo::exists(ExeDir() + "../share/voderave");
  if (!installed && ::access(QFile::encodeName(ExeDir()).constData(), W_OK) == 0) return beside;
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.isEmpty()) config = QDir::homePath() + "/.config";
  const QString folder = config + "/voderave";
  QDir().mkpath(folder);
  return folder + "/system.ini";
}

void SetSettingsFile(const QString& file) { OverrideFile() = file; }

bool SettingsFileExists() { return QFileInfo(SettingsFile()).isFile(); }

QString ReadSetting(const QString& section, const QString& key) {
  const std::string value = platform::ReadIniString(
      SettingsFile().toStdString(), section.toStdString(), key.toStdString(), "Error");
  if (value.empty() || value == "Error") return {};
  return QString::fromStdString(value);
}

bool WriteSetting(const QString& section, const QString& key, const QString& value) {
  return platform::WriteIniString(SettingsFile().toStdString(), section.toStdString(),
                                  key.toStdString(), value.toStdString());
}

QString ResourcePath(const QString& relative) {
  if (!OverrideRoot().isEmpty()) return OverrideRoot() + "/" + relative;
  const QString beside = ExeDir() + relative;
  if (QFileInfo::exists(beside)) return beside;
  const QString installed = QDir::cleanPath(ExeDir() + "../share/voderave/" + relative);
  if (QFileInfo::exists(installed)) return installed;
  return beside;
}

void SetResourceRoot(const QString& folder) { OverrideRoot() = folder; }

}  // namespace app
