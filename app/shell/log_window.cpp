#include "app/shell/log_window.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include "app/look/skins.h"

namespace app {

TLogWindow::TLogWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("logWindow"));
  setWindowTitle(QStringLiteral("日志"));
  setAccessibleName(windowTitle());
  resize(640, 420);

  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QStringLiteral("logText"));
  text_->setAccessibleName(QStringLiteral("日志"));
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setMaximumBlockCount(MaxLines);

  clearButton_ = new QPushButton(QStringLiteral("清空"), this);
  clearButton_->setObjectName(QStringLiteral("logClearButton"));
  clearButton_->setAccessibleName(clearButton_->text());
  closeButton_ = new QPushButton(QStringLiteral("关闭"), this);
  closeButton_->setObjectName(QStringLiteral("logCloseButton"));
  closeButton_->setAccessibleName(closeButton_->text());
  connect(clearButton_, &QPushButton::clicked, this, &TLogWindow::Clear);
  connect(closeButton_, &QPushButton::clicked, this, &QDialog::close);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(clearButton_);
  buttons->addWidget(closeButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addLayout(buttons);
}

void TLogWindow::Append(const QString& line) {
  lines_ << line;
  if (lines_.size() > MaxLines) lines_.remove(0, lines_.size() - MaxLines);
  QScrollBar* bar = text_->verticalScrollBar();
  const bool atEnd = bar->value() == bar->maximum();
  QTextCharFormat format;
  if (line.startsWith(QStringLiteral("***"))) {
    format.setForeground(QColor(200, 0, 0));
    format.setFontWeight(QFont::Bold);
  }
  QTextCursor cursor(text_->document());
  cursor.movePosition(QTextCursor::End);
  if (!text_->document()->isEmpty() || lines_.size() > 1) cursor.insertBlock();
  cursor.setBlockCharFormat(format);
  cursor.insertText(line, format);
  if (atEnd) bar->setValue(bar->maximum());
}

void TLogWindow::Clear() {
  lines_.clear();
  text_->clear();
}

void TLogWindow::showEvent(QShowEvent* event) {
  ApplyOwnersSkin(this);
  QDialog::showEvent(event);
}

}  // namespace app
