/*
 * Translates the program's UTF-8 names into the names handed to the libavformat libraries and
 * back, and supplies custom I/O for files the libraries should not open themselves.
 * ToLibraryFileName keeps a name that survives the code page as narrow bytes, puts the file
 * protocol before a local name that reads as "scheme:rest", and otherwise prefixes
 * UnicodeUrlPrefix; FromLibraryFileName undoes each case. Prefixed inputs, local AVIs with an
 * untrusted index and every local output get an AVIOContext whose callbacks drive a heap-allocated
 * TUnicodeFile on a raw descriptor. Once wrapped, the context owns that file, and the close
 * routines release it only when AVFMT_FLAG_CUSTOM_IO marks the context's I/O as ours.
 */
#include "media/wide_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "media/avi_index.h"
#include "media/ff.h"
#include "platform/codepage.h"

namespace {

// Words that already make a name a URL for the libraries; such names are never wrapped.
constexpr const char* ReservedPrefixes = ":unicode:stream:gopher:http:pipe:rtp:tcp:udp:";
constexpr size_t UnicodePrefixLength = 13;
constexpr int IoBufferSize = 64 * 1024;

// At the end of the data (or at the End limit) UnicodeRead returns 0, which is reported as
// AVERROR_EOF, the code the library expects for end of stream; any read error is reported as EIO.
int ReadPacket(void* opaque, uint8_t* buffer, int size) {
  const int n = UnicodeRead(*static_cast<TUnicodeFile*>(opaque), buffer, size);
  if (n == 0) return AVERROR_EOF;
  return n < 0 ? AVERROR(EIO) : n;
}

int WritePacket(void* opaque, uint8_t* buffer, int size) {
  // Cleared first so that a write which fails without setting errno (a zero-byte write) reports
  // EIO instead of a stale code.
  errno = 0;
  const int n = UnicodeWrite(*static_cast<TUnicodeFile*>(opaque), buffer, size);
  // The system's reason goes on (a full disk says so).
  return n < 0 ? AVERROR(errno ? errno : EIO) : n;
}

// whence is passed through unchanged, AVSEEK_SIZE and AVSEEK_FORCE included, because UnicodeSeek
// handles both.
int64_t SeekPacket(void* opaque, int64_t position, int whence) {
  return UnicodeSeek(*static_cast<TUnicodeFile*>(opaque), position, whence);
}

// Builds an AVIOContext on an open file, which it then owns; null on failure (file closed).
AVIOContext* WrapUnicodeFile(TUnicodeFile* file, bool writable) {
  // The buffer comes from av_malloc because CloseUnicodeIO releases io->buffer through av_freep.
  auto* buffer = static_cast<unsigned char*>(ff::av_malloc(IoBufferSize));
  AVIOContext* io =
      buffer ? ff::avio_alloc_context(buffer, IoBufferSize, writable ? 1 : 0, file, ReadPacket,
                                      writable ? WritePacket : nullptr, SeekPacket)
             : nullptr;
  // Either allocation failed. av_free accepts the null buffer. The file is closed and deleted
  // here, so after a failure the caller never owns it.
  if (!io) {
    ff::av_free(buffer);
    UnicodeClose(*file);
    delete file;
    return nullptr;
  }
  // Marked seekable so the library may seek freely; OpenLibraryOutput clears this again for a
  // FIFO.
  io->seekable = AVIO_SEEKABLE_NORMAL;
  return io;
}

// Builds an AVIOContext on our file routines; *pb is null on failure.
int OpenUnicodeIO(AVIOContext** pb, const std::string& url, int flags) {
  *pb = nullptr;
  auto* file = new TUnicodeFile;
  const int rc = UnicodeOpen(*file, url, flags);
  // An open failure returns UnicodeOpen's own error code. A wrap failure is reported as ENOMEM,
  // because WrapUnicodeFile has already closed and deleted the file.
  if (rc < 0) {
    delete file;
    return rc;
  }
  *pb = WrapUnicodeFile(file, (flags & AVIO_FLAG_WRITE) != 0);
  return *pb ? 0 : AVERROR(ENOMEM);
}

// The order matters. Pending writes are flushed while the descriptor is still open. opaque is read
// before avio_context_free nulls *pb. The buffer is freed separately because avio_context_free
// leaves it alone. A null *pb does nothing.
void CloseUnicodeIO(AVIOContext** pb) {
  if (!*pb) return;
  AVIOContext* io = *pb;
  if (io->write_flag) ff::avio_flush(io);
  auto* file = static_cast<TUnicodeFile*>(io->opaque);
  ff::av_freep(&io->buffer);
  ff::avio_context_free(pb);
  if (file) {
    UnicodeClose(*file);
    delete file;
  }
}

// The name must be strictly longer than the prefix, so the bare prefix with nothing after it is
// not taken for a URL.
bool IsUnicodeUrl(const std::string& name) {
  return name.size() > UnicodePrefixLength &&
         name.compare(0, UnicodePrefixLength, UnicodeUrlPrefix) == 0;
}

// Length of the leading run of characters the libraries accept in a protocol name.
size_t SchemeLength(const std::string& name) {
  // Letters, digits, '+', '-' and '.' are counted, so for "10:30:00.mp4" the result is 2 and for
  // "clip.mp4" it is 8, the whole name.
  size_t i = 0;
  while (i < name.size() && (std::isalnum(static_cast<unsigned char>(name[i])) || name[i] == '+' ||
                             name[i] == '-' || name[i] == '.'))
    ++i;
  return i;
}

// A name the libraries would read as "protocol:rest" although it is a local file (a camera's
// "10:30:00.mp4"): it must reach them with the explicit file protocol. URLs are the reserved
// words, "file:" and any "scheme://" form.
bool LooksLikeProtocolButIsLocal(const std::string& name) {
  const size_t scheme = SchemeLength(name);
  if (scheme == 0 || scheme >= name.size() || name[scheme] != ':') return false;
  const std::string word = ":" + name.substr(0, scheme) + ":";
  if (std::strstr(ReservedPrefixes, word.c_str()) || word == ":file:") return false;
  return name.compare(scheme + 1, 2, "//") != 0;
}

constexpr const char* FilePrefix = "file:";

// A library name that stands for a file on this machine (no other protocol in front).
bool NamesLocalFile(const std::string& name) {
  // Without a prefix, a name is local unless it starts with a "scheme:" head. "/tmp/a" has scheme
  // length 0. "-" has length 1, which equals its size, so it counts as local here;
  // IsLocalLibraryName excludes it separately.
  if (IsUnicodeUrl(name) || name.compare(0, std::strlen(FilePrefix), FilePrefix) == 0) return true;
  const size_t scheme = SchemeLength(name);
  return scheme == 0 || scheme >= name.size() || name[scheme] != ':';
}

// Our I/O on a local AVI whose index cannot be trusted, ending before that index; null for any
// other input (the library then opens it itself).
AVIOContext* OpenAviWithoutIndex(const std::string& libraryName, const AVInputFormat* format) {
  // A null format means the library will probe the input, so only a forced format other than "avi"
  // rules the file out.
  if (!NamesLocalFile(libraryName) || (format && std::strcmp(format->name, "avi") != 0))
    return nullptr;
  // Only regular files: a pipe or a device would lose what the check reads.
  struct stat info;
  if (::stat(FromLibraryFileName(libraryName).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return nullptr;
  auto* file = new TUnicodeFile;
  if (UnicodeOpen(*file, libraryName, AVIO_FLAG_READ) < 0) {
    delete file;
    return nullptr;
  }
  const int64_t indexStart = UntrustedAviIndexStart(*file);
  if (indexStart < 0) {
    UnicodeClose(*file);
    delete file;
    return nullptr;
  }
  // From here on, UnicodeRead stops at the index and UnicodeSeek measures the size and SEEK_END
  // from it, so the library sees a file with no index.
  file->End = indexStart;
  ff::av_log(nullptr, AV_LOG_WARNING,
             "%s: the AVI index is damaged; the file is read in order without it\n",
             FromLibraryFileName(libraryName).c_str());
  // Rewinds so the library starts at offset 0, whatever position the index check left.
  UnicodeSeek(*file, 0, SEEK_SET);
  return WrapUnicodeFile(file, false);
}

}  // namespace

// Unlike SchemeLength, this takes everything up to the first colon as the word. Otherwise the
// prefix is needed when a character has no code-page form or the round trip changes the bytes. On
// a UTF-8 code page the conversion is a copy, so the result is false there.
bool NeedsUnicodeProtocol(const std::string& name) {
  const auto colon = name.find(':');
  if (colon != std::string::npos) {
    const std::string word = ":" + name.substr(0, colon) + ":";
    if (std::strstr(ReservedPrefixes, word.c_str())) return false;
  }
  std::string narrow;
  if (!platform::Utf8ToCodePage(name, narrow)) return true;
  return platform::CodePageToUtf8(narrow) != name;
}

// Checked in this order: the Unicode prefix first, then the file protocol for a protocol-looking
// local name, tested on the UTF-8 form. On UTF-8, "10:30:00.mp4" becomes "file:10:30:00.mp4".
std::string ToLibraryFileName(const std::string& name) {
  if (NeedsUnicodeProtocol(name)) return UnicodeUrlPrefix + name;
  std::string narrow;
  platform::Utf8ToCodePage(name, narrow);
  if (LooksLikeProtocolButIsLocal(name)) return FilePrefix + narrow;
  return narrow;
}

// A "file:" head is removed only when the rest would itself look like a protocol. So
// "file:10:30:00.mp4" gives "10:30:00.mp4", while "file:/tmp/a" stays whole.
std::string FromLibraryFileName(const std::string& text) {
  if (IsUnicodeUrl(text)) return text.substr(UnicodePrefixLength);
  const std::string name = platform::CodePageToUtf8(text);
  // The file protocol added by ToLibraryFileName is not part of the name.
  const size_t prefix = std::strlen(FilePrefix);
  if (name.compare(0, prefix, FilePrefix) == 0 && LooksLikeProtocolButIsLocal(name.substr(prefix)))
    return name.substr(prefix);
  return name;
}

int UnicodeOpen(TUnicodeFile& file, const std::string& url, int flags) {
  const std::string name = FromLibraryFileName(url);
  int mode;
  // The read-write test comes first because AVIO_FLAG_READ_WRITE is both bits together. Writers
  // truncate and refuse a symbolic link in the last component.
  if ((flags & AVIO_FLAG_READ_WRITE) == AVIO_FLAG_READ_WRITE)
    mode = O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW;
  else if (flags & AVIO_FLAG_WRITE)
    mode = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
  else
    mode = O_RDONLY;
  // -1 means no End limit for reads and seeks.
  file.End = -1;
  file.Handle = ::open(name.c_str(), mode | O_CLOEXEC, 0666);
  if (file.Handle < 0) return errno ? AVERROR(errno) : AVERROR(ENOENT);
  struct stat info;
  // Opening a folder read-only succeeds on POSIX, so the folder is caught with fstat, closed, and
  // reported as EISDIR.
  if (fstat(file.Handle, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(file.Handle);
    file.Handle = -1;
    return AVERROR(EISDIR);
  }
  return 0;
}

int UnicodeRead(TUnicodeFile& file, uint8_t* buffer, int size) {
  // With End=1000, the position at 990 and size 4096, only 10 bytes are requested, and at 1000 or
  // later 0 is returned as end of file.
  if (file.End >= 0) {
    const off_t at = ::lseek(file.Handle, 0, SEEK_CUR);
    if (at < 0) return -1;
    if (at >= file.End) return 0;
    size = static_cast<int>(std::min<int64_t>(size, file.End - at));
  }
  ssize_t n;
  // The read is retried while a signal interrupts it.
  do n = ::read(file.Handle, buffer, static_cast<size_t>(size));
  while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : static_cast<int>(n);
}

int UnicodeWrite(TUnicodeFile& file, const uint8_t* buffer, int size) {
  int done = 0;
  // Short writes are continued until all size bytes are written. A zero write, or an error other
  // than EINTR, returns -1, and the count of bytes already written is lost.
  while (done < size) {
    const ssize_t n = ::write(file.Handle, buffer + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += static_cast<int>(n);
  }
  return done;
}

int64_t UnicodeSeek(TUnicodeFile& file, int64_t position, int whence) {
  whence &= ~AVSEEK_FORCE;
  // With End=1000, AVSEEK_SIZE answers 1000, and SEEK_END with -10 becomes SEEK_SET 990.
  if (whence == AVSEEK_SIZE && file.End >= 0) return file.End;
  if (whence == SEEK_END && file.End >= 0) {
    position += file.End;
    whence = SEEK_SET;
  }
  if (whence == AVSEEK_SIZE) {
    struct stat info;
    return fstat(file.Handle, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
  }
  const off_t result = ::lseek(file.Handle, static_cast<off_t>(position), whence);
  return result < 0 ? -1 : static_cast<int64_t>(result);
}

int UnicodeClose(TUnicodeFile& file) {
  // The handle is reset to -1, so a second close returns 0 without closing anything.
  const int rc = file.Handle >= 0 ? ::close(file.Handle) : 0;
  file.Handle = -1;
  return rc;
}

int OpenLibraryInput(AVFormatContext** context, const std::string& libraryName,
                     const AVInputFormat* format, AVDictionary** options) {
  AVIOContext* io = OpenAviWithoutIndex(libraryName, format);
  // Plain names with no damaged AVI index are opened by the library itself. Only prefixed names
  // and AVIs that are read without their index go through our I/O.
  if (!io && !IsUnicodeUrl(libraryName))
    return ff::avformat_open_input(context, libraryName.c_str(), format, options);
  const int rc = io ? 0 : OpenUnicodeIO(&io, libraryName, AVIO_FLAG_READ);
  if (rc < 0) {
    // When our own open fails, a context passed in is freed and nulled, just as
    // avformat_open_input does when it fails.
    if (*context) ff::avformat_free_context(*context);
    *context = nullptr;
    return rc;
  }
  // A context is allocated up front so that pb can be attached to it before the open.
  if (!*context) *context = ff::avformat_alloc_context();
  if (!*context) {
    CloseUnicodeIO(&io);
    return AVERROR(ENOMEM);
  }
  (*context)->pb = io;
  const int opened = ff::avformat_open_input(context, libraryName.c_str(), format, options);
  if (opened < 0) CloseUnicodeIO(&io);  // the library freed the context, not our I/O
  return opened;
}

void CloseLibraryInput(AVFormatContext** context) {
  if (!*context) return;
  // pb is taken before the close, since avformat_close_input frees the context but leaves a
  // caller-supplied pb open. Without the flag, custom is null and CloseUnicodeIO does nothing.
  AVIOContext* custom = ((*context)->flags & AVFMT_FLAG_CUSTOM_IO) ? (*context)->pb : nullptr;
  ff::avformat_close_input(context);
  CloseUnicodeIO(&custom);
}

bool IsLocalLibraryName(const std::string& libraryName) {
  return NamesLocalFile(libraryName) && libraryName != "-";
}

// Unlike FromLibraryFileName, this strips the prefix or "file:" without converting from the code
// page, so the path stays in library bytes.
std::string LocalPathOfLibraryName(const std::string& libraryName) {
  if (IsUnicodeUrl(libraryName)) return libraryName.substr(UnicodePrefixLength);
  if (libraryName.compare(0, std::strlen(FilePrefix), FilePrefix) == 0)
    return libraryName.substr(std::strlen(FilePrefix));
  return libraryName;
}

int OpenLibraryOutput(AVFormatContext* context, const std::string& libraryName, int flags,
                      AVDictionary** options, bool createNew) {
  if (!IsLocalLibraryName(libraryName))
    return ff::avio_open2(&context->pb, libraryName.c_str(), flags, nullptr, options);
  // Local files are opened here: never through a symbolic link, and a new name only where asked.
  const std::string path = LocalPathOfLibraryName(libraryName);
  auto* file = new TUnicodeFile;
  // AVIO_FLAG_READ asks for read-write access. Without it the file is opened write-only.
  int mode = ((flags & AVIO_FLAG_READ) ? O_RDWR : O_WRONLY) | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  // With O_CREAT, O_EXCL fails with EEXIST when anything already has the name, a symbolic link
  // included. Otherwise an existing file is truncated.
  mode |= createNew ? O_EXCL : O_TRUNC;
  file->Handle = ::open(path.c_str(), mode, 0666);
  if (file->Handle < 0) {
    const int error = errno ? errno : ENOENT;
    delete file;
    return AVERROR(error);
  }
  struct stat info {};
  // Regular files, character devices and FIFOs are accepted. Any other kind is closed and reported
  // as EISDIR.
  if (fstat(file->Handle, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode) &&
      !S_ISFIFO(info.st_mode)) {
    UnicodeClose(*file);
    delete file;
    return AVERROR(EISDIR);
  }
  const bool pipe = S_ISFIFO(info.st_mode);
  context->pb = WrapUnicodeFile(file, true);
  // On failure WrapUnicodeFile has already closed and deleted the file.
  if (!context->pb) return AVERROR(ENOMEM);
  // A FIFO cannot seek back, so the library is told not to try.
  if (pipe) context->pb->seekable = 0;
  // The flag marks pb as ours, so that CloseLibraryOutput closes it through CloseUnicodeIO.
  context->flags |= AVFMT_FLAG_CUSTOM_IO;
  return 0;
}

void CloseLibraryOutput(AVFormatContext* context) {
  if (!context || !context->pb) return;
  if (context->flags & AVFMT_FLAG_CUSTOM_IO) {
    CloseUnicodeIO(&context->pb);
    // The flag is cleared together with the now-null pb, so the context no longer claims custom
    // I/O.
    context->flags &= ~AVFMT_FLAG_CUSTOM_IO;
  } else {
    ff::avio_closep(&context->pb);
  }
}
