#pragma once
// The media probe: opens a file with the format library only to describe it (container,
// duration, bit rate, metadata, programs, streams) and writes the text report that the media
// information window reads. Owned by the conversion component, by each task (one per input,
// attached to the engine's open input) and by the player.
#include <cstdint>
#include <string>

#include "media/open_deadline.h"

struct AVFormatContext;
struct AVStream;
struct AVDictionary;
struct AVCodecParameters;

struct TFileStreamInfo {
  int64_t StartTime = -1;  // microseconds
  int64_t Duration = -1;   // microseconds
  int32_t BitRate = -1;    // bit/s, the container's total
  int64_t Timestamp = -1;  // seconds since 1970-01-01 UTC, 0 = none
  int32_t Year = -1;
  int32_t Track = -1;
  std::string Title, Author, Rights, Comment, Album, Genre;
};

// What audio and video stream records share.
struct TMediaStreamInfo {
  std::string Language;
  std::string Codec;
  int64_t StreamStartTime = -1;  // in the stream's time base
  int64_t StartTime = -1;        // microseconds
  int64_t StreamDuration = -1;   // in the stream's time base
  int64_t Duration = -1;         // microseconds
  int32_t BitRate = -1;
};

struct TAudioStreamInfo : TMediaStreamInfo {
  int32_t Channels = -1;
  int32_t SampleRate = -1;
  int32_t SampleFormat = -1;  // AVSampleFormat
};

// Height, Width and DisplayAspectRatio are those of the upright picture: a stream that its
// track turns a quarter (Rotation 90 or 270) is as wide as its stored pictures are high.
struct TVideoStreamInfo : TMediaStreamInfo {
  int32_t Height = -1;
  int32_t Width = -1;
  float DisplayAspectRatio = -1.0f;
  int32_t Rotation = 0;      // degrees clockwise the stored pictures are turned for display
  bool Mirrored = false;     // flipped left to right before the turn
  int32_t PixelFormat = -1;  // AVPixelFormat
  int32_t FrameRateNum = -1;
  int32_t FrameRateDen = -1;
};

class TCustomAVProbe {
 public:
  TCustomAVProbe();
  virtual ~TCustomAVProbe();
  TCustomAVProbe(const TCustomAVProbe&) = delete;
  TCustomAVProbe& operator=(const TCustomAVProbe&) = delete;

  // Recomputes the summary values from the held context (all -1 when none).
  virtual void Analyse();
  // Takes a context opened by someone else; it must outlive the attachment.
  virtual void Attach(AVFormatContext* context);
  virtual void Close();

  // Throws std::runtime_error when a conversion library is not loaded; other failures return
  // false with LastErrMsg. formatName may be null or empty for automatic detection.
  bool Open(const std::string& fileName, const char* formatName = nullptr);

  TFileStreamInfo GetFileStreamInfo();
  TAudioStreamInfo GetAudioStreamInfo(int streamIndex = -1);
  TVideoStreamInfo GetVideoStreamInfo(int streamIndex = -1);
  std::string GetFileName() const;
  std::string GetFormatName() const;
  std::string GetFormatLongName() const;
  // Lines ended by CR LF; empty when nothing is open.
  std::string ReportText();

  AVFormatContext* Context() const { return Context_; }
  const std::string& ForcedFormat() const { return ForcedFormat_; }
  const std::string& LastErrMsg() const { return LastErrMsg_; }
  // The library's code of the last failed open (0 when the last open did not fail there).
  int LastErrorCode() const { return LastErrorCode_; }
  int64_t FileSize() const { return FileSize_; }
  int StreamCount() const { return StreamCount_; }
  int ProgramCount() const { return ProgramCount_; }
  int AudioStreamCount() const { return AudioStreamCount_; }
  int VideoStreamCount() const { return VideoStreamCount_; }
  int SubtitleStreamCount() const { return SubtitleStreamCount_; }
  int FirstAudioStream() const { return FirstAudioStream_; }
  int FirstVideoStream() const { return FirstVideoStream_; }
  int FirstSubtitleStream() const { return FirstSubtitleStream_; }

 protected:
  // Logs text at the log level of the library level number (24 warning, 16 error) and keeps it
  // as LastErrMsg.
  void ReportError(int libraryLevel, const std::string& text);

 private:
  void CheckLibraries() const;
  // Common checks of the stream getters; returns the resolved index or -1 after reporting.
  int ResolveStream(int streamIndex, int mediaType, int firstOfKind, const char* kindName);
  // Fills what audio and video records share from the stream.
  void FillMediaStreamInfo(TMediaStreamInfo& info, AVStream* stream);
  std::string StreamLine(int index);

  AVFormatContext* Context_ = nullptr;
  bool OwnsContext_ = false;
  // Bounds the opening of a file (kept with the context it is attached to).
  TOpenDeadline Deadline_;
  std::string ForcedFormat_;
  std::string LastErrMsg_;
  int LastErrorCode_ = 0;
  int64_t FileSize_ = -1;
  int StreamCount_ = -1;
  int ProgramCount_ = -1;
  int AudioStreamCount_ = -1;
  int VideoStreamCount_ = -1;
  int SubtitleStreamCount_ = -1;
  int FirstAudioStream_ = -1;
  int FirstVideoStream_ = -1;
  int FirstSubtitleStream_ = -1;
};

class TAVProbe : public TCustomAVProbe {};

// Pieces of the report, also used by the media information window's tests.
namespace avprobe {
// "%d Byte", "%.2f KB", "%.2f MB" or "%.2f GB".
std::string FormatFileSize(int64_t size);
// hh:mm:ss.mmm of a duration in microseconds.
std::string FormatDuration(int64_t microseconds);
// Seconds with six decimals ("%d.%.6d"), a leading "-" for negative times.
std::string FormatStartTime(int64_t microseconds);
// ", 29.97 fps", ", 25 tbr", ", 90k tbn".
std::string FormatRate(double rate, const char* unit);
// The common name of an ID3v2 frame key, other keys unchanged.
std::string MetadataKeyName(const std::string& key);
// The "Metadata:" block with its entry lines (each ended by CR LF); empty when the dictionary
// is empty or holds only "language".
std::string MetadataBlock(const AVDictionary* metadata, const std::string& prefix);
// "name(long name)" of the decoder, or a name or tag text when there is no decoder.
std::string CodecDescription(const AVCodecParameters* parameters);
}  // namespace avprobe
