/*
 * Names, converts and writes preview snapshots. NextSnapshotName numbers files base_1, base_2 … in
 * the folder until one is free. BitmapToImage turns a player frame into an owning QImage, and
 * SaveSnapshot combines both to write the picture through the shared picture writer.
 */
#include "app/preview/snapshots.h"

#include <QDir>
#include <QFileInfo>

#include "media/rgb_picture.h"
#include "ui/picture_writer.h"

namespace app {

QString DefaultSnapshotFolder() {
  return QDir::homePath() + QStringLiteral("/Video_Directory/快照");
}

// "PNG" gives ".png".
QString SnapshotExtension(const QString& type) { return "." + type.toLower(); }

QString NextSnapshotName(const QString& folder, const QString& base, const QString& type) {
  const QString extension = SnapshotExtension(type);
  for (int n = 1;; ++n) {
    // Traced: with clip_1.png already present, the source "clip.mp4" and type PNG get clip_2.png.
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

SnapshotResult SaveSnapshot(const QImage& picture, const QString& sourceFile, const QString& folder,
                            const QString& type) {
  SnapshotResult result;
  if (picture.isNull() || picture.width() <= 0) return result;
  QString error;
  // Only the last suffix is dropped: "a.b.mp4" gives the base "a.b".
  const QString base = QFileInfo(sourceFile).completeBaseName();
  result.File = NextSnapshotName(folder, base, type);
  if (!ui::WritePicture(picture, result.File, type, &error)) {
    // The file name is kept in the result even on failure, for the message.
    result.Error = QStringLiteral("无法保存快照 %1：%2").arg(result.File, error);
    return result;
  }
  result.Saved = true;
  return result;
}

}  // namespace app
