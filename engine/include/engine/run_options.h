#pragma once
// The option-driven part of a job's run state: what the option vocabulary sets and the inputs,
// outputs and set-up consume. Every field starts at its default; Reset restores them.
#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct AVBSFContext;

inline constexpr int MaxStreams = 20;  // streams per file

struct TStreamMap {
  int FileIndex = 0;
  int StreamIndex = 0;
  int SyncFileIndex = 0;
  int SyncStreamIndex = 0;
};

struct TMetaDataMap {
  int OutFile = 0;
  int InFile = 0;
};

// A bitstream filter named by "vbsf"/"absf"/"sbsf"; the context is created per output stream at
// set-up from the name (a name is checked when the option is given).
struct TBitstreamFilterSpec {
  std::string Name;
};

struct TRational {
  int Num = 0;
  int Den = 0;
};

struct TRunOptions {
  std::string FileFormat;          // "f": forced container of the next input or output
  bool PgmYuvCompat = false;
  int64_t RecordingTime = INT64_MAX;  // "t"
  int64_t LimitFileSize = 0;          // "fs", bytes
  int64_t StartTime = 0;              // "ss"
  int64_t InputTsOffset = 0;          // "itsoffset"
  int64_t RecTimestamp = 0;           // "timestamp", seconds
  // "itsscale": per (input file, stream); indexed [input][stream], grown on demand.
  std::vector<std::array<double, MaxStreams>> InputTsScale;
  std::vector<std::pair<std::string, std::string>> MetaData;  // "metadata"
  std::vector<TStreamMap> StreamMaps;                          // "map"
  std::vector<TMetaDataMap> MetaDataMaps;                      // "map_meta_data"
  std::array<int, MaxStreams> StreamIdMap{};                   // "streamid"

  int FrameWidth = 0, FrameHeight = 0;  // "s", crop
  float FrameAspectRatio = 0;           // "aspect"
  int FramePixFmt = -1;                 // "pix_fmt" (AVPixelFormat, -1 none)
  int AudioSampleFmt = -1;              // "sample_fmt" (AVSampleFormat, -1 none)
  int FrameTopBand = 0, FrameBottomBand = 0, FrameLeftBand = 0, FrameRightBand = 0;
  int MaxFramesVideo = INT_MAX, MaxFramesAudio = INT_MAX, MaxFramesData = INT_MAX;
  TRational FrameRate;                  // "r"
  float VideoQScale = 0;                // "qscale"
  std::vector<uint16_t> IntraMatrix;    // "intra_matrix": empty or 64 coefficients
  std::vector<uint16_t> InterMatrix;    // "inter_matrix"
  std::string VideoRcOverrideString;    // "rc_override"
  bool VideoDisable = false;            // "vn"
  int VideoDiscard = 0;                 // "vdt"
  std::string VideoCodecName;           // "vcodec"
  bool VideoStreamCopy = false;
  uint32_t VideoCodecTag = 0;           // "vtag"
  std::string VideoLanguage;            // "vlang"
  bool SameQuality = false;             // "sameq"
  bool DoDeinterlace = false;           // "deinterlace"
  int TopFieldFirst = -1;               // "top"
  int MeThreshold = 0;                  // "me_threshold"
  int IntraDcPrecision = 8;             // "dc"
  bool LoopInput = false;               // "loop_input"
  int LoopOutput = -1;                  // "loop_output"
  bool QpHist = false;                  // "qphist"
  std::string VFilters;                 // "vf", "vfilters"
  // "fitpad": a picture whose display shape differs from the output frame's is fitted inside it
  // with black bars instead of being stretched to fill it.
  bool FitWithBars = false;
  bool IntraOnly = false;               // "intra"

  int AudioSampleRate = 44100;          // "ar"
  int64_t ChannelLayout = 0;            // from the input
  float AudioQScale = -99999.0f;        // "aq"
  bool AudioDisable = false;            // "an"
  int AudioChannels = 2;                // "ac"
  std::string AudioCodecName;           // "acodec"
  bool AudioStreamCopy = false;
  uint32_t AudioCodecTag = 0;           // "atag"
  std::string AudioLanguage;            // "alang"

  bool SubtitleDisable = false;         // "sn"
  std::string SubtitleCodecName;        // "scodec"
  bool SubtitleStreamCopy = false;
  std::string SubtitleLanguage;         // "slang"
  uint32_t SubtitleCodecTag = 0;        // "stag"

  float MuxPreload = 0.5f;              // "muxpreload", seconds
  float MuxMaxDelay = 0.7f;             // "muxdelay", seconds
  bool DoPktDump = false, DoHexDump = false;  // "dump", "hex"
  bool DoPsnr = false;                  // "psnr"
  int DoPass = 0;                       // "pass"
  std::string PassLogFileName;          // "passlogfile" (empty = "ffmpeg2pass")
  int VideoSyncMethod = -1;             // "vsync"
  int AudioSyncMethod = 0;              // "async"
  float AudioDriftThreshold = 0.1f;     // "adrift_threshold"
  bool CopyTs = false;                  // "copyts"
  bool OptShortest = false;             // "shortest"
  int VideoGlobalHeader = 0;            // "vglobal"
  std::string VStatsFileName;           // "vstats", "vstats_file"
  int OptProgramId = 0;                 // "programid"
  int CopyInitialNonKeyframes = 0;      // "copyinkf"
  bool RateEmu = false;                 // "re"
  int VideoChannel = 0;                 // "vc"
  std::string VideoStandard;            // "tvstd"
  int AudioVolume = 256;                // "vol"
  bool ExitOnError = false;             // "xerror"
  int Verbose = 1;                      // "v"
  int ThreadCount = 1;
  bool InputSync = false;               // "isync"
  bool ForceFps = false;                // "force_fps"
  float DtsDeltaThreshold = 10.0f;      // "dts_delta_threshold", seconds
  int SwsFlags = 4;                     // SWS_BICUBIC

  std::vector<TBitstreamFilterSpec> VideoBitstreamFilters;     // "vbsf"
  std::vector<TBitstreamFilterSpec> AudioBitstreamFilters;     // "absf"
  std::vector<TBitstreamFilterSpec> SubtitleBitstreamFilters;  // "sbsf"
  bool UsingVHook = false;              // "vhook" accepted at least once
};
