#include "app/preview/snapshots.h"

#include <QDir>
#include <QFileInfo>

#include "app/session/settings.h"
#include "media/rgb_picture.h"
#include "ui/picture_writer.h"

namespace app {
namespace {

const QString kSection = QStringLiteral("SnapShot");

bool MakeFolder(const QString& folder) {
  return QDir().mkpath(folder) && QFileInfo(folder).isDir();
}

}  // namespace

QString DefaultSnapshotFolder() {
  return QDir::homePath() + QStringLiteral("/Video_Directory/快照");
}

QString ResolveSnapshotFolder(QString* error) {
  const QString stored = SettingsFileExists() ? ReadSetting(kSection, "Dir") : QString();
  const QString folder = stored.isEmpty() ? DefaultSnapshotFolder() : stored;
  if (!MakeFolder(folder)) {
    if (error) *error = QStringLiteral("无法创建快照目录：") + folder;
    return {};
  }
  if (stored.isEmpty()) WriteSetting(kSection, "Dir", folder);
  return folder;
}

QString ResolveSnapshotType() {
  const QString stored = SettingsFileExists() ? ReadSetting(kSection, "Picture") : QString();
  for (const SnapshotTypeItem& item : kSnapshotTypes)
    if (stored == QLatin1String(item.Type)) return stored;
  const QString fallback = QString::fromLatin1(kSnapshotTypes[0].Type);
  WriteSetting(kSection, "Picture", fallback);
  return fallback;
}

QString SnapshotExtension(const QString& type) { return "." + type.toLower(); }

QString NextSnapshotName(const QString& folder, const QString& base, const QString& type) {
  const QString extension = SnapshotExtension(type);
  for (int n = 1;; ++n) {
    const QString name = folder + "/" + base + "_" + QString::number(n) + extension;
    if (!QFileInfo::exists(name)) return name;
  }
}

QImage BitmapToImage(const TBitmap& bitmap) {
  if (bitmap.Empty()) return {};
  return QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.BytesPerLine(),
                QImage::Format_BGR888)
      .copy();
}

SnapshotResult SaveSnapshot(const QImage& picture, const QString& sourceFile) {
  SnapshotResult result;
  QString error;
  const QString folder = ResolveSnapshotFolder(&error);
  const QString type = ResolveSnapshotType();
  if (picture.isNull() || picture.width() <= 0) return result;
  if (folder.isEmpty()) {
    result.Error = error;
    return result;
  }
  const QString base = QFileInfo(sourceFile).completeBaseName();
  result.File = NextSnapshotName(folder, base, type);
  if (!ui::WritePicture(picture, result.File, type, &error)) {
    result.Error = QStringLiteral("无法保存快照 %1：%2").arg(result.File, error);
    return result;
  }
  result.Saved = true;
  return result;
}

}  // namespace app
