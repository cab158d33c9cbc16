// Transcode set-up: stream records, sources for every output stream, copy and encoder set-up,
// opened codecs, metadata, chapters, headers and the stream-mapping log.
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/custom_ffmpeg.h"
#include "engine/run_internal.h"
#include "engine/source_program.h"
#include "media/ff.h"
#include "media/lib_error.h"
#include "media/loader.h"
#include "media/log_router.h"

const char* MediaTypeName(int type) {
  static const char* const names[] = {"Video", "Audio", "Data", "Subtitle", "Attachment"};
  return type >= 0 && type <= 4 ? names[type] : "Unknown";
}

bool IsAttachedPicture(const AVStream* st) {
  return st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
         (st->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

double OutputTime(const TOutputStream& ost) {
  const TEncodeState& s = *ost.S;
  if (s.Copy)
    return s.LastDts == AV_NOPTS_VALUE ? 0.0
                                       : static_cast<double>(s.LastDts + s.LastDuration) * ff::av_q2d(ost.St->time_base);
  return static_cast<double>(s.SyncOpts) * ff::av_q2d(s.Enc->time_base);
}

namespace {

// Copies entries that the target does not have yet.
// The depth the source's samples have, as far as the coded format of an encoder can hold it: a
// 10-bit picture coded as 8-bit 4:2:0 is 8-bit to that encoder (MPEG-4 refuses a depth of 10).
int RawDepthFor(const AVCodecContext* enc, int sourceDepth) {
  int limit = 0;
  if (enc->codec_type == AVMEDIA_TYPE_VIDEO && enc->pix_fmt != AV_PIX_FMT_NONE) {
    if (const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(enc->pix_fmt))
      limit = desc->comp[0].depth;
  } else if (enc->codec_type == AVMEDIA_TYPE_AUDIO && enc->sample_fmt != AV_SAMPLE_FMT_NONE) {
    limit = ff::av_get_bytes_per_sample(enc->sample_fmt) * 8;
  }
  return limit > 0 ? std::min(sourceDepth, limit) : sourceDepth;
}

void CopyMissingMetadata(AVDictionary** target, const AVDictionary* source) {
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = ff::av_dict_get(source, "", entry, AV_DICT_IGNORE_SUFFIX)))
    ff::av_dict_set(target, entry->key, entry->value, AV_DICT_DONT_OVERWRITE);
}

// Copies a source file's tags (title, artist, album, track, date, ...) that the target does not
// have yet, leaving out what only describes the source's container and the program that wrote it.
void CopyMissingTags(AVDictionary** target, const AVDictionary* source) {
  static const char* const containerKeys[] = {"encoder", "major_brand", "minor_version",
                                              "compatible_brands"};
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = ff::av_dict_get(source, "", entry, AV_DICT_IGNORE_SUFFIX))) {
    if (std::any_of(std::begin(containerKeys), std::end(containerKeys),
                    [&](const char* key) { return strcasecmp(key, entry->key) == 0; }))
      continue;
    ff::av_dict_set(target, entry->key, entry->value, AV_DICT_DONT_OVERWRITE);
  }
}

}  // namespace

// Opens one output stream's encoder with its private options and fills the stream's parameters.
void TCustomFFmpeg::OpenEncoder(TOutputStream& ost, const AVCodec* codec) {
  TEncodeState& s = *ost.S;
  AVCodecContext* enc = s.Enc;
  if (enc->codec_type == AVMEDIA_TYPE_AUDIO) enc->time_base = {1, enc->sample_rate};
  if (enc->codec_type == AVMEDIA_TYPE_SUBTITLE) enc->time_base = AV_TIME_BASE_Q;
  AVDictionary* options = nullptr;
  ff::av_dict_copy(&options, OutputFiles[ost.FileIndex].EncoderOptions[ost.Index], 0);
  int rc;
  {
    std::lock_guard lock(CodecLock());
    rc = ff::avcodec_open2(enc, codec, &options);
  }
  ff::av_dict_free(&options);
  if (rc < 0) {
    // No memory, too many open files: the parameters are not to blame.
    const std::string message =
        IsMachineFault(rc)
            ? Format("Error while opening encoder for output stream #%d.%d (%s): %s", ost.FileIndex,
                     ost.Index, MediaTypeName(enc->codec_type), LibErrorText(rc).c_str())
            : Format(
                  "Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect "
                  "parameters such as bit_rate, rate, width or height. Please check error log "
                  "message to find out more detail information.",
                  ost.FileIndex, ost.Index, MediaTypeName(enc->codec_type));
    LogText(llError, message, this);
    throw FFmpegException(message);
  }
  s.Opened = true;
  OpenEncoders_.push_back(enc);
  ExtraSize_ += enc->extradata_size;
  if (ff::avcodec_parameters_from_context(ost.St->codecpar, enc) < 0)
    throw FFmpegException("Not enough memory");
  ost.St->time_base = enc->time_base;
  // What the encoder tells the container about itself (buffer sizes for the MPEG muxers, …).
  for (int i = 0; i < enc->nb_coded_side_data; ++i) {
    const AVPacketSideData& side = enc->coded_side_data[i];
    if (uint8_t* data = ff::av_stream_new_side_data(ost.St, side.type, side.size))
      std::memcpy(data, side.data, side.size);
  }
  if (enc->codec_type == AVMEDIA_TYPE_VIDEO) {
    ost.St->avg_frame_rate = enc->framerate;
    ost.St->sample_aspect_ratio = enc->sample_aspect_ratio;
  }
  s.Frame.reset(ff::av_frame_alloc());
  s.Packet.reset(ff::av_packet_alloc());
  if (!s.Frame || !s.Packet) throw FFmpegException("Not enough memory");
  if (enc->codec_type == AVMEDIA_TYPE_AUDIO) {
    s.Fifo.reset(ff::av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 4096));
    if (!s.Fifo) throw FFmpegException("av_fifo_alloc fail");
  }
  OpenBitstreamFilters(ost, codec->name);
}

