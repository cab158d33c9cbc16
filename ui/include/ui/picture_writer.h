#pragma once
// Writes a still picture as BMP, JPEG, PNG (through Qt's image writers) or GIF (through giflib,
// which Qt lacks: the picture is reduced to a 256-colour palette). Used by the snapshots.
#include <QImage>
#include <QString>

namespace ui {

// type is "BMP", "JPG", "PNG" or "GIF". False with a user-facing reason in *error on failure;
// a failed write leaves no partial file behind.
bool WritePicture(const QImage& image, const QString& file, const QString& type,
                  QString* error = nullptr);

}  // namespace ui
