#include "ui/dialog_service.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>

namespace ui {

QString WidgetDialogService::ChooseFile(QWidget* parent, const QString& caption,
                                        const QString& filter) {
  QString first = filter.section(QStringLiteral(";;"), 0, 0);
  return QFileDialog::getOpenFileName(parent, caption, QString(), filter, &first);
}

QStringList WidgetDialogService::ChooseFiles(QWidget* parent, const QString& caption,
                                             const QString& filter) {
  QString first = filter.section(QStringLiteral(";;"), 0, 0);
  return QFileDialog::getOpenFileNames(parent, caption, QString(), filter, &first);
}

QString WidgetDialogService::ChooseFolder(QWidget* parent, const QString& caption,
                                          const QString& start) {
  return QFileDialog::getExistingDirectory(parent, caption, start);
}

void WidgetDialogService::Inform(QWidget* parent, const QString& caption, const QString& text,
                                 MessageIcon icon) {
  QMessageBox box(parent);
  box.setWindowTitle(caption);
  box.setText(text);
  switch (icon) {
    case MessageIcon::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case MessageIcon::Warning:
      box.setIcon(QMessageBox::Warning);
      break;
    case MessageIcon::Error:
      box.setIcon(QMessageBox::Critical);
      break;
    case MessageIcon::Question:
      box.setIcon(QMessageBox::Question);
      break;
  }
  box.exec();
}

bool WidgetDialogService::Confirm(QWidget* parent, const QString& caption, const QString& text) {
  return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

bool WidgetDialogService::Countdown(QWidget* parent, const QString& caption, const QString& text,
                                    int seconds) {
  QProgressDialog dialog(parent);
  dialog.setWindowTitle(caption);
  dialog.setCancelButtonText(QStringLiteral("取消"));
  dialog.setRange(0, seconds);
  dialog.setMinimumDuration(0);
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
  int left = seconds;
  dialog.setLabelText(text.arg(left));
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &dialog, [&] {
    --left;
    dialog.setLabelText(text.arg(left));
    dialog.setValue(seconds - left);
    if (left <= 0) dialog.accept();
  });
  tick.start(1000);
  return dialog.exec() == QDialog::Accepted && left <= 0;
}

int WidgetDialogService::ShowModal(QDialog* dialog) { return dialog->exec(); }

}  // namespace ui
