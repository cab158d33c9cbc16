// The libraries' own option sets of a job: codec, container and scaler options, recorded as
// they are set and copied into every context the job creates; codec lookup by name.
#include <cstring>
#include <mutex>

#include "engine/custom_ffmpeg.h"
#include "media/ff.h"
#include "media/loader.h"
#include "media/log_router.h"

namespace {

// Keeps one codec context per media type, a format context and a scaler context as holders of
// option values set by name. SetToolOption finds which holder knows a name, stores the value there
// and records the name, falling back to encoder-private and muxer-private lists. ApplyToolOptions,
// PrivateOptionsFor and ApplyMuxerToolOptions later pass the values on to real contexts.
// CreateToolOptionSets must run before SetToolOption has any effect. SetTypes and ParamFlags share
// an index: a holder's media type and the flag that selects its options.
constexpr AVMediaType SetTypes[5] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_DATA,
                                     AVMEDIA_TYPE_SUBTITLE, AVMEDIA_TYPE_ATTACHMENT};
constexpr int ParamFlags[5] = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0,
                               AV_OPT_FLAG_SUBTITLE_PARAM, 0};

// Rate options the codec context now shares between audio and video; a plain name means the
// video value ("ab" and "a"-prefixed names reach the audio set).
constexpr const char* VideoOnlyOptions[] = {"b", "maxrate", "minrate", "bufsize"};

// True for an empty string or one made only of spaces and control bytes (values up to 0x20).
bool IsBlank(const std::string& text) {
  for (unsigned char c : text)
    if (c > ' ') return false;
  return true;
}

bool IsVideoOnly(const std::string& name) {
  for (const char* option : VideoOnlyOptions)
    if (name == option) return true;
  return false;
}

// Searches the encoder's private class without an instance; a codec with no private class has no
// private options.
bool HasPrivateOption(const AVCodec* codec, const char* name) {
  if (!codec->priv_class) return false;
  const AVClass* privClass = codec->priv_class;
  return ff::av_opt_find(&privClass, name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

// Sets the value into a scratch private context of that encoder: the value's own check.
bool EncoderAccepts(const AVCodec* codec, const std::string& name, const std::string& value) {
  // A fresh context for each check tries the value against the encoder's own rules without
  // touching any holder; a failed allocation counts as refused.
  AVCodecContext* scratch = ff::avcodec_alloc_context3(codec);
  if (!scratch) return false;
  const bool accepted =
      scratch->priv_data && ff::av_opt_set(scratch->priv_data, name.c_str(), value.c_str(), 0) >= 0;
  // Freed under CodecLock, as the holders are in FreeToolOptionSets.
  std::lock_guard guard(CodecLock());
  ff::avcodec_free_context(&scratch);
  return accepted;
}

}  // namespace

void TCustomFFmpeg::CreateToolOptionSets() {
  for (int t = 0; t < 5; ++t) {
    // Allocated without a codec, so only generic codec options exist; codec_type marks the media
    // type each holder stands for.
    ToolCodecSets_[t] = ff::avcodec_alloc_context3(nullptr);
    if (ToolCodecSets_[t]) ToolCodecSets_[t]->codec_type = SetTypes[t];
  }
  ToolFormatSet_ = ff::avformat_alloc_context();
  // This 16×16 same-format scaler never converts anything; it only carries scaler options,
  // starting from Opt.SwsFlags.
  ToolScalerSet_ = ff::sws_getContext(16, 16, AV_PIX_FMT_YUV420P, 16, 16, AV_PIX_FMT_YUV420P,
                                      Opt.SwsFlags, nullptr, nullptr, nullptr);
  // Any single failure frees whatever was made and throws, so the holders exist all together or
  // not at all.
  if (!ToolFormatSet_ || !ToolScalerSet_ || !ToolCodecSets_[0] || !ToolCodecSets_[1] ||
      !ToolCodecSets_[2] || !ToolCodecSets_[3] || !ToolCodecSets_[4]) {
    FreeToolOptionSets();
    throw FFmpegException("Cannot allocate the library option sets");
  }
}

void TCustomFFmpeg::FreeToolOptionSets() {
  // Each pointer is nulled, so a second call, or a call after a partly failed creation, frees
  // nothing twice.
  for (AVCodecContext*& set : ToolCodecSets_) {
    if (!set) continue;
    std::lock_guard guard(CodecLock());
    ff::avcodec_free_context(&set);
    set = nullptr;
  }
  if (ToolFormatSet_) ff::avformat_free_context(ToolFormatSet_);
  ToolFormatSet_ = nullptr;
  if (ToolScalerSet_) ff::sws_freeContext(ToolScalerSet_);
  ToolScalerSet_ = nullptr;
  // The recorded names and kept values belong to the freed holders' job, so the lists are cleared
  // with them.
  RecordedOptions_.clear();
  PrivateOptions_.clear();
  MuxerOptions_.clear();
}

bool TCustomFFmpeg::SetToolOption(const std::string& name, const std::string& value) {
  // Blank names or values, and calls before the holders exist, are refused before any lookup.
  if (IsBlank(name) || IsBlank(value) || !ToolCodecSets_[0]) return false;
  const char* key = name.c_str();
  const AVOption* found = nullptr;
  int result = 0;

  const bool videoOnly = IsVideoOnly(name);
  for (int t = 0; t < 5; ++t) {
    // Video-only rate names skip the audio and subtitle holders but still reach the video holder
    // and the data and attachment holders, whose flags are 0.
    if (videoOnly && ParamFlags[t] != 0 && t != 0) continue;
    // The lookup always runs on the video holder with this holder's flag; flag 0 matches any
    // option, and the first refused value stops the loop.
    const AVOption* option = ff::av_opt_find(ToolCodecSets_[0], key, nullptr, ParamFlags[t], 0);
    if (!option) continue;
    found = option;
    result = ff::av_opt_set(ToolCodecSets_[t], key, value.c_str(), 0);
    if (result < 0) break;
  }
  // Only a name that no codec holder knows is tried on the format holder, then on the scaler
  // holder.
  for (void* set : {static_cast<void*>(ToolFormatSet_), static_cast<void*>(ToolScalerSet_)}) {
    if (found) break;
    if ((found = ff::av_opt_find(set, key, nullptr, 0, 0)))
      result = ff::av_opt_set(set, key, value.c_str(), 0);
  }
  // A leading a, v or s picks the audio, video or subtitle holder and the rest of the name is
  // looked up there, so "ab" sets "b" on the audio holder.
  if (!found && name.size() > 1) {
    AVCodecContext* set = name[0] == 'a'   ? ToolCodecSets_[1]
                          : name[0] == 'v' ? ToolCodecSets_[0]
                          : name[0] == 's' ? ToolCodecSets_[3]
                                           : nullptr;
    if (set && (found = ff::av_opt_find(set, key + 1, nullptr, 0, 0)))
      result = ff::av_opt_set(set, key + 1, value.c_str(), 0);
  }
  // Unknown to every holder: encoder-private options are tried first, then muxer-private ones; a 0
  // from both returns false without a log line.
  if (!found) {
    int privateResult = SetPrivateToolOption(name, value);
    if (privateResult == 0) privateResult = SetMuxerToolOption(name, value);
    if (privateResult == 0) return false;
    // 1 becomes success, and -1 becomes an invalid value that is logged below.
    result = privateResult > 0 ? 0 : -1;
  }
  if (result < 0) {
    ff::av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n", value.c_str(),
               name.c_str());
    return false;
  }
  // The library's own option name is recorded when a holder knew it (for "ab", "b"), otherwise the
  // given name; ApplyToolOptions looks these names up again later.
  RecordedOptions_.push_back(found ? found->name : name);
  // Setting a debug option in the codec or format holder raises the logger to debug level.
  if (ToolCodecSets_[0]->debug != 0 || ToolFormatSet_->debug != 0)
    TFFLogger::Get().SetLogLevel(llDebug);
  return true;
}

