/*
 * Tests how snapshot pictures are written. SaveSnapshot names each file after the source's base
 * name with a counter kept per type. The session keeps the snapshot type and folder, with
 * fallbacks and validation. The file also covers converting a padded BGR TBitmap to a QImage, and
 * the file mode WritePicture gives every type. The fixture points settings at a temporary file and
 * stores a shots folder as the snapshot folder; TearDown clears the settings file again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include "app/preview/snapshots.h"
#include "app/session/session.h"
#include "app/session/settings.h"
#include "media/rgb_picture.h"
#include "test_support.h"
#include "ui/picture_writer.h"

namespace {

// A settings file and a snapshot folder of the test's own.
class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::SetSettingsFile(QString::fromStdString(dir_.File("system.ini")));
    folder_ = QString::fromStdString(dir_.File("shots"));
    app::WriteSetting("SnapShot", "Dir", folder_);
  }
  void TearDown() override { app::SetSettingsFile({}); }

  // The top-left quarter is yellow and the rest blue. Reading back (10,10) and (300,200) therefore
  // checks both the colours and where they are.
  static QImage Picture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor(20, 120, 220));
    p.fillRect(0, 0, width / 2, height / 2, Qt::yellow);
    return image;
  }

  TempDir dir_;
  QString folder_;
};

TEST_F(SnapshotTest, CapturesAreNumberedPerTypeAndReadable) {
  ASSERT_TRUE(QDir().mkpath(folder_));
  const QImage picture = Picture(320, 240);
  const QString source = "/videos/movie.avi";
  struct Step {
    const char* Type;
    const char* Name;
    const char* Format;  // as QImageReader names it
  };
  // Numbering is per type: after movie_1.bmp and movie_2.bmp, the first PNG is still movie_1.png.
  // The JPG type writes a .jpg file, which QImageReader reports as "jpeg".
  const Step steps[] = {{"BMP", "movie_1.bmp", "bmp"},
                        {"BMP", "movie_2.bmp", "bmp"},
                        {"PNG", "movie_1.png", "png"},
                        {"GIF", "movie_1.gif", "gif"},
                        {"JPG", "movie_1.jpg", "jpeg"}};
  for (const auto& step : steps) {
    // The source path does not need to exist; the file name is built from its base name, movie.
    const app::SnapshotResult result = app::SaveSnapshot(picture, source, folder_, step.Type);
    ASSERT_TRUE(result.Saved) << step.Type << " " << result.Error.toStdString();
    EXPECT_EQ(result.File, folder_ + "/" + step.Name);
    QImageReader reader(result.File);
    EXPECT_EQ(reader.format(), step.Format) << step.Name;
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull()) << step.Name;
    EXPECT_EQ(back.size(), picture.size());
    // Colours survive (the GIF through its palette, the JPEG within its loss).
    const QColor corner = back.pixelColor(10, 10), body = back.pixelColor(300, 200);
    // Only the yellow corner's red and the body's blue are compared, each within 16 of the written
    // value.
    EXPECT_NEAR(corner.red(), 255, 16) << step.Name;
    EXPECT_NEAR(body.blue(), 220, 16) << step.Name;
  }
  // The header is read directly, so the .gif file is proven to hold GIF data and not just carry
  // the extension.
  QFile gif(folder_ + "/movie_1.gif");
  ASSERT_TRUE(gif.open(QIODevice::ReadOnly));
  EXPECT_TRUE(gif.read(6).startsWith("GIF8"));
}

// A null image is not an error: Saved is false, Error stays empty, and no numbered file appears.
TEST_F(SnapshotTest, EmptyPictureWritesNothing) {
  const app::SnapshotResult result = app::SaveSnapshot(QImage(), "/x/clip.mkv", folder_, "BMP");
  EXPECT_FALSE(result.Saved);
  EXPECT_TRUE(result.Error.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(folder_ + "/clip_1.bmp"));
}

// The session's snapshot folder and type: a stored type that is none of the menu's becomes BMP
// (written back), a missing folder is made, nothing stored gives ~/Video_Directory/快照 (stored),
// a folder that cannot be made is reported; choices are kept only when valid.
TEST_F(SnapshotTest, TheSessionKeepsTheFolderAndTypeWithTheirFallbacks) {
  // HOME is redirected to the temporary folder so the default snapshot folder is created there. It
  // is restored before the last case.
  const QString home = qEnvironmentVariable("HOME");
  qputenv("HOME", QFile::encodeName(QString::fromStdString(dir_.Path())));
  app::WriteSetting("OutPath", "OutPath", QString::fromStdString(dir_.File("out")));
  // TIFF is not one of the menu's types, so Load replaces it with BMP and writes BMP back to the
  // settings.
  app::WriteSetting("SnapShot", "Picture", "TIFF");
  {
    app::Session session;
    session.Load(nullptr);
    EXPECT_EQ(session.SnapshotType(), "BMP");
    EXPECT_EQ(app::ReadSetting("SnapShot", "Picture"), "BMP");
    EXPECT_EQ(session.SnapshotFolder(), folder_);
    EXPECT_TRUE(QFileInfo(folder_).isDir());
    // Invalid choices are ignored: the TIFF type and a folder that does not exist both leave the
    // previous values. The valid GIF is stored at once.
    session.SetSnapshotType("TIFF");
    session.SetSnapshotFolder(QString::fromStdString(dir_.File("missing")));
    EXPECT_EQ(session.SnapshotType(), "BMP");
    EXPECT_EQ(session.SnapshotFolder(), folder_);
    session.SetSnapshotType("GIF");
    EXPECT_EQ(app::ReadSetting("SnapShot", "Picture"), "GIF");
  }
  // With Dir empty, the next Load falls back to Video_Directory/快照 under HOME, creates it and
  // stores it.
  app::WriteSetting("SnapShot", "Dir", "");
  {
    app::Session session;
    session.Load(nullptr);
    EXPECT_EQ(session.SnapshotType(), "GIF");
    const QString fallback = QString::fromStdString(dir_.Path()) + "/Video_Directory/快照";
    EXPECT_EQ(session.SnapshotFolder(), fallback);
    EXPECT_TRUE(QFileInfo(fallback).isDir());
    EXPECT_EQ(app::ReadSetting("SnapShot", "Dir"), fallback);
  }
  qputenv("HOME", QFile::encodeName(home));
  // A path under /proc cannot be created, so SnapshotFolder returns an empty string and its error
  // text names the path.
  app::WriteSetting("SnapShot", "Dir", "/proc/no-such-place/shots");
  app::Session session;
  session.Load(nullptr);
  QString error;
  EXPECT_TRUE(session.SnapshotFolder(&error).isEmpty());
  EXPECT_TRUE(error.contains("/proc/no-such-place/shots")) << error.toStdString();
}

// Each row of 3 pixels is 9 bytes, padded to 12. The conversion must step by the padded row length
// and swap BGR to RGB: pixel (2,1), written as B10 G20 R200, reads back as QColor(200,20,10). A
// default TBitmap gives a null image.
TEST(BitmapToImageTest, KeepsBgrOrderAndPadding) {
  TBitmap bitmap;
  ASSERT_TRUE(bitmap.SetSize(3, 2));  // rows padded from 9 to 12 bytes
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      uint8_t* p = bitmap.ScanLine(y) + 3 * x;
      p[0] = 10;   // blue
      p[1] = 20;   // green
      p[2] = 200;  // red
    }
  const QImage image = app::BitmapToImage(bitmap);
  ASSERT_EQ(image.size(), QSize(3, 2));
  EXPECT_EQ(image.pixelColor(2, 1), QColor(200, 20, 10));
  EXPECT_TRUE(app::BitmapToImage(TBitmap()).isNull());
}

// Every picture type is created with the same mode: 0666 less the umask (GIF included).
TEST(SnapshotFiles, EveryTypeGetsTheUmasksMode) {
  TempDir dir;
  QImage image(16, 8, QImage::Format_RGB888);
  image.fill(Qt::darkCyan);
  // A umask of 022 turns 0666 into 0644, the mode expected for every type.
  const mode_t old = ::umask(022);
  for (const char* type : {"BMP", "JPG", "GIF", "PNG"}) {
    const QString file = QString::fromStdString(dir.File(std::string("p.") + type));
    // The type string doubles as the file's upper-case extension, for example p.GIF.
    ASSERT_TRUE(ui::WritePicture(image, file, type, nullptr)) << type;
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u) << type;
  }
  ::umask(old);
}

}  // namespace
