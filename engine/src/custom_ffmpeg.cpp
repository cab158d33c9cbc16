/*
 * Holds the conversion settings of one job and the teardown of its run state. The constructor only
 * checks the file limit. The destructor stops a running job before it frees the run tables, files,
 * tool option sets and part files. Reset rebuilds the state for a new job, but only once the
 * conversion libraries are loaded. Most setters pass a value to SetOption or store it in Opt, and
 * ignore empty strings, values that are too small, or AV_NOPTS_VALUE, so an unset argument keeps
 * the earlier setting.
 */
#include "engine/custom_ffmpeg.h"

#include <algorithm>

#include <stdexcept>

#include "media/ff.h"
#include "media/frame_hook.h"
#include "media/loader.h"
#include "media/preview_window.h"

// maxFiles must lie in 1..512 inclusive: 0 or 513 throws before any other state is built.
TCustomFFmpeg::TCustomFFmpeg(int maxFiles) : MaxFiles_(maxFiles) {
  if (maxFiles < 1 || maxFiles > 512) throw std::runtime_error("Assertion failure");
}

// Teardown waits for the job to stop, releases Thread_ and joins the notifier before anything is
// freed, so no thread still uses the run tables or files.
TCustomFFmpeg::~TCustomFFmpeg() {
  // A running job is stopped and waited for; its run then cleans up after itself.
  if (Running_) RequestStop(true);
  Thread_.reset();
  if (Notifier_.joinable()) Notifier_.join();
  FreeRunTables();
  CloseFiles();
  FreeToolOptionSets();
  DiscardPartFiles();
}

// Does nothing unless the conversion libraries are loaded; otherwise every setting in Opt and all
// run state return to their defaults, so the setters must be called after Reset.
void TCustomFFmpeg::Reset() {
  if (!TFFmpegLoader::Instance().AreLoaded(ConversionLibraries)) return;
  CloseFiles();
  DiscardPartFiles();
  FreeToolOptionSets();
  if (FrameHooks_) ReleaseFrameHooks(*FrameHooks_);
  FrameHooks_.reset();
  Opt = TRunOptions{};
  InputCodecs.clear();
  JoinMode = false;
  UseFilterGraph = false;
  Running_ = false;
  StopRequested_ = false;
  Terminated_ = false;
  NotifierClaimed_ = false;
  Finished = false;
  ErrorOccurred = false;
  ErrorText.clear();
  // Stays -1 until SetRecordingTime gives a duration.
  TotalDuration = -1;
  FreeRunTables();
  VideoSize_ = AudioSize_ = ExtraSize_ = 0;
  DupFrames_ = DropFrames_ = 0;
  DupDropHappened_ = false;
  std::fill(std::begin(QpHistogram_), std::end(QpHistogram_), 0);
  PictureCounter_ = 0;
  LastPreview_ = 0;
  // Fresh option sets come last, after the old ones were freed above.
  CreateToolOptionSets();
}

void TCustomFFmpeg::SetFileFormat(const std::string& format) { SetOption("f", format); }

void TCustomFFmpeg::SetToolOptionInt(const std::string& name, int value) {
  SetToolOption(name, std::to_string(value));
}

// An empty rate keeps whatever "r" was set to before; the other string setters follow the same
// rule.
void TCustomFFmpeg::SetFrameRate(const std::string& rate) {
  if (!rate.empty()) SetOption("r", rate);
}

void TCustomFFmpeg::SetFrameSize(const std::string& size) {
  if (!size.empty()) SetOption("s", size);
}

void TCustomFFmpeg::SetFrameAspect(const std::string& aspect) {
  if (!aspect.empty()) SetOption("aspect", aspect);
}

// All four edges are set every time, zeros included.
void TCustomFFmpeg::SetCrop(int top, int bottom, int left, int right) {
  SetOption("croptop", std::to_string(top));
  SetOption("cropbottom", std::to_string(bottom));
  SetOption("cropleft", std::to_string(left));
  SetOption("cropright", std::to_string(right));
}

void TCustomFFmpeg::SetCodecNames(const std::string& audio, const std::string& video,
                                  const std::string& subtitle) {
  if (!audio.empty()) SetOption("acodec", audio);
  if (!video.empty()) SetOption("vcodec", video);
  if (!subtitle.empty()) SetOption("scodec", subtitle);
}

void TCustomFFmpeg::SetCodecTags(const std::string& audio, const std::string& video) {
  if (!audio.empty()) SetOption("atag", audio);
  if (!video.empty()) SetOption("vtag", video);
}

void TCustomFFmpeg::SetVideoFilters(const std::string& filters) {
  if (!filters.empty()) SetOption("vf", filters);
}

// Non-positive values are skipped one by one: (0, 2) changes only the channel count.
void TCustomFFmpeg::SetAudioFormat(int sampleRate, int channels) {
  if (sampleRate > 0) Opt.AudioSampleRate = sampleRate;
  if (channels > 0) Opt.AudioChannels = channels;
}

// 0 is accepted and only negative values are ignored; 256 is the value that skips ApplyVolume
// during decoding.
void TCustomFFmpeg::SetVolume(int volume) {
  if (volume >= 0) Opt.AudioVolume = volume;
}

void TCustomFFmpeg::SetMuxTiming(float maxDelay, float preload) {
  if (maxDelay > 0) Opt.MuxMaxDelay = maxDelay;
  if (preload > 0) Opt.MuxPreload = preload;
}

// Stored unchecked, negative values included.
void TCustomFFmpeg::SetSyncMethods(int audioSync, int videoSync) {
  Opt.AudioSyncMethod = audioSync;
  Opt.VideoSyncMethod = videoSync;
}

void TCustomFFmpeg::SetProgramId(int programId) {
  if (programId >= 0) Opt.OptProgramId = programId;
}

void TCustomFFmpeg::SetStartTime(int64_t startTime) {
  if (startTime != AV_NOPTS_VALUE) Opt.StartTime = startTime;
}

// The recording time also becomes TotalDuration, replacing its unknown value of -1.
void TCustomFFmpeg::SetRecordingTime(int64_t recordingTime) {
  if (recordingTime == AV_NOPTS_VALUE) return;
  Opt.RecordingTime = recordingTime;
  TotalDuration = recordingTime;
}

// Entries are appended in call order, and a repeated key is kept twice.
void TCustomFFmpeg::AddMetaData(const std::string& key, const std::string& value) {
  Opt.MetaData.emplace_back(key, value);
}
