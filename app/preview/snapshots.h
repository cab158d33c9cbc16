#pragma once
// Snapshots of the preview: the picture types, the file naming base_N.ext and the capture itself.
// The folder and type in use are the session's.
#include <QImage>
#include <QString>

class TBitmap;

namespace app {

// The picture types of a snapshot, in the order of the "快照设置" menu; the first is the default.
struct SnapshotTypeItem {
  const char* Type;     // stored in "system.ini" and named in the menu's data
  const char* Caption;  // the menu entry
};
inline constexpr SnapshotTypeItem kSnapshotTypes[] = {
    {"BMP", "BMP图片"}, {"JPG", "JPG图片"}, {"GIF", "GIF图片"}, {"PNG", "PNG图片"}};

// The default snapshot folder: ~/Video_Directory/快照.
QString DefaultSnapshotFolder();
QString SnapshotExtension(const QString& type);
// The first folder/base_N.ext (N ≥ 1) that does not exist yet.
QString NextSnapshotName(const QString& folder, const QString& base, const QString& type);

// A copy of a 24-bit BGR bitmap as an image (null for an empty bitmap).
QImage BitmapToImage(const TBitmap& bitmap);

struct SnapshotResult {
  bool Saved = false;
  QString File;   // the picture written
  QString Error;  // user-facing reason when nothing could be written for a non-empty picture
};
// Saves a non-empty picture as folder/base_N.ext of the type (one of kSnapshotTypes), base being
// the source's file name without its extension. An empty picture writes nothing and is no error.
SnapshotResult SaveSnapshot(const QImage& picture, const QString& sourceFile, const QString& folder,
                            const QString& type);

}  // namespace app
