/*
 * Draws the catalogue's format icons in code. kIcons maps each catalogue code to a glyph family, a
 * short name and an optional badge, and kColours gives each short name one colour. FormatIcon
 * looks up a code and hands the spec to a FormatIconEngine. On every paint or pixmap request, the
 * engine scales the painter from the 60-unit design grid to the requested rectangle and calls
 * DrawIcon. DrawIcon paints the gradient tile, the glyph, the name band and the badge, in that
 * order, so later parts lie over earlier ones.
 */
#include "app/choose/format_icons.h"

#include <QIconEngine>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cstring>

namespace app {
namespace {

using G = IconGlyph;

// clang-format off
constexpr FormatIconSpec kIcons[] = {
    // "WMV与各种常用视频格式"
    {500, G::Monitor, "WMV", ""},     {501, G::Player, "WMV", ""},      {502, G::Monitor, "WMV", "PC"},
    {503, G::Monitor, "WMV", "HD"},   {504, G::Phone, "WMV", ""},       {505, G::Console, "WMV", ""},
    {506, G::Monitor, "ASF", ""},     {507, G::Monitor, "ASF", "HD"},   {508, G::Phone, "3GP", ""},
    {509, G::Phone, "MP4", ""},       {510, G::Film, "AVI", ""},        {511, G::Film, "MPG", ""},
    {512, G::Film, "AVI", "HD"},      {513, G::Film, "AVI", "ASP"},     {514, G::Film, "MP4", ""},
    {515, G::Web, "SWF", ""},         {516, G::Web, "FLV", ""},         {517, G::Disc, "DVD", "HD"},
    {518, G::Film, "MP4", "AVC"},     {519, G::Player, "MP4", ""},      {520, G::Tablet, "MP4", ""},
    {521, G::Phone, "MP4", "AAC"},    {522, G::Player, "MP4", "AAC"},   {523, G::Handheld, "MP4", ""},
    {524, G::Film, "MKV", "HD"},      {525, G::Music, "MP3", ""},       {526, G::Music, "WMA", ""},
    {527, G::Music, "WAV", "CD"},
    // "智能设备常用视频格式"
    {100, G::Phone, "AVI", ""},       {101, G::Phone, "AVI", "AVC"},    {102, G::Phone, "MP4", "SD"},
    {103, G::Phone, "AVI", "SD"},     {104, G::Phone, "MP4", "HQ"},     {105, G::Phone, "MP4", "HD"},
    {106, G::Phone, "MOV", ""},       {107, G::Phone, "MKV", ""},       {108, G::Tablet, "AVI", "AVC"},
    {109, G::Tablet, "MP4", "ASP"},   {110, G::Tablet, "AVI", ""},      {111, G::Tablet, "MP4", "AAC"},
    {112, G::Player, "MP4", "SD"},    {113, G::Tv, "MP4", "AVC"},       {114, G::Tv, "AVI", ""},
    {115, G::Tv, "AVI", "4K"},        {116, G::Tv, "MP4", ""},          {117, G::Tv, "MKV", "FHD"},
    {118, G::SetTopBox, "MP4", ""},   {119, G::SetTopBox, "AVI", ""},
    // "更多电脑常用视频格式"
    {1, G::Monitor, "AVI", ""},       {2, G::Player, "AVI", ""},        {3, G::SetTopBox, "AVI", "DVD"},
    {4, G::Handheld, "MP4", "ASP"},   {5, G::Console, "MP4", ""},       {6, G::Player, "MP4", "V1"},
    {7, G::Player, "MP4", "V2"},      {8, G::Phone, "MP4", "V2"},       {9, G::Tv, "MP4", "AAC"},
    {10, G::Player, "MP4", "ASP"},    {11, G::Player, "MP4", "HD"},     {12, G::Monitor, "MP4", ""},
    {13, G::Web, "SWF", "PC"},        {14, G::Web, "FLV", "PC"},        {15, G::Film, "RM", ""},
    {16, G::Web, "MKV", ""},          {17, G::Film, "MOV", ""},         {18, G::Monitor, "MPG", ""},
    {19, G::Disc, "DVD", ""},         {20, G::Disc, "SVCD", ""},        {21, G::Disc, "VCD", ""},
    {22, G::Film, "WMV", ""},         {23, G::Film, "ASF", ""},         {24, G::Camera, "MJPG", ""},
    // "更多音频格式"
    {200, G::Wave, "MP3", ""},        {201, G::Wave, "WMA", ""},        {202, G::Wave, "WAV", ""},
    {203, G::Wave, "AAC", ""},        {204, G::Wave, "AC3", ""},        {205, G::Wave, "OGG", ""},
    {206, G::Wave, "MP2", ""},        {207, G::Wave, "FLAC", ""},       {208, G::Wave, "RM", ""},
    {209, G::Wave, "AMR", ""},
};
// clang-format on

struct NameColour {
  // Compared with strcmp, so it must match FormatIconSpec::Name exactly, case included.
  const char* Name;
  QRgb Colour;
};

// One colour per short name, so the same container looks the same on every page.
constexpr NameColour kColours[] = {
    {"WMV", 0xff1f5fbf}, {"ASF", 0xff14808a},  {"3GP", 0xff3a8f2a},  {"MP4", 0xffd9661c},
    {"AVI", 0xff7440b0}, {"MPG", 0xffb8322f},  {"SWF", 0xffc22a5a},  {"FLV", 0xff9c2b2b},
    {"DVD", 0xffb38a12}, {"SVCD", 0xff9a7a10}, {"VCD", 0xff86701a},  {"MKV", 0xff1e6e5a},
    {"MOV", 0xff4a5d7a}, {"RM", 0xff7a4a22},   {"MJPG", 0xffb0457f}, {"MP3", 0xff2e8b57},
    {"WMA", 0xff2e5fa0}, {"WAV", 0xff5a6b2a},  {"AAC", 0xffc0561e},  {"AC3", 0xff55407a},
    {"OGG", 0xff8a6d1a}, {"MP2", 0xffa23a3a},  {"FLAC", 0xff1f7a8c}, {"AMR", 0xff6b7b1f},
};

// Linear search over the table; a name that is not listed gets a neutral grey rather than failing.
QColor ColourOf(const char* name) {
  for (const NameColour& c : kColours)
    if (std::strcmp(c.Name, name) == 0) return QColor::fromRgba(c.Colour);
  return QColor(0x55, 0x55, 0x55);
}

// The glyph, drawn in the 60 × 60 design grid inside the box (8, 5)–(52, 37).
void DrawGlyph(QPainter& p, IconGlyph glyph, const QColor& colour) {
  // Qt's darker(160) divides the colour's value by 1.6: WMV's blue, with value 0xbf (191), becomes
  // about 119.
  const QColor dark = colour.darker(160);
  const QPen outline(dark, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  const QBrush screen(QColor(0xee, 0xf3, 0xfa));
  p.setPen(outline);
  // Each case sets its own brush, and some change the pen; DrawIcon sets a new pen right after
  // this call, so neither leaks into the band or badge.
  switch (glyph) {
    case IconGlyph::Film: {
      p.setBrush(colour.lighter(170));
      p.drawRect(QRectF(12, 7, 36, 28));
      p.setBrush(dark);
      // Without a pen the sprocket holes are solid squares; five rows 5.2 apart from y = 9 end at
      // 32.8, inside the strip that ends at 35.
      p.setPen(Qt::NoPen);
      for (int i = 0; i < 5; ++i) {
        p.drawRect(QRectF(14.5, 9 + i * 5.2, 3, 3));
        p.drawRect(QRectF(42.5, 9 + i * 5.2, 3, 3));
      }
      p.setBrush(screen);
      p.drawRect(QRectF(20, 10, 20, 22));
      break;
    }
    case IconGlyph::Monitor:
      p.setBrush(screen);
      p.drawRoundedRect(QRectF(10, 6, 40, 25), 2, 2);
      p.drawLine(QPointF(30, 31), QPointF(30, 35));
      p.drawLine(QPointF(22, 36), QPointF(38, 36));
      break;
    case IconGlyph::Player:
      p.setBrush(colour.lighter(170));
      p.drawRoundedRect(QRectF(20, 5, 20, 32), 4, 4);
      p.setBrush(screen);
      p.drawRect(QRectF(23, 8, 14, 12));
      p.setBrush(Qt::NoBrush);
      // With no brush the wheel is an outline only.
      p.drawEllipse(QPointF(30, 29), 5, 5);
      break;
    case IconGlyph::Phone:
      p.setBrush(colour.lighter(170));
      p.drawRoundedRect(QRectF(21, 4, 18, 34), 4, 4);
      p.setBrush(screen);
      p.drawRect(QRectF(23.5, 8, 13, 24));
      p.drawLine(QPointF(28, 35), QPointF(32, 35));
      break;
    case IconGlyph::Tablet:
      p.setBrush(colour.lighter(170));
      p.drawRoundedRect(QRectF(13, 5, 34, 32), 4, 4);
      p.setBrush(screen);
      p.drawRect(QRectF(16, 8, 28, 24));
      // A point takes the pen's 2.0 width and round cap, so it shows as a small dot below the
      // screen.
      p.drawPoint(QPointF(30, 34.5));
      break;
    case IconGlyph::Tv:
      p.setBrush(screen);
      p.drawRoundedRect(QRectF(8, 9, 44, 25), 3, 3);
      p.drawLine(QPointF(24, 4), QPointF(30, 9));
      p.drawLine(QPointF(36, 4), QPointF(30, 9));
      p.drawLine(QPointF(20, 37), QPointF(40, 37));
      break;
    case IconGlyph::SetTopBox:
      p.setBrush(colour.lighter(170));
      p.drawRoundedRect(QRectF(8, 20, 44, 14), 3, 3);
      p.setBrush(dark);
      p.drawEllipse(QPointF(15, 27), 2, 2);
      p.drawLine(QPointF(24, 27), QPointF(44, 27));
      p.drawLine(QPointF(40, 20), QPointF(46, 7));
      break;
    case IconGlyph::Console: {
      QPainterPath pad;
      pad.addRoundedRect(QRectF(9, 12, 42, 20), 10, 10);
      p.setBrush(colour.lighter(170));
      p.drawPath(pad);
      p.drawLine(QPointF(17, 22), QPointF(25, 22));
      p.drawLine(QPointF(21, 18), QPointF(21, 26));
      p.setBrush(dark);
      p.drawEllipse(QPointF(39, 19.5), 2, 2);
      p.drawEllipse(QPointF(43, 24.5), 2, 2);
      break;
    }
    case IconGlyph::Handheld:
      p.setBrush(colour.lighter(170));
      p.drawRoundedRect(QRectF(6, 11, 48, 22), 10, 10);
      p.setBrush(screen);
      p.drawRect(QRectF(19, 14, 22, 16));
      p.setBrush(dark);
      p.drawEllipse(QPointF(12.5, 22), 2, 2);
      p.drawEllipse(QPointF(47.5, 22), 2, 2);
      break;
    case IconGlyph::Disc:
      p.setBrush(colour.lighter(170));
      p.drawEllipse(QPointF(30, 21), 16, 16);
      p.setBrush(screen);
      p.drawEllipse(QPointF(30, 21), 4.5, 4.5);
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(colour.lighter(120), 1.2));
      // drawArc angles are in sixteenths of a degree: the arc starts at 30° and spans 60°, drawn
      // with a thinner, lighter pen.
      p.drawArc(QRectF(19, 10, 22, 22), 30 * 16, 60 * 16);
      break;
    case IconGlyph::Web:
      p.setBrush(screen);
      p.drawEllipse(QPointF(30, 21), 16, 16);
      p.setBrush(Qt::NoBrush);
      // A narrow ellipse of the globe's height draws the meridian.
      p.drawEllipse(QPointF(30, 21), 7, 16);
      p.drawLine(QPointF(14, 21), QPointF(46, 21));
      p.drawLine(QPointF(17, 13), QPointF(43, 13));
      p.drawLine(QPointF(17, 29), QPointF(43, 29));
      break;
    case IconGlyph::Camera:
      p.setBrush(colour.lighter(170));
      p.drawRoundedRect(QRectF(9, 11, 42, 25), 4, 4);
      p.drawRect(QRectF(17, 6, 12, 5));
      p.setBrush(screen);
      p.drawEllipse(QPointF(30, 23.5), 8, 8);
      break;
    case IconGlyph::Music:
      p.setBrush(dark);
      p.drawEllipse(QPointF(21, 31), 5.5, 4);
      p.drawEllipse(QPointF(41, 27), 5.5, 4);
      p.drawLine(QPointF(26, 31), QPointF(26, 8));
      p.drawLine(QPointF(46, 27), QPointF(46, 5));
      // A thick flat-capped pen draws the beam that joins the two stems.
      p.setPen(QPen(dark, 4.0, Qt::SolidLine, Qt::FlatCap));
      p.drawLine(QPointF(26, 9), QPointF(46, 6));
      break;
    case IconGlyph::Wave: {
      p.setPen(QPen(dark, 2.6, Qt::SolidLine, Qt::RoundCap));
      // Eight bars centred on y = 21; the tallest (28) spans 7 to 35, and x runs from 13 to 13 + 7
      // × 4.9 = 47.3, all inside the glyph box.
      const double heights[] = {6, 14, 24, 16, 28, 12, 20, 8};
      for (int i = 0; i < 8; ++i) {
        const double x = 13 + i * 4.9;
        p.drawLine(QPointF(x, 21 - heights[i] / 2), QPointF(x, 21 + heights[i] / 2));
      }
      break;
    }
  }
}

void DrawIcon(QPainter& p, const FormatIconSpec& spec) {
  const QColor colour = ColourOf(spec.Name);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  // The tile.
  QLinearGradient fill(0, 0, 0, 60);
  fill.setColorAt(0, QColor(0xff, 0xff, 0xff));
  fill.setColorAt(1, colour.lighter(185));
  p.setPen(QPen(colour.darker(130), 1.0));
  p.setBrush(fill);
  // Inset by one unit, so the 1.0 outline stays inside the 60 × 60 grid.
  p.drawRoundedRect(QRectF(1, 1, 58, 58), 8, 8);

  DrawGlyph(p, spec.Glyph, colour);

  // The short name on a band of the format's colour.
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  QPainterPath band;
  band.addRoundedRect(QRectF(3, 40, 54, 17), 5, 5);
  p.drawPath(band);
  QFont font;
  font.setBold(true);
  // Four-letter names (SVCD, MJPG, FLAC) get 12 px instead of 14 to fit the 54-unit band.
  font.setPixelSize(std::strlen(spec.Name) > 3 ? 12 : 14);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(3, 40, 54, 17), Qt::AlignCenter, QString::fromLatin1(spec.Name));

