#pragma once
// The update check without its window: version comparison, the update description (an INI text
// with section "version": "new", "date", "links1", "size") and its fetch over http(s).
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace app {

// Compares dotted version texts number by number ("1.63" < "1.100", "1.6" == "1.6.0").
// Returns <0, 0 or >0; nullopt when either text is not digits separated by single dots.
std::optional<int> CompareVersions(const QString& a, const QString& b);

// True for an absolute http or https address with a host: the only links the program opens
// on behalf of a downloaded description.
bool IsWebLink(const QUrl& url);

struct UpdateDescription {
  QString New;
  QString Date;
  QString Links1;
  QString Size;
};

// Reads a description; on failure returns nullopt and sets error to a reason for the user
// (no "new", no "links1", a version that is not a number, a link that is not http or https).
std::optional<UpdateDescription> ParseUpdateDescription(const QByteArray& text, QString* error);

struct UpdateResult {
  bool Ok = false;
  QString Error;  // the reason when not Ok
  UpdateDescription Description;
};

// One fetch of the description at a time, on the event loop (the window stays responsive).
// Finished is emitted once per Start unless Abort comes first.
class UpdateFetch : public QObject {
  Q_OBJECT
 public:
  explicit UpdateFetch(QObject* parent = nullptr);
  ~UpdateFetch() override;

  // The whole fetch must end within this time (default 15 s).
  void SetTimeout(int milliseconds) { timeoutMs_ = milliseconds; }
  QNetworkAccessManager& Manager() { return *manager_; }

  // Starts fetching; an address that is not http(s) finishes at once with an error.
  void Start(const QUrl& address);
  // Drops the request in flight without emitting Finished.
  void Abort();
  bool Running() const { return !reply_.isNull(); }

 signals:
  void Finished(const app::UpdateResult& result);

 private:
  void OnReplyFinished();
  void Fail(const QString& reason);

  QNetworkAccessManager* manager_;
  QPointer<QNetworkReply> reply_;
  QTimer deadline_;
  int timeoutMs_ = 15000;
  bool timedOut_ = false;
  bool tooLarge_ = false;
};

}  // namespace app
