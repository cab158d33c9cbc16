/*
 * Runs the update check in a dialog on top of UpdateFetch. Each show resets the display: check
 * enabled, download disabled, progress at 0. Each hide drops any fetch in flight. "检测升级" starts
 * the fetch, and its Finished signal lands in OnFetched. That handler either shows the failure
 * reason or compares the description's version with the program's. Only a newer version enables
 * "开始下载" and stores the link it opens.
 */
#include "app/help/update_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/help/product.h"
#include "app/help/url_opener.h"
#include "app/look/skins.h"

namespace app {
namespace {

// The failure text is used both as the status line and as the first line of the message box.
const QString kFailed = QStringLiteral("连接失败!可能网络忙或没连接到网络...");

QLabel* Caption(QWidget* parent, const QString& name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setAccessibleName(text);
  label->setWordWrap(true);
  return label;
}

QPushButton* Button(QWidget* parent, const QString& name, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setAccessibleName(text);
  return button;
}

}  // namespace

TForm6::TForm6(ui::DialogService& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), address_(UpdateDescriptionAddress()) {
  setObjectName(QStringLiteral("updateWindow"));
  setWindowTitle(QStringLiteral("网上升级"));
  setAccessibleName(windowTitle());

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Caption(this, QStringLiteral("stepsTitle"), QStringLiteral("软件更新步骤:")));
  layout->addWidget(
      Caption(this, QStringLiteral("step1Label"),
              QStringLiteral("1.请确认您已经连接到网上,如果您设置了防火墙,必须允许程序通过.")));
  layout->addWidget(Caption(this, QStringLiteral("step2Label"),
                            QStringLiteral("2.检测软件是否有新版本,如果有点击下载按钮.")));
  layout->addWidget(
      Caption(this, QStringLiteral("step3Label"),
              QStringLiteral("3.软件更新可能需要30秒--几分钟,这期间请您耐心等待...")));
  statusLabel_ = Caption(this, QStringLiteral("statusLabel"), QStringLiteral("状态信息:"));
  layout->addWidget(statusLabel_);

  messageBox_ = new QPlainTextEdit(this);
  messageBox_->setObjectName(QStringLiteral("messageBox"));
  messageBox_->setAccessibleName(QStringLiteral("信息"));
  messageBox_->setReadOnly(true);
  messageBox_->setMinimumHeight(150);
  layout->addWidget(messageBox_);

  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("updateProgress"));
  progress_->setAccessibleName(QStringLiteral("进度"));
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(true);
  progress_->setFormat(QStringLiteral("%p%"));
  layout->addWidget(progress_);

  checkButton_ = Button(this, QStringLiteral("checkButton"), QStringLiteral("检测升级"));
  downloadButton_ = Button(this, QStringLiteral("downloadButton"), QStringLiteral("开始下载"));
  backButton_ = Button(this, QStringLiteral("backButton"), QStringLiteral("返回"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(checkButton_);
  buttons->addWidget(downloadButton_);
  buttons->addWidget(backButton_);
  layout->addLayout(buttons);
  setMinimumWidth(460);

  connect(checkButton_, &QPushButton::clicked, this, &TForm6::OnCheck);
  connect(downloadButton_, &QPushButton::clicked, this, &TForm6::OnDownload);
  connect(backButton_, &QPushButton::clicked, this, &QDialog::reject);
  // fetch_ is a member, so this connection lives and dies with the window.
  connect(&fetch_, &UpdateFetch::Finished, this, &TForm6::OnFetched);
}

void TForm6::showEvent(QShowEvent* event) {
  ApplyOwnersSkin(this);
  messageBox_->clear();
  statusLabel_->setText(QStringLiteral("状态信息:"));
  // The stored download link survives hiding, but the button starts disabled on every show until a
  // new check finds a newer version.
  downloadButton_->setEnabled(false);
  checkButton_->setEnabled(true);
  progress_->setValue(0);
  QDialog::showEvent(event);
}

// A check still in flight is dropped with the window.
void TForm6::hideEvent(QHideEvent* event) {
  // Abort emits no Finished, so OnFetched will not run to re-enable the button; it is re-enabled
  // here instead.
  fetch_.Abort();
  checkButton_->setEnabled(true);
  QDialog::hideEvent(event);
}

void TForm6::SetMessage(const QStringList& lines) {
  messageBox_->clear();
  for (const QString& line : lines) messageBox_->appendPlainText(line);
}

void TForm6::OnCheck() {
  // A second click while a fetch runs is ignored; calling Start again would silently drop the
  // running fetch.
  if (fetch_.Running()) return;
  progress_->setValue(0);
  statusLabel_->setText(QStringLiteral("正在连接软件网站...."));
  SetMessage({QStringLiteral("正在连接软件网站,请您耐心等待....")});
  // Progress marks the stages: 20 once the request is sent, 50 when a valid description arrives,
  // and 100 when the comparison is done. A failure leaves it at 20.
  progress_->setValue(20);
  checkButton_->setEnabled(false);
  // An address that is not http or https also comes back through OnFetched, queued, as a failure.
  fetch_.Start(address_);
}

void TForm6::OnFetched(const UpdateResult& result) {
  // The check button is re-enabled whatever the outcome, so the user can try again.
  checkButton_->setEnabled(true);
  if (!result.Ok) {
    statusLabel_->setText(kFailed);
    SetMessage({kFailed, QStringLiteral("原因:") + result.Error});
    return;
  }
  progress_->setValue(50);
  statusLabel_->setText(QStringLiteral("正在检测新版本的程序...."));
  const UpdateDescription& d = result.Description;
  // The description was checked: "new" is a version number.
  if (CompareVersions(d.New, QString::fromLatin1(kOwnVersion)).value_or(0) > 0) {
    statusLabel_->setText(QStringLiteral("发现新版本程序,您可以升级下载新版本。"));
    SetMessage({QStringLiteral("发现新版本程序...."), QStringLiteral("软件名称:青梭VODerave"),
                QStringLiteral("最新版本:") + d.New, QStringLiteral("更新日期:") + d.Date,
                QStringLiteral("软件大小:") + d.Size, QStringLiteral("下载链接:") + d.Links1,
                QString()});
    downloadButton_->setEnabled(true);
    // The download link is set only here, when a newer version is found.
    downloadAddress_ = d.Links1;
    progress_->setValue(100);
    messageBox_->appendPlainText(QStringLiteral(
        "检测完成,您可以点击<开始下载>按钮打开下载最新升级版本。推荐您使用（网际快车）软件下载。"));
    return;
  }
  const QString latest = QStringLiteral("没有检测到新版本,现在使用的为最新版本!");
  statusLabel_->setText(latest);
  SetMessage({latest});
  progress_->setValue(100);
}

void TForm6::OnDownload() {
  messageBox_->clear();
  const QUrl link(downloadAddress_);
  // The link is checked again before opening, and one that is not http or https is ignored
  // silently. Whether the desktop managed to open it is not reported.
  if (IsWebLink(link)) OpenExternal(link);
}

}  // namespace app