// The stream's bitstream filters in a chain, each fed what the one before gives out; the
// stream takes the last one's parameters (a filter may rewrite the codec's extra data) and keeps
// the tag chosen for the container.
void TCustomFFmpeg::OpenBitstreamFilters(TOutputStream& ost, const char* codecName) {
  TEncodeState& s = *ost.S;
  for (const std::string& name : s.BsfNames) {
    const AVBitStreamFilter* filter = ff::av_bsf_get_by_name(name.c_str());
    AVBSFContext* bsf = nullptr;
    if (!filter || ff::av_bsf_alloc(filter, &bsf) < 0)
      throw FFmpegException(Format("Unknown bitstream filter %s", name.c_str()));
    const AVBSFContext* previous = s.Bsfs.empty() ? nullptr : s.Bsfs.back().get();
    s.Bsfs.emplace_back(bsf);
    if (ff::avcodec_parameters_copy(bsf->par_in, previous ? previous->par_out : ost.St->codecpar) <
        0)
      throw FFmpegException("Not enough memory");
    bsf->time_base_in = previous ? previous->time_base_out : ost.St->time_base;
    if (ff::av_bsf_init(bsf) < 0)
      throw FFmpegException(Format("%s failed for stream %d, codec %s", name.c_str(), ost.Index, codecName));
  }
  if (s.Bsfs.empty()) return;
  const uint32_t tag = ost.St->codecpar->codec_tag;
  if (ff::avcodec_parameters_copy(ost.St->codecpar, s.Bsfs.back()->par_out) < 0)
    throw FFmpegException("Not enough memory");
  ost.St->codecpar->codec_tag = tag;
}

// An encoder that codes slices on threads of its own (chosen by the engine, not asked for by the
// job) keeps them only while its pictures are not much smaller than the decoded ones. When the
// source's pictures are at least twice the bytes of the encoder's (a 10-bit 4:4:4 or a 1080p
// source coded at 720p, any large source made small), decoding is the heavier side and keeps the
// cores busy on its own threads; the encoder's slices would only add a second set of its tables
// and a worst-case packet buffer (12 MiB more at 720p) without making the job faster.
void TCustomFFmpeg::BalanceEncoderThreads(TOutputStream& ost, const TInputStream& ist) {
  AVCodecContext* enc = ost.S->Enc;
  const AVCodecParameters* par = ist.St->codecpar;
  if (Opt.ThreadCount != 1 || enc->thread_count <= 1 || par->format < 0) return;
  const int decoded = ff::av_image_get_buffer_size(static_cast<AVPixelFormat>(par->format),
                                                   par->width, par->height, 1);
  const int encoded = ff::av_image_get_buffer_size(enc->pix_fmt, enc->width, enc->height, 1);
  if (decoded > 0 && encoded > 0 && decoded >= 2 * static_cast<int64_t>(encoded))
    enc->thread_count = 1;
}