  // Tests the first character, so an empty Badge draws no pill.
  if (*spec.Badge) {
    QFont small;
    small.setBold(true);
    small.setPixelSize(9);
    p.setFont(small);
    // The pill grows 6 units per character plus 7: "HD" gives 19 and "AVC" gives 25. It is
    // right-aligned at x = 58, just inside the tile's edge.
    const qreal width = 7 + 6 * std::strlen(spec.Badge);
    const QRectF pill(58 - width, 2, width, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(colour.darker(140));
    p.drawRoundedRect(pill, 5, 5);
    p.setPen(Qt::white);
    p.drawText(pill, Qt::AlignCenter, QString::fromLatin1(spec.Badge));
  }
}

class FormatIconEngine : public QIconEngine {
 public:
  explicit FormatIconEngine(const FormatIconSpec& spec) : spec_(spec) {}

  // translate and scale map the design grid onto rect: a 120 × 120 rect scales by 2 in both
  // directions; save and restore keep the caller's painter state.
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    painter->save();
    painter->translate(rect.topLeft());
    painter->scale(rect.width() / double(kFormatIconSize), rect.height() / double(kFormatIconSize));
    DrawIcon(*painter, spec_);
    painter->restore();
    // SourceAtop lays the translucent white only over pixels already drawn, so the tile's
    // transparent corners stay transparent in the disabled look.
    if (mode == QIcon::Disabled) {
      painter->save();
      painter->setCompositionMode(QPainter::CompositionMode_SourceAtop);
      painter->fillRect(rect, QColor(255, 255, 255, 140));
      painter->restore();
    }
  }

