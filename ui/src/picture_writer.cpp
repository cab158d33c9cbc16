/*
 * Saves a QImage as GIF, JPEG, PNG or BMP. WritePicture rejects a null image, sends "GIF" to
 * WriteGif and every other type to QImageWriter, with any unknown type written as BMP. WriteGif
 * turns the picture into at most 256 colours with giflib and writes one frame. On any failure the
 * message goes into *error when error is not null, and the output file is removed.
 */
#include "ui/picture_writer.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <QFile>
#include <QImageWriter>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace ui {
namespace {

bool WriteGif(const QImage& source, const QString& file, QString* error) {
  // RGB888 stores each pixel as red, green, blue bytes, which the loop below splits into three
  // planes.
  const QImage image = source.convertToFormat(QImage::Format_RGB888);
  const int width = image.width(), height = image.height();
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<GifByteType> red(count), green(count), blue(count), indexes(count);
  for (int y = 0; y < height; ++y) {
    const uchar* line = image.constScanLine(y);
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      red[i] = line[3 * x];
      green[i] = line[3 * x + 1];
      blue[i] = line[3 * x + 2];
    }
  }
  // colours goes in as the largest palette size and quantizing may lower it; the map below still
  // has 256 entries.
  int colours = 256;
  std::vector<GifColorType> palette(256);
  if (GifQuantizeBuffer(width, height, &colours, red.data(), green.data(), blue.data(),
                        indexes.data(), palette.data()) == GIF_ERROR) {
    if (error) *error = QStringLiteral("无法生成GIF调色板");
    return false;
  }
  // The unique_ptr frees the colour map on every return path.
  auto map = std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)>(
      GifMakeMapObject(256, palette.data()), GifFreeMapObject);
  int code = 0;
  // Created like the other picture files (0666 less the umask), not the library's owner-only mode.
  const int fd =
      ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  // On success giflib takes the descriptor and closes it in EGifCloseFile; only the failure path
  // closes it here.
  GifFileType* gif = EGifOpenFileHandle(fd, &code);
  if (!gif) {
    ::close(fd);
    if (error) *error = QString::fromUtf8(GifErrorString(code));
    return false;
  }
  // Each step runs only if the previous one succeeded; a failure takes its code from the GIF
  // handle.
  bool ok = map && EGifPutScreenDesc(gif, width, height, 8, 0, map.get()) != GIF_ERROR &&
            EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) != GIF_ERROR;
  for (int y = 0; ok && y < height; ++y)
    ok = EGifPutLine(gif, indexes.data() + static_cast<size_t>(y) * width, width) != GIF_ERROR;
  if (!ok) code = gif->Error;
  int closeCode = 0;
  // The file is always closed, but a close error replaces the code only when everything before it
  // succeeded, so the first error is the one reported.
  if (EGifCloseFile(gif, &closeCode) == GIF_ERROR && ok) {
    ok = false;
    code = closeCode;
  }
  if (!ok && error) *error = QString::fromUtf8(GifErrorString(code));
  return ok;
}

}  // namespace

bool WritePicture(const QImage& image, const QString& file, const QString& type, QString* error) {
  if (image.isNull()) {
    if (error) *error = QStringLiteral("没有可以保存的画面");
    return false;
  }
  bool ok = false;
  if (type == QLatin1String("GIF")) {
    ok = WriteGif(image, file, error);
  } else {
    // "JPG" maps to jpeg and "PNG" to png; any other type, including lowercase names, is saved as
    // BMP.
    const QByteArray format = type == QLatin1String("JPG")   ? QByteArray("jpeg")
                              : type == QLatin1String("PNG") ? QByteArray("png")
                                                             : QByteArray("bmp");
    QImageWriter writer(file, format);
    ok = writer.write(image);
    if (!ok && error) *error = writer.errorString();
  }
  // A file left by a failed write is removed; a null image returns earlier and never touches the
  // file.
  if (!ok) QFile::remove(file);
  return ok;
}

}  // namespace ui