// Opens the encoders still closed: subtitle encoders only when subtitles is set, the others only
// when it is not.
void TCustomFFmpeg::OpenEncoders(bool subtitles) {
  for (TOutputStream& ost : Ost_) {
    TEncodeState& s = *ost.S;
    if (!s.EncodingNeeded || s.Opened) continue;
    if ((s.Enc->codec_type == AVMEDIA_TYPE_SUBTITLE) != subtitles) continue;
    const TOutputFile& file = OutputFiles[ost.FileIndex];
    const AVCodec* codec = file.EncoderByName[ost.Index];
    if (!codec) codec = ff::avcodec_find_encoder(s.Enc->codec_id);
    if (!codec) {
      const std::string message = Format("Encoder (codec id %d) not found for output stream #%d.%d (%s)",
                                         static_cast<int>(s.Enc->codec_id), ost.FileIndex, ost.Index,
                                         MediaTypeName(s.Enc->codec_type));
      LogText(llError, message, this);
      throw FFmpegException(message);
    }
    if (s.Enc->codec_type == AVMEDIA_TYPE_VIDEO) {
      // The graph from the decoded pictures to the encoder fixes the encoder's size.
      LastErrMsg.clear();
      if (!BuildFilterGraph(ost, Ist_[ost.SourceIndex], nullptr))
        throw FFmpegException(LastErrMsg.empty() ? "Error opening filters!"
                                                 : "Error opening filters: " + LastErrMsg);
      BalanceEncoderThreads(ost, Ist_[ost.SourceIndex]);
    }
    if (subtitles) {
      const AVCodecContext* decoder = Ist_[ost.SourceIndex].Decoder;
      if (decoder && decoder->subtitle_header && !s.Enc->subtitle_header) {
        s.Enc->subtitle_header = static_cast<uint8_t*>(ff::av_mallocz(decoder->subtitle_header_size + 1));
        if (!s.Enc->subtitle_header) throw FFmpegException("Not enough memory");
        std::memcpy(s.Enc->subtitle_header, decoder->subtitle_header, decoder->subtitle_header_size);
        s.Enc->subtitle_header_size = decoder->subtitle_header_size;
      }
    }
    OpenEncoder(ost, codec);
  }
}

// Coded pictures are turned upright and carry no turn; copied ones keep the source's matrix.
void TCustomFFmpeg::CarryDisplayTurn(TOutputStream& ost, const TInputStream& ist) {
  if (ist.Turn.IsNone()) return;
  if (!ost.S->Copy) {
    ff::av_dict_set(&ost.St->metadata, "rotate", nullptr, 0);
    return;
  }
  for (int i = 0; i < ist.St->nb_side_data; ++i) {
    const AVPacketSideData& side = ist.St->side_data[i];
    if (side.type != AV_PKT_DATA_DISPLAYMATRIX) continue;
    if (uint8_t* data = ff::av_stream_new_side_data(ost.St, side.type, side.size))
      std::memcpy(data, side.data, side.size);
  }
}

