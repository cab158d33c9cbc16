/*
 * Finds the settings file again on every access and reads or writes one key at a time through the
 * platform ini helpers. Test overrides live in function-local statics. A write failure is reported
 * once per installed handler, and a read problem becomes a message for Load. ResourcePath resolves
 * shipped files beside the executable or in the installed share folder.
 */
#include "app/session/settings.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/ini.h"

namespace app {
namespace {

// This static is created on first use, so it exists whenever SetSettingsFile or SettingsFile first
// touches it.
QString& OverrideFile() {
  static QString file;
  return file;
}

QString& OverrideRoot() {
  static QString root;
  return root;
}

QString ExeDir() { return QString::fromStdString(platform::ExeDirW()); }

std::function<void(const QString&)>& WriteProblemHandler() {
  static std::function<void(const QString&)> handler;
  return handler;
}

bool& WriteProblemTold() {
  static bool told = false;
  return told;
}

}  // namespace

QString SettingsFile() {
  if (!OverrideFile().isEmpty()) return OverrideFile();
  // The path is recomputed on every call, so an override or a change in folder permissions affects
  // later reads and writes.
  const QString beside = ExeDir() + "system.ini";
  // An installed program (its files in ../share/voderave) never writes into the system's program
  // folder, even when run by root: a file there would outlive the package.
  const bool installed = QFileInfo::exists(ExeDir() + "../share/voderave");
  // access tests write permission on the executable's folder itself, not on system.ini.
  if (!installed && ::access(QFile::encodeName(ExeDir()).constData(), W_OK) == 0) return beside;
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.isEmpty()) config = QDir::homePath() + "/.config";
  const QString folder = config + "/voderave";
  // A folder that cannot be made shows up later as a failed read or write of the file.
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
  const QString file = SettingsFile();
  if (platform::WriteIniString(file.toStdString(), section.toStdString(), key.toStdString(),
                               value.toStdString()))
    return true;
  // errno is saved before the message is built, because building it could change errno.
  const int code = errno;
  // Only the first failure after a handler is set is reported. With no handler installed, nothing
  // is reported and the flag stays unset.
  if (!WriteProblemTold() && WriteProblemHandler()) {
    WriteProblemTold() = true;
    WriteProblemHandler()(QStringLiteral("无法保存设置到文件 %1: %2\n本次运行中的更改不会保存。")
                              .arg(file, QString::fromLocal8Bit(std::strerror(code))));
  }
  return false;
}

QString SettingsProblem() {
  const QString file = SettingsFile();
  const int code = platform::IniFileProblem(file.toStdString());
  // A code of 0 means the file reads fine or does not exist.
  if (code == 0) return {};
  return QStringLiteral("无法读取设置文件 %1: %2\n本次使用默认设置，该文件保持不变。")
      .arg(file, QString::fromLocal8Bit(std::strerror(code)));
}

void SetSettingsWriteProblemHandler(std::function<void(const QString& message)> handler) {
  WriteProblemHandler() = std::move(handler);
  // Installing a handler re-arms the once-only message.
  WriteProblemTold() = false;
}

QString ResourcePath(const QString& relative) {
  if (!OverrideRoot().isEmpty()) return OverrideRoot() + "/" + relative;
  const QString beside = ExeDir() + relative;
  if (QFileInfo::exists(beside)) return beside;
  const QString installed = QDir::cleanPath(ExeDir() + "../share/voderave/" + relative);
  if (QFileInfo::exists(installed)) return installed;
  // When neither location exists, the path beside the executable is returned, so later errors name
  // that location.
  return beside;
}

void SetResourceRoot(const QString& folder) { OverrideRoot() = folder; }

}  // namespace app
