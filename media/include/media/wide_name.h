#pragma once
// File names at the media-library boundary. A name the system code page cannot represent is
// handed to the libraries as "unicode:utf8:" + its UTF-8 bytes and opened by our own I/O
// routines; every open of a file by the libraries goes through OpenLibraryInput/OpenLibraryOutput.
#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVInputFormat;
struct AVDictionary;
struct AVIOContext;

inline constexpr const char* UnicodeUrlPrefix = "unicode:utf8:";

bool NeedsUnicodeProtocol(const std::string& name);
// The name as the libraries take it: the "unicode:utf8:" URL, or the code-page text; a local
// name whose start reads like a protocol ("10:30:00.mp4") gets the explicit "file:" protocol.
// URLs (the reserved words, "file:", "scheme://…") pass unchanged.
std::string ToLibraryFileName(const std::string& name);
// The name back from a library text; undoes ToLibraryFileName.
std::string FromLibraryFileName(const std::string& text);

// The protocol's routines on one file (also usable directly). A file with an End is read as if
// it stopped there.
struct TUnicodeFile {
  int Handle = -1;
  int64_t End = -1;
};
// flags: the libraries' AVIO_FLAG_* bits. Returns 0 or a negative error (-2 for a missing file).
int UnicodeOpen(TUnicodeFile& file, const std::string& url, int flags);
int UnicodeRead(TUnicodeFile& file, uint8_t* buffer, int size);  // 0 at end of file, -1 failure
int UnicodeWrite(TUnicodeFile& file, const uint8_t* buffer, int size);
int64_t UnicodeSeek(TUnicodeFile& file, int64_t position, int whence);  // AVSEEK_SIZE → size
int UnicodeClose(TUnicodeFile& file);

// Opens an input through avformat_open_input; "unicode:utf8:" names go through our I/O, and so
// does an AVI whose index cannot be trusted, read without that index (see avi_index.h).
// Same contract as avformat_open_input (*context may be preallocated, freed on failure).
int OpenLibraryInput(AVFormatContext** context, const std::string& libraryName,
                     const AVInputFormat* format, AVDictionary** options);
void CloseLibraryInput(AVFormatContext** context);
// A library name that stands for a file on this machine (no other protocol, not "-").
bool IsLocalLibraryName(const std::string& libraryName);
// The path the system is given for a local file's library name (the "unicode:utf8:" or "file:"
// prefix taken off): what our own file routines open, rename or remove.
std::string LocalPathOfLibraryName(const std::string& libraryName);
// The same for a name as the system gives it (UTF-8): LocalPathOfLibraryName(ToLibraryFileName).
inline std::string LocalFilePath(const std::string& name) {
  return LocalPathOfLibraryName(ToLibraryFileName(name));
}
// Opens the output's byte stream into context->pb (avio_open2 for other protocols, our I/O for
// local files). A local file is never opened through a symbolic link; with createNew the name
// must not exist yet, else an existing file is emptied.
int OpenLibraryOutput(AVFormatContext* context, const std::string& libraryName, int flags,
                      AVDictionary** options, bool createNew = false);
// Closes what OpenLibraryOutput opened (leaves the format context itself alone).
void CloseLibraryOutput(AVFormatContext* context);