void TCustomFFmpeg::SetupTranscode() {
  // 1. Input streams.
  Ist_.clear();
  for (size_t f = 0; f < InputFiles.size(); ++f) {
    TInputFile& input = InputFiles[f];
    input.IstIndex = static_cast<int>(Ist_.size());
    input.EofReached = false;
    for (unsigned s = 0; s < input.Ctx->nb_streams; ++s) {
      TInputStream ist;
      ist.FileIndex = static_cast<int>(f);
      ist.StreamIndex = static_cast<int>(s);
      ist.St = input.Ctx->streams[s];
      if (ist.St->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) ist.Turn = StreamDisplayTurn(ist.St);
      if (Opt.RateEmu) ist.Start = ff::av_gettime();
      ist.BeforeStart = input.SeekStart != AV_NOPTS_VALUE;
      Ist_.push_back(ist);
    }
  }

  // 2. Output streams. Joined outputs repeat one context: their streams share encoder state.
  Ost_.clear();
  std::vector<std::shared_ptr<TEncodeState>> firstSegment;
  for (size_t j = 0; j < OutputFiles.size(); ++j) {
    TOutputFile& file = OutputFiles[j];
    if (file.Ctx->nb_streams == 0) {
      ff::av_dump_format(file.Ctx, static_cast<int>(j), file.LibraryName.c_str(), 1);
      throw FFmpegException(Format("Output file #%d does not contain any stream", static_cast<int>(j)));
    }
    for (unsigned k = 0; k < file.Ctx->nb_streams; ++k) {
      TOutputStream ost;
      ost.FileIndex = static_cast<int>(j);
      ost.Index = static_cast<int>(k);
      ost.St = file.Ctx->streams[k];
      if (file.Shared) {
        ost.S = firstSegment[k];
      } else {
        ost.S = std::make_shared<TEncodeState>();
        ost.S->Enc = file.Encoders[k];
        ost.S->Copy = file.StreamCopy[k];
        for (const TBitstreamFilterSpec& spec : file.BitstreamFilters[k])
          ost.S->BsfNames.push_back(spec.Name);
        if (j == 0 || !JoinMode) firstSegment.push_back(ost.S);
      }
      Ost_.push_back(ost);
    }
  }
  if (!Opt.StreamMaps.empty()) {
    if (Opt.StreamMaps.size() != Ost_.size())
      throw FFmpegException("Number of stream maps must match number of output streams");
    for (const TStreamMap& map : Opt.StreamMaps) {
      if (map.FileIndex < 0 || map.FileIndex >= static_cast<int>(InputFiles.size()) ||
          map.StreamIndex < 0 || map.StreamIndex >= InputFiles[map.FileIndex].NbStreams)
        throw FFmpegException(
            Format("Could not find input stream #%d.%d", map.FileIndex, map.StreamIndex));
      if (map.SyncFileIndex < 0 || map.SyncFileIndex >= static_cast<int>(InputFiles.size()) ||
          map.SyncStreamIndex < 0 ||
          map.SyncStreamIndex >= InputFiles[map.SyncFileIndex].NbStreams)
        throw FFmpegException(
            Format("Could not find sync stream #%d.%d", map.SyncFileIndex, map.SyncStreamIndex));
    }
  }

  // 3. Sources.
  for (size_t i = 0; i < Ost_.size(); ++i) {
    TOutputStream& ost = Ost_[i];
    const int type = ost.S->Enc->codec_type;
    const std::pair<int, int> fixed = OutputFiles[ost.FileIndex].FixedSource[ost.Index];
    if (fixed.first >= 0) {
      ost.SourceIndex = ost.SyncIndex = InputFiles[fixed.first].IstIndex + fixed.second;
    } else if (!Opt.StreamMaps.empty()) {
      const TStreamMap& map = Opt.StreamMaps[i];
      const int source = InputFiles[map.FileIndex].IstIndex + map.StreamIndex;
      const int sourceType = Ist_[source].St->codecpar->codec_type;
      if (sourceType != type) {
        ff::av_dump_format(OutputFiles[ost.FileIndex].Ctx, ost.FileIndex,
                           OutputFiles[ost.FileIndex].LibraryName.c_str(), 1);
        throw FFmpegException(Format("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)",
                                     map.FileIndex, map.StreamIndex, MediaTypeName(sourceType),
                                     ost.FileIndex, ost.Index, MediaTypeName(type)));
      }
      ost.SourceIndex = source;
      ost.SyncIndex = InputFiles[map.SyncFileIndex].IstIndex + map.SyncStreamIndex;
    } else {
      auto inProgram = [&](const TInputStream& ist) {
        if (!Opt.OptProgramId) return true;
        AVFormatContext* ctx = InputFiles[ist.FileIndex].Ctx;
        for (unsigned p = 0; p < ctx->nb_programs; ++p) {
          if (ctx->programs[p]->id != Opt.OptProgramId) continue;
          for (unsigned s = 0; s < ctx->programs[p]->nb_stream_indexes; ++s)
            if (static_cast<int>(ctx->programs[p]->stream_index[s]) == ist.StreamIndex) return true;
        }
        return false;
      };
      int best = -1;
      int bestFrames = -1;
      for (size_t k = 0; k < Ist_.size(); ++k) {
        const TInputStream& ist = Ist_[k];
        // A cover picture is taken only when nothing else is there (below).
        if (!ist.Discard || ist.St->codecpar->codec_type != type ||
            ist.St->discard == AVDISCARD_ALL || IsAttachedPicture(ist.St))
          continue;
        if (JoinMode && ist.FileIndex != ost.FileIndex) continue;
        if (!inProgram(ist)) continue;
        // A stream of several programs: without a program asked for, the first one's streams.
        const AVFormatContext* source = InputFiles[ist.FileIndex].Ctx;
        if (!Opt.OptProgramId && !InProgram(source, SourceProgram(source), ist.StreamIndex))
          continue;
        // The libraries no longer tell how many frames the probe saw. The stream the library
        // itself finds best for the kind in its input (by disposition, then the frames its probe
        // saw, then bit rate) leads when it is still unused; otherwise the first unused candidate
        // in file and stream order is taken.
        const int frames = ff::av_find_best_stream(InputFiles[ist.FileIndex].Ctx,
                                                   static_cast<AVMediaType>(type), -1, -1, nullptr,
                                                   0) == ist.StreamIndex
                               ? 1
                               : 0;
        if (frames > bestFrames) {
          best = static_cast<int>(k);
          bestFrames = frames;
        }
      }
      if (best < 0 && !Opt.OptProgramId && !JoinMode) {
        for (size_t k = 0; k < Ist_.size(); ++k)
          if (Ist_[k].St->codecpar->codec_type == type && Ist_[k].St->discard != AVDISCARD_ALL)
            best = static_cast<int>(k);
      }
      if (best < 0) {
        ff::av_dump_format(OutputFiles[ost.FileIndex].Ctx, ost.FileIndex,
                           OutputFiles[ost.FileIndex].LibraryName.c_str(), 1);
        throw FFmpegException(Format("Could not find input stream matching output stream #%d.%d (%s)",
                                     ost.FileIndex, ost.Index, MediaTypeName(type)));
      }
      ost.SourceIndex = best;
      ost.SyncIndex = best;
    }
    Ist_[ost.SourceIndex].Discard = false;
  }

  // 4. Codec parameters: copy or encoder set-up.
  for (TOutputStream& ost : Ost_) {
    TInputStream& ist = Ist_[ost.SourceIndex];
    TEncodeState& s = *ost.S;
    AVCodecParameters* in = ist.St->codecpar;
    CopyMissingMetadata(&ost.St->metadata, ist.St->metadata);
    CarryDisplayTurn(ost, ist);
    ost.St->disposition = ist.St->disposition;
    // A cover coded anew is a picture stream of its own: containers take covers only as images.
    if (!s.Copy) ost.St->disposition &= ~AV_DISPOSITION_ATTACHED_PIC;
    if (s.Opened || (JoinMode && ost.FileIndex != 0)) {
      if (!s.Copy) ist.DecodingNeeded = true;
      continue;  // a later segment of a joined output: the stream is already set up
    }
    AVCodecContext* enc = s.Enc;
    enc->bits_per_raw_sample =
        s.Copy ? in->bits_per_raw_sample : RawDepthFor(enc, in->bits_per_raw_sample);
    enc->chroma_sample_location = in->chroma_location;
    if (s.Copy) {
      if (static_cast<uint64_t>(in->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE > INT_MAX)
        throw FFmpegException("icodec.extradata_size is invalid (too large)");
      const uint32_t tag = enc->codec_tag;
      // A copied cover picture is no video the hooks or the preview could see.
      if (in->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (HookCallback && !IsAttachedPicture(ist.St))
          throw FFmpegException("-vcodec copy and CustomHook are incompatible (frames are not decoded)");
        if (Opt.UsingVHook && !IsAttachedPicture(ist.St))
          throw FFmpegException("-vcodec copy and -vhook are incompatible (frames are not decoded)");
        if (PreviewFlags_ && !IsAttachedPicture(ist.St))
          throw FFmpegException("-vcodec copy and PostHooks are incompatible (frames are not decoded)");
      } else if (in->codec_type == AVMEDIA_TYPE_AUDIO) {
        if (Opt.AudioVolume != 256)
          throw FFmpegException("-acodec copy and -vol are incompatible (frames are not decoded)");
      } else if (in->codec_type != AVMEDIA_TYPE_SUBTITLE && in->codec_type != AVMEDIA_TYPE_DATA) {
        throw FFmpegException("invalid codec_type of output stream");
      }
      const AVRational sar = ost.St->sample_aspect_ratio;
      if (ff::avcodec_parameters_copy(ost.St->codecpar, in) < 0)
        throw FFmpegException("av_mallocz fail");
      // Keep the source's tag only where the container accepts it for this codec.
      AVCodecParameters* out = ost.St->codecpar;
      const AVOutputFormat* oformat = OutputFiles[ost.FileIndex].Ctx->oformat;
      if (tag) {
        out->codec_tag = tag;
      } else if (!oformat->codec_tag ||
                 ff::av_codec_get_id(oformat->codec_tag, in->codec_tag) == in->codec_id ||
                 ff::av_codec_get_tag(oformat->codec_tag, in->codec_id) <= 0) {
        out->codec_tag = in->codec_tag;
      } else {
        out->codec_tag = 0;
      }
      if (in->codec_type == AVMEDIA_TYPE_AUDIO &&
          ((in->codec_id == AV_CODEC_ID_MP3 && in->block_align == 1) ||
           in->codec_id == AV_CODEC_ID_AC3))
        out->block_align = 0;
      if (in->codec_type == AVMEDIA_TYPE_VIDEO && (sar.num && sar.den) &&
          !(ist.St->sample_aspect_ratio.num))
        ost.St->sample_aspect_ratio = sar;
      else
        ost.St->sample_aspect_ratio = ist.St->sample_aspect_ratio;
      ost.St->time_base = ist.St->time_base;
      // AVI stores one picture per tick of its time base: a fine one (1/90000 of a program
      // stream) would fill the file with empty frames, so it takes the base picture rate.
      const AVRational base = ist.St->r_frame_rate;
      if (in->codec_type == AVMEDIA_TYPE_VIDEO && std::strcmp(oformat->name, "avi") == 0 &&
          base.num > 0 && base.den > 0 && ff::av_q2d(ist.St->time_base) < 0.5 / ff::av_q2d(base))
        ost.St->time_base = av_inv_q(base);
      ost.St->avg_frame_rate = ist.St->avg_frame_rate;
      ost.St->r_frame_rate = ist.St->r_frame_rate;
      enc->time_base = ist.St->time_base;
      s.Packet.reset(ff::av_packet_alloc());
      if (!s.Packet) throw FFmpegException("Not enough memory");
      // H.264 and HEVC stored with length prefixes (MP4, Matroska) need start codes in
      // containers that keep no global header and do not convert them themselves (AVI, MPEG-PS).
      const bool lengthPrefixed = in->extradata_size > 0 && in->extradata[0] == 1;
      const char* annexB = in->codec_id == AV_CODEC_ID_H264   ? "h264_mp4toannexb"
                           : in->codec_id == AV_CODEC_ID_HEVC ? "hevc_mp4toannexb"
                                                              : nullptr;
      if (annexB && lengthPrefixed && !(oformat->flags & AVFMT_GLOBALHEADER) &&
          !oformat->check_bitstream &&
          std::find(s.BsfNames.begin(), s.BsfNames.end(), annexB) == s.BsfNames.end())
        s.BsfNames.insert(s.BsfNames.begin(), annexB);
      OpenBitstreamFilters(ost, "copy");
      s.Opened = true;
      continue;
    }
    // Encoder set-up.
    switch (enc->codec_type) {
      case AVMEDIA_TYPE_AUDIO:
        s.AudioResample = in->sample_rate != enc->sample_rate || Opt.AudioSyncMethod > 1 ||
                          in->ch_layout.nb_channels != enc->ch_layout.nb_channels ||
                          in->format != enc->sample_fmt;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        break;
      case AVMEDIA_TYPE_VIDEO:
        if (enc->pix_fmt == AV_PIX_FMT_NONE)
          throw FFmpegException("Video pixel format is unknown, stream cannot be encoded");
        s.TopBand = Opt.FrameTopBand;
        s.BottomBand = Opt.FrameBottomBand;
        s.LeftBand = Opt.FrameLeftBand;
        s.RightBand = Opt.FrameRightBand;
        s.Crop = s.TopBand || s.BottomBand || s.LeftBand || s.RightBand;
        if (ToolScalerSet_) {
          int64_t flags = 0;
          if (ff::av_opt_get_int(ToolScalerSet_, "sws_flags", 0, &flags) >= 0)
            Opt.SwsFlags = static_cast<int>(flags);
        }
        if (enc->width == 0 || enc->height == 0) {
          enc->width = in->width - s.LeftBand - s.RightBand;
          enc->height = in->height - s.TopBand - s.BottomBand;
        }
        break;
      default:
        throw FFmpegException("invalid codec_type of output stream");
    }
    s.EncodingNeeded = true;
    ist.DecodingNeeded = true;
    // Two-pass log files.
    if (enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)) {
      const std::string prefix = Opt.PassLogFileName.empty() ? "ffmpeg2pass" : Opt.PassLogFileName;
      std::string logName = prefix + "-" + std::to_string(&ost - Ost_.data()) + ".log";
      if (logName.size() > 1023) logName.resize(1023);
      if (enc->flags & AV_CODEC_FLAG_PASS1) {
        s.PassLog.reset(ff::fopen(logName.c_str(), "wb"));
        if (!s.PassLog)
          throw FFmpegException(Format("Cannot write log file %s for pass-1 encoding", logName.c_str()));
      } else {
        std::ifstream in(logName, std::ios::binary);
        if (!in)
          throw FFmpegException(Format("Cannot read file: Error reading log file \"%s\" for pass-2 encoding",
                                       logName.c_str()));
        std::stringstream content;
        content << in.rdbuf();
        const std::string text = content.str();
        enc->stats_in = static_cast<char*>(ff::av_malloc(text.size() + 1));
        if (!enc->stats_in)
          throw FFmpegException(Format("Could not allocate file buffer: Error reading log file \"%s\" for "
                                       "pass-2 encoding", logName.c_str()));
        std::memcpy(enc->stats_in, text.c_str(), text.size() + 1);
      }
    }
  }

  // 5. Open encoders. Subtitle encoders wait for the decoders: they take the decoder's subtitle
  // header (the styles text subtitles are written with).
  OpenEncoders(false);

  // 6. Open decoders.
  for (TInputStream& ist : Ist_) {
    if (!ist.DecodingNeeded) continue;
    AVCodecParameters* par = ist.St->codecpar;
    const int index = static_cast<int>(&ist - Ist_.data());
    const AVCodec* codec = index < static_cast<int>(InputCodecs.size()) ? InputCodecs[index] : nullptr;
    if (!codec) codec = ff::avcodec_find_decoder(par->codec_id);
    if (!codec) {
      const std::string message = Format("Decoder (codec id %d) not found for input stream #%d.%d (%s)",
                                         static_cast<int>(par->codec_id), ist.FileIndex, ist.StreamIndex,
                                         MediaTypeName(par->codec_type));
      LogText(llError, message, this);
      throw FFmpegException(message);
    }
    // Registered at once: a set-up that fails from here on still frees it (under CodecLock).
    ist.Decoder = ff::avcodec_alloc_context3(codec);
    if (!ist.Decoder) throw FFmpegException("Not enough memory");
    OpenDecoders_.push_back(ist.Decoder);
    if (ff::avcodec_parameters_to_context(ist.Decoder, par) < 0)
      throw FFmpegException("Not enough memory");
    ist.Decoder->pkt_timebase = ist.St->time_base;
    // One decoding thread per core (the library's own choice is one more): each thread holds a
    // picture and tables of its own, and the job's other threads (the encoder's, the loop's) keep
    // the cores busy beside them. A 720p 10-bit 4:4:4 source holds 8 MiB less, an ordinary 720p
    // one 4 MiB. The decoded pictures are the same at any count.
    ist.Decoder->thread_count = std::min(ff::av_cpu_count(), 16);
    ApplyToolOptions(ist.Decoder,
                     ToolCodecSets_[par->codec_type == AVMEDIA_TYPE_AUDIO ? 1 : 0],
                     (par->codec_type == AVMEDIA_TYPE_AUDIO ? AV_OPT_FLAG_AUDIO_PARAM
                                                            : AV_OPT_FLAG_VIDEO_PARAM) |
                         AV_OPT_FLAG_DECODING_PARAM);
    int rc;
    {
      std::lock_guard lock(CodecLock());
      rc = ff::avcodec_open2(ist.Decoder, codec, nullptr);
    }
    if (rc < 0) {
      const std::string message = Format("Error while opening decoder for input stream #%d.%d (%s)",
                                         ist.FileIndex, ist.StreamIndex, MediaTypeName(par->codec_type));
      LogText(llError, message, this);
      throw FFmpegException(message);
    }
  }

  OpenEncoders(true);

  // 7. Start times.
  for (TInputStream& ist : Ist_) {
    const AVRational rate = ist.St->avg_frame_rate;
    ist.Pts = 0;
    if (rate.num && ist.St->codecpar->video_delay)
      ist.Pts = -static_cast<int64_t>(ist.St->codecpar->video_delay) * AV_TIME_BASE * rate.den / rate.num;
    ist.NextPts = AV_NOPTS_VALUE;
    ist.IsStart = true;
  }

  // 8. Metadata maps.
  for (const TMetaDataMap& map : Opt.MetaDataMaps) {
    if (map.OutFile < 0 || map.OutFile >= static_cast<int>(OutputFiles.size())) {
      const std::string message = Format("Invalid output file index %d map_meta_data(%d,%d)",
                                         map.OutFile, map.OutFile, map.InFile);
      LogText(llError, message, this);
      throw FFmpegException(message);
    }
    if (map.InFile < 0 || map.InFile >= static_cast<int>(InputFiles.size())) {
      const std::string message = Format("Invalid input file index %d map_meta_data(%d,%d)",
                                         map.InFile, map.OutFile, map.InFile);
      LogText(llError, message, this);
      throw FFmpegException(message);
    }
    CopyMissingMetadata(&OutputFiles[map.OutFile].Ctx->metadata, InputFiles[map.InFile].Ctx->metadata);
  }
  // Without maps an output keeps the tags of the input its first stream comes from: a song
  // converted keeps its title, artist, album, track and date, a film its title. Pairs given
  // with "metadata" win.
  if (Opt.MetaDataMaps.empty()) {
    for (const TOutputStream& ost : Ost_) {
      TOutputFile& file = OutputFiles[ost.FileIndex];
      if (file.Shared || ost.Index != 0) continue;
      CopyMissingTags(&file.Ctx->metadata,
                      InputFiles[Ist_[ost.SourceIndex].FileIndex].Ctx->metadata);
    }
    // Ogg keeps a song's comments (title, artist, album, date) in its sound stream, not in the
    // container: they become the output's tags too.
    for (const TOutputStream& ost : Ost_) {
      TOutputFile& file = OutputFiles[ost.FileIndex];
      const TInputStream& ist = Ist_[ost.SourceIndex];
      const AVFormatContext* source = InputFiles[ist.FileIndex].Ctx;
      if (file.Shared || ist.St->codecpar->codec_type != AVMEDIA_TYPE_AUDIO ||
          std::strcmp(source->iformat->name, "ogg") != 0)
        continue;
      CopyMissingTags(&file.Ctx->metadata, ist.St->metadata);
    }
  }

  // 9. Chapters.
  for (const TInputFile& input : InputFiles) {
    for (size_t o = 0; o < OutputFiles.size(); ++o) {
      if (OutputFiles[o].Shared) continue;
      AVFormatContext* out = OutputFiles[o].Ctx;
      for (unsigned c = 0; c < input.Ctx->nb_chapters; ++c) {
        const AVChapter* chapter = input.Ctx->chapters[c];
        const int64_t startTime = input.Ctx->start_time == AV_NOPTS_VALUE ? 0 : input.Ctx->start_time;
        const int64_t offset = ff::av_rescale_q(startTime - input.TsOffset, AV_TIME_BASE_Q, chapter->time_base);
        const int64_t limit = Opt.RecordingTime == INT64_MAX
                                  ? INT64_MAX
                                  : ff::av_rescale_q(Opt.RecordingTime, AV_TIME_BASE_Q, chapter->time_base);
        if (chapter->end < offset) continue;
        if (limit != INT64_MAX && chapter->start > offset + limit) break;
        auto** grown = static_cast<AVChapter**>(
            ff::av_realloc(out->chapters, sizeof(AVChapter*) * (out->nb_chapters + 1)));
        if (!grown) throw FFmpegException("av_realloc fail");
        out->chapters = grown;
        auto* copy = static_cast<AVChapter*>(ff::av_mallocz(sizeof(AVChapter)));
        if (!copy) throw FFmpegException("av_mallocz fail");
        copy->id = chapter->id;
        copy->time_base = chapter->time_base;
        copy->start = std::max<int64_t>(0, chapter->start - offset);
        copy->end = std::min(limit, chapter->end - offset);
        ff::av_dict_copy(&copy->metadata, chapter->metadata, 0);
        out->chapters[out->nb_chapters++] = copy;
      }
    }
  }

  // 10. Headers.
  for (size_t o = 0; o < OutputFiles.size(); ++o) {
    if (OutputFiles[o].Shared) continue;
    AVDictionary* options = nullptr;
    const int rc = ff::avformat_write_header(OutputFiles[o].Ctx, &options);
    ff::av_dict_free(&options);
    if (rc < 0) {
      // A failed write (a full disk, a lost share) is named as such; otherwise the parameters.
      const bool writeFailed = rc == AVERROR(ENOSPC) || rc == AVERROR(EIO) ||
                               rc == AVERROR(EDQUOT) || rc == AVERROR(EFBIG) ||
                               rc == AVERROR(EROFS) || rc == AVERROR(EPIPE);
      std::string message =
          writeFailed
              ? Format("Could not write header for output file #%d: %s", static_cast<int>(o),
                       LibErrorText(rc).c_str())
              : Format("Could not write header for output file #%d (incorrect codec parameters ?)",
                       static_cast<int>(o));
      // Name the stream whose codec the container cannot take, when that is the reason.
      const AVFormatContext* ctx = OutputFiles[o].Ctx;
      for (unsigned k = 0; !writeFailed && k < ctx->nb_streams; ++k) {
        const AVCodecID id = ctx->streams[k]->codecpar->codec_id;
        if (ff::avformat_query_codec(ctx->oformat, id, FF_COMPLIANCE_NORMAL) != 0) continue;
        message = Format("The %s container of output file #%d cannot take codec %s (stream #%d.%d)",
                         ctx->oformat->name, static_cast<int>(o), ff::avcodec_get_name(id),
                         static_cast<int>(o), static_cast<int>(k));
        break;
      }
      LogText(llError, message, this);
      throw FFmpegException(message);
    }
    OutputFiles[o].HeaderWritten = true;
  }
  // Outputs that are all RTP streams: the session description a receiver needs.
  std::vector<AVFormatContext*> rtp;
  for (const TOutputFile& file : OutputFiles)
    if (!file.Shared && std::strcmp(file.Ctx->oformat->name, "rtp") == 0) rtp.push_back(file.Ctx);
  if (!rtp.empty() && rtp.size() == static_cast<size_t>(std::count_if(
                                         OutputFiles.begin(), OutputFiles.end(),
                                         [](const TOutputFile& file) { return !file.Shared; }))) {
    char sdp[2048];
    if (ff::av_sdp_create(rtp.data(), static_cast<int>(rtp.size()), sdp, sizeof sdp) >= 0) {
      std::string text = sdp;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
      LogText(llInfo, "SDP:\r\n" + text, this);
    }
  }

  // 11. Mapping log.
  for (size_t o = 0; o < OutputFiles.size(); ++o)
    if (!OutputFiles[o].Shared)
      ff::av_dump_format(OutputFiles[o].Ctx, static_cast<int>(o), OutputFiles[o].LibraryName.c_str(), 1);
  if (Opt.Verbose >= 0) {
    LogText(llVerbose, "Stream mapping:", this);
    for (const TOutputStream& ost : Ost_) {
      const TInputStream& ist = Ist_[ost.SourceIndex];
      LogText(llVerbose,
              Format("  Stream #%d.%d -> #%d.%d (%s)", ist.FileIndex, ist.StreamIndex,
                     JoinMode ? 0 : ost.FileIndex, ost.Index, MediaTypeName(ost.S->Enc->codec_type)),
              this);
      if (ost.SyncIndex != ost.SourceIndex) {
        const TInputStream& sync = Ist_[ost.SyncIndex];
        LogText(llVerbose,
                Format(" [sync #%d.%d (%s)]", sync.FileIndex, sync.StreamIndex,
                       MediaTypeName(sync.St->codecpar->codec_type)),
                this);
      }
    }
  }

  // 12. Clocks.
  RunStart_ = LastReport_ = ff::av_gettime();
}
