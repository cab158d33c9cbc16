#include "app/preview/info_window.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/look/skins.h"

namespace app {
namespace {

struct Row {
  const char* Caption;
  const char* ObjectName;
  int Group;  // 0 file, 1 video, 2 audio
};

constexpr std::array<Row, 15> kRows{{
    {"文件名：", "infoFileName", 0},
    {"文件格式：", "infoFormatName", 0},
    {"播放时长：", "infoDuration", 0},
    {"文件大小：", "infoFileSize", 0},
    {"比特率：", "infoBitRate", 0},
    {"文件格式全名：", "infoFormatLongName", 0},
    {"文件扩展名：", "infoExtension", 0},
    {"视频分辨率：", "infoResolution", 1},
    {"视频帧率：", "infoFrameRate", 1},
    {"视频比特率：", "infoVideoKbps", 1},
    {"视频流信息：", "infoVideoText", 1},
    {"音频采样率：", "infoSampleRate", 2},
    {"音频声道：", "infoChannels", 2},
    {"音频比特率：", "infoAudioKbps", 2},
    {"音频流信息：", "infoAudioText", 2},
}};

// The width of the value column; longer single-line values are elided in the middle (the whole
// text in their tool tip), the stream descriptions wrap.
constexpr int kValueWidth = 420;

bool Wraps(size_t row) { return row == 10 || row == 14 || row == 5; }

constexpr std::array<std::pair<const char*, const char*>, 3> kGroups{{
    {"文件格式信息", "infoFileGroup"},
    {"视频格式信息", "infoVideoGroup"},
    {"音频格式信息", "infoAudioGroup"},
}};

}  // namespace

TForm9::TForm9(ui::DialogService& dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs) {
  setObjectName(QStringLiteral("infoWindow"));
  setWindowTitle(QStringLiteral("视频信息提示"));
  setAccessibleName(windowTitle());
  auto* layout = new QVBoxLayout(this);
  std::array<QFormLayout*, 3> forms{};
  for (size_t g = 0; g < kGroups.size(); ++g) {
    auto* box = new QGroupBox(QString::fromUtf8(kGroups[g].first), this);
    box->setObjectName(QString::fromUtf8(kGroups[g].second));
    box->setAccessibleName(box->title());
    forms[g] = new QFormLayout(box);
    layout->addWidget(box);
  }
  for (size_t i = 0; i < kRows.size(); ++i) {
    const QString caption = QString::fromUtf8(kRows[i].Caption);
    captions_[i] = new QLabel(caption, this);
    captions_[i]->setObjectName(QString::fromUtf8(kRows[i].ObjectName) + "Caption");
    captions_[i]->setAccessibleName(caption);
    values_[i] = new QLabel(this);
    values_[i]->setObjectName(QString::fromUtf8(kRows[i].ObjectName));
    values_[i]->setAccessibleName(caption);
    values_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    values_[i]->setWordWrap(Wraps(i));
    values_[i]->setFixedWidth(kValueWidth);
    forms[kRows[i].Group]->addRow(captions_[i], values_[i]);
  }
  auto* buttons = new QDialogButtonBox(this);
  auto* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("infoOkButton"));
  ok->setAccessibleName(ok->text());
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

QLabel* TForm9::ValueLabel(const QString& caption) const {
  for (size_t i = 0; i < kRows.size(); ++i)
    if (caption == QString::fromUtf8(kRows[i].Caption)) return values_[i];
  return nullptr;
}

void TForm9::Fill() {
  const MediaInfoTexts t = FormatMediaInfo(info_);
  const std::array<const QString*, 15> texts{
      &t.FileName,       &t.FormatName, &t.Duration,   &t.FileSize,  &t.BitRate,
      &t.FormatLongName, &t.Extension,  &t.Resolution, &t.FrameRate, &t.VideoKbps,
      &t.VideoText,      &t.SampleRate, &t.Channels,   &t.AudioKbps, &t.AudioText};
  for (size_t i = 0; i < texts.size(); ++i) {
    QLabel* label = values_[i];
    // A value too wide for its line is elided in the middle, line by line (a report cut may
    // hold several lines); the whole text is then in its tool tip.
    const QString& text = *texts[i];
    QString shown = text;
    if (!Wraps(i)) {
      QStringList lines = text.split(QLatin1Char('\n'));
      for (QString& line : lines)
        line = label->fontMetrics().elidedText(line, Qt::ElideMiddle, kValueWidth - 4);
      shown = lines.join(QLatin1Char('\n'));
    }
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
    // A wrapped text gets the lines it needs.
    if (Wraps(i)) label->setMinimumHeight(label->heightForWidth(kValueWidth));
  }
  // Titled for what it shows: a file without video is described as sound.
  const bool soundOnly = t.VideoText == QStringLiteral("无") && t.AudioText != QStringLiteral("无");
  const QString title = soundOnly ? QStringLiteral("音频信息提示") : QStringLiteral("视频信息提示");
  setWindowTitle(t.FileName.isEmpty() ? title : title + QStringLiteral(" - ") + t.FileName);
  setAccessibleName(windowTitle());
  // The window takes exactly what its texts need (wrapped lines included) and cannot be resized.
  layout()->invalidate();
  layout()->activate();
}

void TForm9::showEvent(QShowEvent* event) {
  ApplyOwnersSkin(this);
  Fill();
  QDialog::showEvent(event);
}

}  // namespace app