// Looks a name up among the private options of the encoders chosen for video, audio and
// subtitles; for media types with no encoder chosen yet, among every encoder of that type that
// has it. Keeps the value per encoder. 1 kept, -1 no such encoder took the value, 0 unknown.
int TCustomFFmpeg::SetPrivateToolOption(const std::string& name, const std::string& value) {
  const std::pair<AVMediaType, const std::string*> chosen[] = {
      {AVMEDIA_TYPE_VIDEO, &Opt.VideoCodecName},
      {AVMEDIA_TYPE_AUDIO, &Opt.AudioCodecName},
      {AVMEDIA_TYPE_SUBTITLE, &Opt.SubtitleCodecName}};
  bool known = false;
  std::vector<std::string> accepted;
  for (const auto& [type, codecName] : chosen) {
    if (codecName->empty()) continue;
    const AVCodec* codec = ff::avcodec_find_encoder_by_name(codecName->c_str());
    // A chosen name that finds no encoder, or an encoder of another media type, is skipped rather
    // than refused.
    if (!codec || codec->type != type || !HasPrivateOption(codec, name.c_str())) continue;
    known = true;
    if (EncoderAccepts(codec, name, value)) accepted.push_back(codec->name);
  }
  // The search widens only when no chosen encoder knows the name, and it covers only encoders
  // whose media type has none chosen yet.
  if (!known) {
    void* iterator = nullptr;
    while (const AVCodec* codec = ff::av_codec_iterate(&iterator)) {
      if (!ff::av_codec_is_encoder(codec) || !HasPrivateOption(codec, name.c_str())) continue;
      bool typeOpen = false;
      for (const auto& [type, codecName] : chosen)
        if (type == codec->type && codecName->empty()) typeOpen = true;
      if (!typeOpen) continue;
      known = true;
      if (EncoderAccepts(codec, name, value)) accepted.push_back(codec->name);
    }
  }
  if (!known) return 0;
  if (accepted.empty()) return -1;
  // One entry per accepting encoder; repeated calls append, and in PrivateOptionsFor the later
  // value of a name wins.
  for (const std::string& encoder : accepted) PrivateOptions_.push_back({encoder, name, value});
  return 1;
}

