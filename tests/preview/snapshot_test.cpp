#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include "app/preview/snapshots.h"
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
  const QImage picture = Picture(320, 240);
  const QString source = "/videos/movie.avi";
  struct Step {
    const char* Type;
    const char* Name;
    const char* Format;  // as QImageReader names it
  };
  const Step steps[] = {{"BMP", "movie_1.bmp", "bmp"},
                        {"BMP", "movie_2.bmp", "bmp"},
                        {"PNG", "movie_1.png", "png"},
                        {"GIF", "movie_1.gif", "gif"},
                        {"JPG", "movie_1.jpg", "jpeg"}};
  for (const auto& step : steps) {
    app::WriteSetting("SnapShot", "Picture", step.Type);
    const app::SnapshotResult result = app::SaveSnapshot(picture, source);
    ASSERT_TRUE(result.Saved) << step.Type << " " << result.Error.toStdString();
    EXPECT_EQ(result.File, folder_ + "/" + step.Name);
    QImageReader reader(result.File);
    EXPECT_EQ(reader.format(), step.Format) << step.Name;
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull()) << step.Name;
    EXPECT_EQ(back.size(), picture.size());
    // Colours survive (the GIF through its palette, the JPEG within its loss).
    const QColor corner = back.pixelColor(10, 10), body = back.pixelColor(300, 200);
    EXPECT_NEAR(corner.red(), 255, 16) << step.Name;
    EXPECT_NEAR(body.blue(), 220, 16) << step.Name;
  }
  QFile gif(folder_ + "/movie_1.gif");
  ASSERT_TRUE(gif.open(QIODevice::ReadOnly));
  EXPECT_TRUE(gif.read(6).startsWith("GIF8"));
}

TEST_F(SnapshotTest, UnknownTypeFallsBackToBmpAndIsWrittenBack) {
  app::WriteSetting("SnapShot", "Picture", "TIFF");
  const app::SnapshotResult result = app::SaveSnapshot(Picture(64, 48), "/x/clip.mkv");
  ASSERT_TRUE(result.Saved);
  EXPECT_TRUE(result.File.endsWith("clip_1.bmp"));
  EXPECT_EQ(app::ReadSetting("SnapShot", "Picture"), "BMP");
}

TEST_F(SnapshotTest, EmptyPictureWritesNothingButStoresDefaults) {
  QFile::remove(app::SettingsFile());
  const QString home = qEnvironmentVariable("HOME");
  qputenv("HOME", QFile::encodeName(QString::fromStdString(dir_.Path())));
  const app::SnapshotResult result = app::SaveSnapshot(QImage(), "/x/clip.mkv");
  qputenv("HOME", QFile::encodeName(home));
  EXPECT_FALSE(result.Saved);
  EXPECT_TRUE(result.Error.isEmpty());
  EXPECT_EQ(app::ReadSetting("SnapShot", "Picture"), "BMP");
  EXPECT_EQ(app::ReadSetting("SnapShot", "Dir"),
            QString::fromStdString(dir_.Path()) + "/Video_Directory/快照");
}

TEST_F(SnapshotTest, FolderThatCannotBeMadeIsReported) {
  app::WriteSetting("SnapShot", "Dir", "/proc/no-such-place/shots");
  const app::SnapshotResult result = app::SaveSnapshot(Picture(32, 32), "/x/a.avi");
  EXPECT_FALSE(result.Saved);
  EXPECT_TRUE(result.Error.contains("/proc/no-such-place/shots")) << result.Error.toStdString();
}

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
  const mode_t old = ::umask(022);
  for (const char* type : {"BMP", "JPG", "GIF", "PNG"}) {
    const QString file = QString::fromStdString(dir.File(std::string("p.") + type));
    ASSERT_TRUE(ui::WritePicture(image, file, type, nullptr)) << type;
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u) << type;
  }
  ::umask(old);
}

}  // namespace
