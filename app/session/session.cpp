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

QString DefaultOutputFolder() { return QDir::homePath() + QStringLiteral("/Video_Directory"); }

}  // namespace

Session::Session()
    : logger_(std::make_unique<TFFLogger>()), component_(std::make_unique<TZIvavuZOV>()) {
  logger_->OnLog = [this](void*, unsigned threadId, TLogLevel level, const std::string& msg) {
    emit logLine(QStringLiteral("#%1.%2: %3")
                     .arg(threadId)
                     .arg(static_cast<int>(level))
                     .arg(QString::fromStdString(msg)));
  };
}

Session::~Session() { Shutdown(); }

bool Session::Load(QString* error) {
  const bool folder = LoadOutputFolder(error);
  ResolveSnapshotType();
  return folder;
}

void Session::UseOutputFolder(const QString& folder) {
  outputFolder_ = folder;
  emit outputFolderChanged(folder);
}

bool Session::LoadOutputFolder(QString* error) {
  const QString fallback = DefaultOutputFolder();
  const auto useFallback = [this, &fallback, error] {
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
  if (!QFileInfo(fallback).isDir() && !QDir().mkdir(fallback)) return useFallback();
  WriteSetting(kSection, kKey, fallback);
  UseOutputFolder(fallback);
  return true;
}

void Session::SetOutputFolder(const QString& folder) {
  UseOutputFolder(folder);
  SaveOutputFolder();
}

void Session::SaveOutputFolder() {
  if (!outputFolder_.isEmpty() && QFileInfo(outputFolder_).isDir())
    WriteSetting(kSection, kKey, outputFolder_);
}

void Session::AddCloseStep(std::function<void()> step) { closeSteps_.push_back(std::move(step)); }

void Session::AddCloseCheck(std::function<bool()> check) {
  closeChecks_.push_back(std::move(check));
}

bool Session::MayClose() const {
  for (const auto& check : closeChecks_)
    if (!check()) return false;
  return true;
}

void Session::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  for (auto& step : closeSteps_) step();
  component_->OnCustomHook = nullptr;
  component_->OnPreviewBitmap = nullptr;
  component_->OnProgress = nullptr;
  component_->OnTerminate = nullptr;
  component_->Stop(true);
  logger_->OnLog = nullptr;
}

}  // namespace app