// Options that today belong to particular containers ("muxrate" of the MPEG muxers and the
// like): kept by name and set on every later output whose container has them.
// 1 kept, 0 no container knows the name.
int TCustomFFmpeg::SetMuxerToolOption(const std::string& name, const std::string& value) {
  void* iterator = nullptr;
  // The first muxer with a private option of that name decides; the value is not checked here,
  // only set later by ApplyMuxerToolOptions, whose result is ignored.
  while (const AVOutputFormat* format = ff::av_muxer_iterate(&iterator)) {
    if (!format->priv_class) continue;
    const AVClass* cls = format->priv_class;
    if (!ff::av_opt_find(&cls, name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ)) continue;
    MuxerOptions_.push_back({name, value});
    return 1;
  }
  return 0;
}

void TCustomFFmpeg::ApplyMuxerToolOptions(AVFormatContext* context) const {
  // Needs an output context with a muxer and its private data; kept options this container lacks
  // are skipped.
  if (!context->priv_data || !context->oformat || !context->oformat->priv_class) return;
  for (const auto& [name, value] : MuxerOptions_)
    if (ff::av_opt_find(context->priv_data, name.c_str(), nullptr, 0, 0))
      ff::av_opt_set(context->priv_data, name.c_str(), value.c_str(), 0);
}

AVDictionary* TCustomFFmpeg::PrivateOptionsFor(const std::string& encoderName) const {
  // Starts null, so an encoder with no kept options gets a null dictionary; the caller owns what
  // is returned.
  AVDictionary* options = nullptr;
  for (const TPrivateOption& option : PrivateOptions_)
    if (option.Encoder == encoderName)
      ff::av_dict_set(&options, option.Name.c_str(), option.Value.c_str(), 0);
  return options;
}

// Copies each recorded option from a holder to a real context as a string, passing only options
// that carry every bit of flags; a failing set is ignored.
void TCustomFFmpeg::ApplyToolOptions(void* target, void* source, int flags) {
  if (!target || !source) return;
  for (const std::string& name : RecordedOptions_) {
    const AVOption* option = ff::av_opt_find(source, name.c_str(), nullptr, 0, 0);
    if (!option || (option->flags & flags) != flags) continue;
    uint8_t* value = nullptr;
    if (ff::av_opt_get(source, name.c_str(), 0, &value) >= 0 && value)
      ff::av_opt_set(target, name.c_str(), reinterpret_cast<const char*>(value), 0);
    // av_opt_get allocates the string, and av_free also takes the null left by a failed get.
    ff::av_free(value);
  }
}

bool TCustomFFmpeg::FindCodec(const std::string& name, int mediaType, int strictness,
                              bool encoder, int& codecId) {
  // An empty name means no codec was asked for: success with AV_CODEC_ID_NONE.
  if (name.empty()) {
    codecId = AV_CODEC_ID_NONE;
    return true;
  }
  const char* kind = encoder ? "encoder" : "decoder";
  const AVCodec* codec = encoder ? ff::avcodec_find_encoder_by_name(name.c_str())
                                 : ff::avcodec_find_decoder_by_name(name.c_str());
  char text[1024];
  if (!codec) {
    snprintf(text, sizeof text, "Unknown %s '%s'", kind, name.c_str());
    LastErrMsg = text;
    return false;
  }
  // A name that finds a codec of another media type fails, with LastErrMsg set as for an unknown
  // name.
  if (codec->type != mediaType) {
    snprintf(text, sizeof text, "Invalid %s type '%s'", kind, name.c_str());
    LastErrMsg = text;
    return false;
  }
  // Experimental codecs pass only when strictness is at or below FF_COMPLIANCE_EXPERIMENTAL.
  if ((codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) &&
      strictness > FF_COMPLIANCE_EXPERIMENTAL) {
    snprintf(text, sizeof text,
             "%s '%s' is experimental and might produce bad results.\r\n"
             "Add '-strict experimental' if you want to use it.",
             kind, codec->name);
    LastErrMsg = text;
    const AVCodec* standard =
        encoder ? ff::avcodec_find_encoder(codec->id) : ff::avcodec_find_decoder(codec->id);
    // The default codec for the same id is offered as an alternative only when it is not
    // experimental itself.
    if (standard && !(standard->capabilities & AV_CODEC_CAP_EXPERIMENTAL)) {
      snprintf(text, sizeof text, "\r\nOr use the non experimental %s '%s'.", kind,
               standard->name);
      LastErrMsg += text;
    }
    return false;
  }
  // codecId is written only on success or for an empty name; a failure leaves it as it was.
  codecId = codec->id;
  return true;
}
