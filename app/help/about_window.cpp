/*
 * Builds the about dialog: a bold product line, three link labels and an OK button that accepts.
 * Each link label keeps its address in the "linkTarget" property and its plain caption in the
 * accessible name. RefreshLinks turns those two into an anchor. It runs once at construction and
 * again on every show, after the owner's skin is applied, so the link colour follows the current
 * palette. Clicks are not opened by Qt itself: they arrive as linkActivated and go through
 * OpenExternal.
 */
#include "app/help/about_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/help/product.h"
#include "app/help/url_opener.h"
#include "app/look/skins.h"

namespace app {

TForm4::TForm4(ui::DialogService& dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs) {
  setObjectName(QStringLiteral("aboutWindow"));
  setWindowTitle(QStringLiteral("关于"));
  setAccessibleName(windowTitle());

  auto* layout = new QVBoxLayout(this);
  auto* product = new QLabel(ProductLine(), this);
  product->setObjectName(QStringLiteral("productLabel"));
  product->setAccessibleName(product->text());
  QFont bold = product->font();
  bold.setBold(true);
  // The product line is 1.3 times the label's default point size; a 10 pt font becomes 13 pt.
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  product->setFont(bold);
  layout->addWidget(product);
  layout->addSpacing(8);

  const QString site = WebSiteAddress(), desktop = DesktopSiteAddress();
  const QString mail = SupportMailAddress();
  layout->addWidget(AddLink(QStringLiteral("webSiteLink"), QStringLiteral("网址：") + site, site));
  // The mail link's target gets a "mailto:" prefix, while its caption shows the bare address.
  layout->addWidget(AddLink(QStringLiteral("mailLink"), QStringLiteral("联系信箱：") + mail,
                            QStringLiteral("mailto:") + mail));
  layout->addWidget(AddLink(QStringLiteral("desktopSiteLink"),
                            QStringLiteral("桌面资源网址：") + desktop, desktop));

  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setAccessibleName(ok->text());
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  RefreshLinks();
}

// The whole caption is the link, as a click anywhere on it opens the address.
QLabel* TForm4::AddLink(const QString& objectName, const QString& caption, const QString& target) {
  auto* label = new QLabel(this);
  label->setObjectName(objectName);
  label->setAccessibleName(caption);
  label->setTextFormat(Qt::RichText);
  // RefreshLinks finds the link labels by this property; the product label has none and is left
  // alone.
  label->setProperty("linkTarget", target);
  label->setText(caption);
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // With automatic opening off, Qt only emits linkActivated, so every click goes through
  // OpenExternal, which tests can replace.
  label->setOpenExternalLinks(false);
  label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  connect(label, &QLabel::linkActivated, this,
          [](const QString& link) { OpenExternal(QUrl(link)); });
  return label;
}

void TForm4::showEvent(QShowEvent* event) {
  // The skin goes first so that RefreshLinks measures contrast against the palette the window will
  // actually show.
  ApplyOwnersSkin(this);
  RefreshLinks();
  QDialog::showEvent(event);
}

// Links take the skin's link colour, or its text colour when the link colour would be hard to
// read on the skin's background.
void TForm4::RefreshLinks() {
  // The relative luminance of a colour: each channel is linearised (below 0.03928 divided by
  // 12.92, above that a 2.4 power curve) and weighted green-heavy. Pure blue gives 0.0722, and
  // white gives 1.0.
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double v) {
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const QPalette& p = palette();
  const double link = luminance(p.color(QPalette::Link));
  const double window = luminance(p.color(QPalette::Window));
  // The contrast ratio runs from 1 to 21. Blue links on white give (1.0+0.05)/(0.0722+0.05) ≈ 8.6,
  // so they keep the link colour. Blue on black gives 0.1222/0.05 ≈ 2.4, which is below 3, so they
  // fall back to the text colour.
  const double contrast = (std::max(link, window) + 0.05) / (std::min(link, window) + 0.05);
  const QColor colour = contrast >= 3.0 ? p.color(QPalette::Link) : p.color(QPalette::WindowText);
  for (QLabel* label : findChildren<QLabel*>()) {
    const QString target = label->property("linkTarget").toString();
    if (target.isEmpty()) continue;
    // The caption is taken from the accessible name, not text(), because after the first refresh
    // text() already holds the HTML anchor. Both parts are escaped before they go into the markup.
    label->setText(
        QStringLiteral("<a href=\"%1\" style=\"color:%2\">%3</a>")
            .arg(target.toHtmlEscaped(), colour.name(), label->accessibleName().toHtmlEscaped()));
  }
}

}  // namespace app
