#pragma once
// The update check "网上升级": fetches the update description from the address fixed at build
// time, shows what it found and offers its download link (opened only when it is http or https).
#include <QDialog>
#include <QUrl>

#include "app/help/update_check.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace ui {
class DialogService;
}

namespace app {

class TForm6 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm6(ui::DialogService& dialogs, QWidget* parent = nullptr);

  // The description's address (the build's, unless a test points it elsewhere).
  void SetUpdateAddress(const QUrl& address) { address_ = address; }
  UpdateFetch& Fetch() { return fetch_; }
  // The link "开始下载" opens; kept between showings until a check finds a newer version.
  QString DownloadAddress() const { return downloadAddress_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void OnCheck();
  void OnFetched(const UpdateResult& result);
  void OnDownload();
  void SetMessage(const QStringList& lines);

  ui::DialogService& dialogs_;
  QLabel* statusLabel_;
  QPlainTextEdit* messageBox_;
  QProgressBar* progress_;
  QPushButton* checkButton_;
  QPushButton* downloadButton_;
  QPushButton* backButton_;
  UpdateFetch fetch_;
  QUrl address_;
  QString downloadAddress_;
};

}  // namespace app
