/*
 * Compares dotted versions, validates the update description and fetches it. UpdateFetch::Start
 * drops any earlier request and checks the address. It then sends one GET request; a timer and a
 * size watch can abort it and leave a flag saying why. OnReplyFinished turns flags, HTTP status
 * and network error into a reason, in that order. Otherwise it parses the body and emits Finished.
 * Every handler compares its reply with reply_, so signals from a dropped reply are ignored.
 */
#include "app/help/update_check.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>

#include "app/help/product.h"
#include "platform/ini.h"

namespace app {
namespace {

// The limit is 64 KiB (65536 bytes). It is enforced both while downloading and when the body is
// read.
constexpr qint64 kMaxDescriptionSize = qint64{64} * 1024;

// The parts of a version text without leading zeros; nullopt when it is not a version.
std::optional<QStringList> VersionParts(const QString& text) {
  // An empty text, a leading or trailing dot, or ".." yields an empty part and so no version.
  const QStringList parts = text.trimmed().split(QLatin1Char('.'));
  QStringList out;
  for (const QString& part : parts) {
    if (part.isEmpty()) return std::nullopt;
    for (QChar c : part)
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    qsizetype zeros = 0;
    while (zeros + 1 < part.size() && part[zeros] == QLatin1Char('0')) ++zeros;
    out << part.mid(zeros);
  }
  return out;
}

// Two digit strings without leading zeros, compared as numbers of any length.
int CompareNumbers(const QString& a, const QString& b) {
  // Without leading zeros, the longer digit string is the larger number: "100" beats "63" by
  // length alone. Equal lengths compare character by character, which matches numeric order for
  // digits.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

QString Value(const platform::IniSections& sections, const char* key) {
  // Only the "version" section is read. A missing section or key yields an empty string, which the
  // checks below reject for "new" and "links1".
  const auto section = sections.find("version");
  if (section == sections.end()) return {};
  const auto value = section->second.find(key);
  return value == section->second.end() ? QString() : QString::fromStdString(value->second);
}

}  // namespace

std::optional<int> CompareVersions(const QString& a, const QString& b) {
  const auto left = VersionParts(a), right = VersionParts(b);
  if (!left || !right) return std::nullopt;
  // The shorter version is padded with "0" parts, so "1.6" against "1.6.0" compares "0" with "0"
  // last and comes out equal.
  const qsizetype count = std::max(left->size(), right->size());
  const QString zero = QStringLiteral("0");
  for (qsizetype i = 0; i < count; ++i) {
    const int order = CompareNumbers(i < left->size() ? left->at(i) : zero,
                                     i < right->size() ? right->at(i) : zero);
    if (order != 0) return order < 0 ? -1 : 1;
  }
  return 0;
}

bool IsWebLink(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

std::optional<UpdateDescription> ParseUpdateDescription(const QByteArray& text, QString* error) {
  const platform::IniSections sections = platform::ParseIni(text.toStdString());
  UpdateDescription d{Value(sections, "new"), Value(sections, "date"), Value(sections, "links1"),
                      Value(sections, "size")};
  QString reason;
  if (d.New.isEmpty())
    reason = QStringLiteral("升级描述文件中没有版本号(new)");
  else if (!CompareVersions(d.New, QString::fromLatin1(kOwnVersion)))
    reason = QStringLiteral("升级描述文件中的版本号不是数字:") + d.New;
  else if (d.Links1.isEmpty())
    reason = QStringLiteral("升级描述文件中没有下载链接(links1)");
  else if (!IsWebLink(QUrl(d.Links1)))
    reason = QStringLiteral("下载链接不是http或https网址,已拒绝:") + d.Links1;
  // The reason comes from the first failed check in the order above. "date" and "size" are passed
  // through unchecked.
  if (reason.isEmpty()) return d;
  if (error) *error = reason;
  return std::nullopt;
}

UpdateFetch::UpdateFetch(QObject* parent)
    : QObject(parent), manager_(new QNetworkAccessManager(this)) {
  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, [this] {
    // The timer can fire after the reply has already finished or been dropped; then there is
    // nothing to abort.
    if (!reply_) return;
    timedOut_ = true;
    // Aborting makes the reply finish, and OnReplyFinished reports a timeout because the flag is
    // already set.
    reply_->abort();
  });
}

UpdateFetch::~UpdateFetch() { Abort(); }

void UpdateFetch::Start(const QUrl& address) {
  Abort();
  if (!IsWebLink(address)) {
    const QString reason = QStringLiteral("升级地址不是http或https网址:") + address.toString();
    // The failure is queued rather than emitted inside Start. It therefore reaches the caller
    // after Start returns, just as a network result would.
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
          emit Finished({false, reason, {}});
        },
        Qt::QueuedConnection);
    return;
  }
  QNetworkRequest request(address);
  // Redirects are followed, except one that would go from https down to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  // Every check asks the server, never a cached copy.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setHeader(QNetworkRequest::UserAgentHeader,
                    QStringLiteral("VODerave/") + QString::fromLatin1(kOwnVersion));
  // Both flags are cleared per fetch; OnReplyFinished reads them to tell an abort by the timer or
  // the size watch from other errors.
  timedOut_ = tooLarge_ = false;
  QNetworkReply* reply = manager_->get(request);
  reply_ = reply;
  connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
    if (received > kMaxDescriptionSize && reply == reply_) {
      tooLarge_ = true;
      reply->abort();
    }
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    if (reply == reply_) OnReplyFinished();
  });
  deadline_.start(timeoutMs_);
}

void UpdateFetch::Abort() {
  deadline_.stop();
  if (QNetworkReply* reply = reply_) {
    // reply_ is cleared and the reply disconnected before abort, so the finished signal abort
    // produces reaches no handler and no Finished is emitted.
    reply_ = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    // Deletion is deferred because Abort may be running inside one of this reply's own signals.
    reply->deleteLater();
  }
}

void UpdateFetch::Fail(const QString& reason) { emit Finished({false, reason, {}}); }

void UpdateFetch::OnReplyFinished() {
  QNetworkReply* reply = reply_;
  reply_ = nullptr;
  deadline_.stop();
  // Deletion is deferred, so the reply can still be read below.
  reply->deleteLater();
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // The flags are checked before the network error, because a timer or size abort also shows up as
  // a cancelled-request error, which would otherwise hide the real reason. For example, 15000 ms
  // is reported as 15 seconds.
  if (timedOut_)
    return Fail(QStringLiteral("连接超时,%1秒内没有收到回复").arg(timeoutMs_ / 1000.0));
  if (tooLarge_) return Fail(QStringLiteral("升级描述文件过大"));
  // The status is checked only when the reply carries one, and redirects have already been
  // followed; a 404, for example, fails with "服务器回复HTTP 404".
  if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
    return Fail(QStringLiteral("服务器回复HTTP %1").arg(status.toInt()));
  if (reply->error() != QNetworkReply::NoError)
    return Fail(QStringLiteral("无法连接升级服务器:") + reply->errorString());
  // Reading one byte past the limit lets an oversized body show itself: 65537 bytes read means the
  // description is too large.
  const QByteArray body = reply->read(kMaxDescriptionSize + 1);
  if (body.size() > kMaxDescriptionSize) return Fail(QStringLiteral("升级描述文件过大"));
  QString error;
  auto description = ParseUpdateDescription(body, &error);
  if (!description) return Fail(error);
  emit Finished({true, {}, *description});
}

}  // namespace app
