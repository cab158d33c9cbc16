#pragma once
// The media information window "视频信息提示" of one source file: file, video and audio groups
// filled from the MediaInfo the main window gathered, on every show.
#include <QDialog>
#include <array>

#include "app/preview/media_info.h"

class QLabel;

namespace ui {
class DialogService;
}

namespace app {

class TForm9 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm9(ui::DialogService& dialogs, QWidget* parent = nullptr);

  // The values shown the next time the window opens.
  void SetInfo(const MediaInfo& info) { info_ = info; }
  const MediaInfo& Info() const { return info_; }
  // The label showing a caption's value ("文件名：" …), for tests and accessibility.
  QLabel* ValueLabel(const QString& caption) const;
  void Fill();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  ui::DialogService& dialogs_;
  MediaInfo info_;
  std::array<QLabel*, 15> values_{};
  std::array<QLabel*, 15> captions_{};
};

}  // namespace app