  // Asked for the size in device pixels (the icon scales the logical size by the screen's
  // pixel ratio first), so the vector drawing fills every device pixel.
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    // A premultiplied ARGB image filled with transparency keeps the rounded corners see-through.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      // The painter lives in its own scope so that it finishes before the image is turned into a
      // pixmap.
      QPainter painter(&image);
      paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    }
    return QPixmap::fromImage(image);
  }

  // Vector drawing fits any size, so the requested size is always the actual one.
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
  // Clones share nothing mutable: the spec is copied, and its strings point at literals.
  QIconEngine* clone() const override { return new FormatIconEngine(spec_); }
  QString key() const override { return QStringLiteral("voderave-format"); }

 private:
  FormatIconSpec spec_;
};

}  // namespace

// Linear search; the first entry with the code is returned.
const FormatIconSpec* FindFormatIcon(int code) {
  for (const FormatIconSpec& spec : kIcons)
    if (spec.Code == code) return &spec;
  return nullptr;
}

QIcon FormatIcon(int code) {
  // Plain film glyph with an empty name and badge, used for codes not in kIcons.
  static const FormatIconSpec kPlain{0, IconGlyph::Film, "", ""};
  const FormatIconSpec* spec = FindFormatIcon(code);
  // QIcon takes ownership of the engine it is given.
  return QIcon(new FormatIconEngine(spec ? *spec : kPlain));
}

}  // namespace app
