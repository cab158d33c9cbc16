#pragma once
// The startup lock an administrator sets for the whole computer: the root-owned file
// /etc/voderave/lock.ini. The lock is on when the file exists. Key "ps" of section "Check_PsP"
// holds the password scrambled byte by byte (each UTF-8 byte XOR 0x4C) and written as hex, so
// that any byte value fits on an INI line; a missing key stands for the empty password.
// Making the file, as root:
//   python3 -c "import sys;print(bytes(b^0x4c for b in sys.argv[1].encode()).hex())" SECRET
#include <QByteArray>
#include <QString>

namespace app {

struct LockState {
  bool Locked = false;    // the lock file exists (or cannot be examined)
  bool Readable = false;  // its password could be read; an unreadable lock opens for nobody
  QByteArray Scrambled;   // the stored password bytes (still scrambled)
};

// The lock file the program examines.
inline constexpr char kLockFile[] = "/etc/voderave/lock.ini";

// Examines the lock file. A missing file (or folder) is no lock; any other failure to read it,
// or a "ps" value that is not hex, is a lock that no password opens.
LockState ReadLockState(const QString& file);

// The password as the lock file stores it: hex of the scrambled UTF-8 bytes.
QString EncodeLockPassword(const QString& password);

// True when the typed text is exactly the stored password.
bool PasswordOpensLock(const LockState& state, const QString& typed);

}  // namespace app
