#pragma once
// Snapshots of the preview: the folder and picture type kept in "system.ini" (section
// "SnapShot", keys "Dir" and "Picture") with their fallbacks, the file naming base_N.ext, and
// the capture itself.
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
// The folder to use: the stored one (created when missing), or the default, created and
// written when nothing usable is stored. Empty with *error when no folder can be made.
QString ResolveSnapshotFolder(QString* error = nullptr);
// One of kSnapshotTypes; anything else stored is replaced by the first (written back).
QString ResolveSnapshotType();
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
// Resolves folder and type (even for an empty picture, so the defaults get written), then saves
// a non-empty picture as base_N.ext, base being the source's file name without its extension.
SnapshotResult SaveSnapshot(const QImage& picture, const QString& sourceFile);

}  // namespace app
