/*
 * Converts text between UTF-8 and the system charset through iconv, and skips iconv entirely when
 * that charset is UTF-8. The charset is the environment locale's, read once, unless
 * SetSystemCodePage has set an override; charsetLock guards the override for callers on any
 * thread. Convert runs the iconv loop for both directions, and each caller chooses the substitute
 * text and how far to skip past a bad sequence.
 */
#include "platform/codepage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <mutex>

namespace platform {

namespace {

std::mutex charsetLock;
std::string overrideCharset;

std::string LocaleCharset() {
  // A function-local static initialised once. newlocale with "" reads LC_CTYPE from the
  // environment, and ANSI_X3.4-1968 is used when that fails or gives no name.
  static const std::string charset = [] {
    // Read the environment's locale without disturbing the process's own.
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    std::string name = loc ? nl_langinfo_l(CODESET, loc) : "ANSI_X3.4-1968";
    if (loc) freelocale(loc);
    return name.empty() ? std::string("ANSI_X3.4-1968") : name;
  }();
  return charset;
}

bool IsUtf8(const std::string& charset) { return charset == "UTF-8" || charset == "utf8"; }

// Converts in→out with iconv; unconvertible sequences are replaced by the substitute.
bool Convert(const char* to, const char* from, const std::string& in, std::string& out,
             const std::string& substitute, size_t skipOnError) {
  out.clear();
  iconv_t cd = iconv_open(to, from);
  // When iconv cannot open the conversion, the input is copied unchanged and false is returned.
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    out = in;
    return false;
  }
  bool exact = true;
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buffer[1024];
  while (srcLeft > 0) {
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, sizeof buffer - dstLeft);
    if (rc == static_cast<size_t>(-1)) {
      // E2BIG only means the buffer is full: what was converted is already appended, and the loop
      // continues with an empty buffer.
      if (errno == E2BIG) continue;
      exact = false;
      out += substitute;
      // Skip one whole UTF-8 character (or one byte for other sources).
      size_t skip = 1;
      if (skipOnError == 0 && srcLeft > 0) {
        const unsigned char lead = static_cast<unsigned char>(*src);
        // A UTF-8 lead byte gives the length of its character: 0xE4 skips 3 bytes. The skip is
        // clamped to the bytes that remain.
        skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      }
      if (skip > srcLeft) skip = srcLeft;
      src += skip;
      srcLeft -= skip;
    }
  }
  char* dst = buffer;
  size_t dstLeft = sizeof buffer;
  // Null input makes iconv write any shift sequence that returns a stateful charset to its initial
  // state.
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(buffer, sizeof buffer - dstLeft);
  iconv_close(cd);
  return exact;
}

}  // namespace

std::string SystemCodePage() {
  std::lock_guard guard(charsetLock);
  return overrideCharset.empty() ? LocaleCharset() : overrideCharset;
}

void SetSystemCodePage(const std::string& charset) {
  std::lock_guard guard(charsetLock);
  overrideCharset = charset;
}

bool Utf8ToCodePage(const std::string& utf8, std::string& out) {
  const std::string charset = SystemCodePage();
  if (IsUtf8(charset)) {
    out = utf8;
    return true;
  }
  return Convert(charset.c_str(), "UTF-8", utf8, out, "?", 0);
}

std::string CodePageToUtf8(const std::string& bytes) {
  const std::string charset = SystemCodePage();
  if (IsUtf8(charset)) return bytes;
  std::string out;
  Convert("UTF-8", charset.c_str(), bytes, out, "\xEF\xBF\xBD", 1);
  return out;
}

}  // namespace platform
