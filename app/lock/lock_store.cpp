/*
 * Reads the startup lock file and checks a typed password against it. ReadLockState decides
 * whether a lock is on and, where it can, takes the scrambled password from the file;
 * PasswordOpensLock scrambles the typed text the same way and compares the bytes.
 */
#include "app/lock/lock_store.h"

#include <sys/stat.h>

#include <QFile>
#include <cctype>
#include <cerrno>
#include <string>

#include "platform/ini.h"

namespace app {
namespace {

constexpr char kXor = 0x4C;
// One byte more than this limit is read, so a larger file is seen and left as a lock nothing
// opens.
constexpr qint64 kMaxLockFileSize = qint64{64} * 1024;

QByteArray Scramble(const QString& text) {
  QByteArray bytes = text.toUtf8();
  for (char& c : bytes) c = static_cast<char>(c ^ kXor);
  return bytes;
}

// An empty value passes, so a missing key stores the empty password.
bool IsHex(const QByteArray& text) {
  if (text.size() % 2 != 0) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

LockState ReadLockState(const QString& file) {
  LockState state;
  const QByteArray name = QFile::encodeName(file);
  struct stat info {};
  if (::stat(name.constData(), &info) != 0) {
    // Only a file that is plainly not there means "no lock"; a folder we may not search does not.
    state.Locked = !(errno == ENOENT || errno == ENOTDIR);
    return state;
  }
  state.Locked = true;
  // A folder or other non-regular file at the path still locks, and no password opens it.
  if (!S_ISREG(info.st_mode)) return state;
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) return state;
  const QByteArray text = in.read(kMaxLockFileSize + 1);
  if (text.size() > kMaxLockFileSize || in.error() != QFileDevice::NoError) return state;
  const platform::IniSections sections = platform::ParseIni(text.toStdString());
  QByteArray stored;
  if (auto section = sections.find("check_psp"); section != sections.end()) {
    if (auto value = section->second.find("ps"); value != section->second.end())
      stored = QByteArray::fromStdString(value->second);
  }
  if (!IsHex(stored)) return state;
  state.Scrambled = QByteArray::fromHex(stored);
  state.Readable = true;
  return state;
}

QString EncodeLockPassword(const QString& password) {
  return QString::fromLatin1(Scramble(password).toHex());
}

bool PasswordOpensLock(const LockState& state, const QString& typed) {
  if (!state.Locked) return true;
  // An unreadable lock refuses every text, the empty one included.
  return state.Readable && Scramble(typed) == state.Scrambled;
}

}  // namespace app
