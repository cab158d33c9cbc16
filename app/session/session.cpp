/*
 * Keeps the state that outlives any window. It owns the conversion component and the log router,
 * loads the stored choices from the settings file at Load, and writes each change back as it is
 * made. Windows read its getters, call its setters and listen to outputFolderChanged, skinChanged
 * and logLine. Until Load runs, the getters hold the member defaults. Shutdown runs the registered
 * close steps and then stops the component; it runs only once, and the destructor calls it if no
 * one did earlier.
 */
#include "app/session/session.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "app/preview/snapshots.h"
#include "app/session/settings.h"
#include "component/zivavuzov.h"
#include "media/log_router.h"

namespace app {
namespace {

const QString kSection = QStringLiteral("OutPath");
const QString kKey = QStringLiteral("OutPath");
const QString kSkinSection = QStringLiteral("skin");
const QString kSkinKey = QStringLiteral("SetSkin");
const QString kSnapshotSection = QStringLiteral("SnapShot");
const QString kSnapshotFolderKey = QStringLiteral("Dir");
const QString kSnapshotTypeKey = QStringLiteral("Picture");
const QString kRunSection = QStringLiteral("RunChoices");
const QString kFilesKey = QStringLiteral("Files");
const QString kCpuUseKey = QStringLiteral("CpuUse");
const QString kOpenDialogSection = QStringLiteral("OpenDialog");
const QString kOpenFolderKey = QStringLiteral("Folder");
const QString kWindowSection = QStringLiteral("Window");
const QString kGeometryKey = QStringLiteral("Geometry");
// This is the upper bound for the files-at-once choice. Values outside 1…10 are rejected both at
// load and at set.
constexpr int kMostSimultaneousFiles = 10;
// This is the number of CPU-use items, so valid indexes are 0…3.
constexpr int kCpuUseItems = 4;

QString DefaultOutputFolder() { return QDir::homePath() + QStringLiteral("/Video_Directory"); }

// Each entry of kSnapshotTypes is compared exactly and case-sensitively.
bool IsSnapshotType(const QString& type) {
  for (const SnapshotTypeItem& item : kSnapshotTypes)
    if (type == QLatin1String(item.Type)) return true;
  return false;
}

// Success needs both conditions: the path was made or already existed, and it is a folder.
bool MakeFolder(const QString& folder) {
  return QDir().mkpath(folder) && QFileInfo(folder).isDir();
}

}  // namespace

Session::Session()
    : logger_(std::make_unique<TFFLogger>()), component_(std::make_unique<TZIvavuZOV>()) {
  // Each library log message becomes one line. Thread 3, level 2 and the text "open" give "#3.2:
  // open".
  logger_->OnLog = [this](void*, unsigned threadId, TLogLevel level, const std::string& msg) {
    emit logLine(QStringLiteral("#%1.%2: %3")
                     .arg(threadId)
                     .arg(static_cast<int>(level))
                     .arg(QString::fromStdString(msg)));
  };
}

Session::~Session() { Shutdown(); }

bool Session::Load(QString* error) {
  // A settings file that cannot be read is said, and left alone: the run uses the defaults.
  const QString problem = SettingsProblem();
  // The folder is loaded even when the file cannot be read, so an output folder can still be in
  // use.
  bool folder = LoadOutputFolder(error);
  if (!problem.isEmpty()) {
    // When both steps fail, the file problem comes first and the folder error follows after a
    // blank line. Otherwise only the file problem is reported.
    if (error) *error = folder || error->isEmpty() ? problem : problem + "\n\n" + *error;
    // Load returns false whenever the file cannot be read, even if a folder was found, so the
    // caller shows the message.
    folder = false;
  }
  LoadSnapshotSettings();
  skin_ = ReadSetting(kSkinSection, kSkinKey);
  LoadRunChoices();
  openFolder_ = ReadSetting(kOpenDialogSection, kOpenFolderKey);
  // The stored base64 text is decoded back to Qt's geometry bytes; an unset key decodes to empty.
  windowGeometry_ = QByteArray::fromBase64(ReadSetting(kWindowSection, kGeometryKey).toLatin1());
  return folder;
}

void Session::SetOpenFolder(const QString& folder) {
  // Skipping an unchanged folder avoids a settings write each time a dialog opens in the same
  // place.
  if (folder == openFolder_) return;
  openFolder_ = folder;
  WriteSetting(kOpenDialogSection, kOpenFolderKey, folder);
}

void Session::SetWindowGeometry(const QByteArray& geometry) {
  windowGeometry_ = geometry;
  WriteSetting(kWindowSection, kGeometryKey, QString::fromLatin1(geometry.toBase64()));
}

void Session::UseOutputFolder(const QString& folder) {
  // The signal is emitted even when the folder is unchanged or empty.
  outputFolder_ = folder;
  emit outputFolderChanged(folder);
}

bool Session::LoadOutputFolder(QString* error) {
  const QString fallback = DefaultOutputFolder();
  const auto useFallback = [this, &fallback, error] {
    // errno is read right after mkpath fails, before anything else can change it. On failure the
    // output folder becomes empty and *error names the folder and the reason.
    if (!QFileInfo(fallback).isDir() && !QDir().mkpath(fallback)) {
      const int code = errno;
      UseOutputFolder(QString());
      if (error)
        *error =
            QStringLiteral("%1: %2").arg(fallback, QString::fromLocal8Bit(std::strerror(code)));
      return false;
    }
    WriteSetting(kSection, kKey, fallback);
    UseOutputFolder(fallback);
    return true;
  };
  // With no settings file, the default folder is used and written, which creates the file.
  if (!SettingsFileExists()) return useFallback();
  const QString stored = ReadSetting(kSection, kKey);
  if (!stored.isEmpty()) {
    // A stored folder that cannot be made (a missing disk, a file in the way, a relative path)
    // falls back to the default folder, which is then stored.
    if (QDir::isAbsolutePath(stored) && (QFileInfo(stored).isDir() || QDir().mkpath(stored)) &&
        QFileInfo(stored).isDir()) {
      UseOutputFolder(QDir::cleanPath(stored));
      return true;
    }
    return useFallback();
  }
  // When the key is unset, the default folder is made one level deep here. If that fails,
  // useFallback retries with mkpath and reports any error.
  if (!QFileInfo(fallback).isDir() && !QDir().mkdir(fallback)) return useFallback();
  WriteSetting(kSection, kKey, fallback);
  UseOutputFolder(fallback);
  return true;
}

void Session::SetOutputFolder(const QString& folder) {
  UseOutputFolder(folder);
  // SaveOutputFolder writes only an existing folder, so a folder not yet on disk is used for this
  // run but not stored.
  SaveOutputFolder();
}

void Session::SaveOutputFolder() {
  if (!outputFolder_.isEmpty() && QFileInfo(outputFolder_).isDir())
    WriteSetting(kSection, kKey, outputFolder_);
}

void Session::SetSkin(const QString& code) {
  skin_ = code;
  WriteSetting(kSkinSection, kSkinKey, code);
  emit skinChanged(code);
}

void Session::LoadSnapshotSettings() {
  snapshotFolder_ = ReadSetting(kSnapshotSection, kSnapshotFolderKey);
  const QString stored = ReadSetting(kSnapshotSection, kSnapshotTypeKey);
  if (IsSnapshotType(stored)) {
    snapshotType_ = stored;
    return;
  }
  // An unknown or unset type becomes the first entry of kSnapshotTypes and is written back at
  // once.
  snapshotType_ = QString::fromLatin1(kSnapshotTypes[0].Type);
  WriteSetting(kSnapshotSection, kSnapshotTypeKey, snapshotType_);
}

void Session::SetSnapshotType(const QString& type) {
  if (!IsSnapshotType(type)) return;
  snapshotType_ = type;
  WriteSetting(kSnapshotSection, kSnapshotTypeKey, type);
}

QString Session::SnapshotFolder(QString* error) {
  const QString folder = snapshotFolder_.isEmpty() ? DefaultSnapshotFolder() : snapshotFolder_;
  // The folder is made on every call, so one deleted after start is recreated.
  if (!MakeFolder(folder)) {
    if (error) *error = QStringLiteral("无法创建快照目录：") + folder;
    return {};
  }
  // Only a default folder that was actually made gets stored. A failed attempt leaves the key
  // unset, so the next call tries again.
  if (snapshotFolder_.isEmpty()) {
    snapshotFolder_ = folder;
    WriteSetting(kSnapshotSection, kSnapshotFolderKey, folder);
  }
  return folder;
}

void Session::SetSnapshotFolder(const QString& folder) {
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
  snapshotFolder_ = folder;
  WriteSetting(kSnapshotSection, kSnapshotFolderKey, folder);
}

void Session::LoadRunChoices() {
  // ok is reused for both keys, and each value is checked on its own. A bad Files value keeps the
  // files count while a valid CpuUse still applies.
  bool ok = false;
  const int files = ReadSetting(kRunSection, kFilesKey).toInt(&ok);
  if (ok && files >= 1 && files <= kMostSimultaneousFiles) simultaneousFiles_ = files;
  const int cpu = ReadSetting(kRunSection, kCpuUseKey).toInt(&ok);
  if (ok && cpu >= 0 && cpu < kCpuUseItems) cpuUse_ = cpu;
}

void Session::SetRunChoices(int simultaneousFiles, int cpuUse) {
  // This is all-or-nothing: one value out of range leaves both choices and the file unchanged.
  if (simultaneousFiles < 1 || simultaneousFiles > kMostSimultaneousFiles || cpuUse < 0 ||
      cpuUse >= kCpuUseItems)
    return;
  simultaneousFiles_ = simultaneousFiles;
  cpuUse_ = cpuUse;
  WriteSetting(kRunSection, kFilesKey, QString::number(simultaneousFiles));
  WriteSetting(kRunSection, kCpuUseKey, QString::number(cpuUse));
}

void Session::AddCloseStep(std::function<void()> step) { closeSteps_.push_back(std::move(step)); }

void Session::AddCloseCheck(std::function<bool()> check) {
  closeChecks_.push_back(std::move(check));
}

bool Session::MayClose() const {
  // Checks run in the order they were added and stop at the first false, so later checks are not
  // asked.
  for (const auto& check : closeChecks_)
    if (!check()) return false;
  return true;
}

void Session::Shutdown() {
  // This guard keeps an explicit call and the destructor's call from running the steps twice.
  if (shutDown_) return;
  shutDown_ = true;
  // Close steps run first, while the component is still attached and running.
  for (auto& step : closeSteps_) step();
  // Handlers are detached before Stop(true), so nothing the stop reports reaches them.
  component_->DetachHandlers();
  component_->Stop(true);
  // The log handler is cleared last, so lines logged during Stop still become logLine signals.
  // After this the logger emits nothing through the Session.
  logger_->OnLog = nullptr;
}

}  // namespace app
