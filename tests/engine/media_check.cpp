/*
 * Helpers that read back what a job wrote (packet times per stream, audio as interleaved 16-bit
 * samples, packed pictures, combing per picture, tags) and that write the special clips the output
 * tests use. Readers open files through OpenInput, and the audio and picture readers decode
 * through DecodeBestStream, which feeds each decoded frame to a callback. Writers go through
 * CreateOutput, then add streams, then OpenAndWriteHeader, packets and Finish, in that order.
 * Stream probing and codec opening are serialised with CodecLock. Any failure throws
 * std::runtime_error via Fail, naming the file and, when a library code is given, its error text.
 */
#include "media_check.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "media/ff.h"
#include "media/ff_ptr.h"
#include "media/loader.h"
#include "media/wide_name.h"

namespace {

using ff::CodecPtr;
using ff::FramePtr;
using ff::InputPtr;
using ff::OutputPtr;
using ff::PacketPtr;
using ff::SwrFree;

[[noreturn]] void Fail(const std::string& file, const std::string& what, int code = 0) {
  // A zero code, as passed by the out-of-memory and stream-setup failures, yields just "file:
  // what".
  throw std::runtime_error(file + ": " + what + (code ? ": " + ff::ErrorText(code) : ""));
}


// The raw context is wrapped only once opening succeeded, so a failed open leaves nothing to free;
// probing runs under the same lock as codec opening because it may open decoders itself.
InputPtr OpenInput(const std::string& file) {
  AVFormatContext* raw = nullptr;
  int rc = OpenLibraryInput(&raw, ToLibraryFileName(file), nullptr, nullptr);
  if (rc < 0) Fail(file, "cannot open", rc);
  InputPtr input(raw);
  {
    std::lock_guard lock(CodecLock());
    rc = ff::avformat_find_stream_info(input.get(), nullptr);
  }
  if (rc < 0) Fail(file, "no stream info", rc);
  return input;
}

// The muxer is picked by format name alone, never guessed from the file name, and asked for
// bitexact output so repeated runs write the same bytes.
OutputPtr CreateOutput(const std::string& file, const char* format) {
  AVFormatContext* raw = nullptr;
  const int rc = ff::avformat_alloc_output_context2(&raw, nullptr, format, nullptr);
  if (rc < 0 || !raw) Fail(file, std::string("no muxer ") + format, rc);
  OutputPtr output(raw);
  output->flags |= AVFMT_FLAG_BITEXACT;
  return output;
}

// Must run after every stream has been added and given parameters, because the header is built
// from them and the muxer may change each stream's time base here.
void OpenAndWriteHeader(AVFormatContext* output, const std::string& file) {
  int rc = OpenLibraryOutput(output, ToLibraryFileName(file), AVIO_FLAG_WRITE, nullptr);
  if (rc < 0) Fail(file, "cannot create", rc);
  if ((rc = ff::avformat_write_header(output, nullptr)) < 0) Fail(file, "write header", rc);
}

// A file is complete only after the trailer; WriteJumpingClip patches its file only after this and
// after releasing the context.
void Finish(AVFormatContext* output, const std::string& file) {
  const int rc = ff::av_write_trailer(output);
  if (rc < 0) Fail(file, "write trailer", rc);
}

// The rectangle is half-open, x0 to x1 and y0 to y1 exclusive, on a single 8-bit plane.
void FillRect(uint8_t* plane, int linesize, int x0, int y0, int x1, int y1, uint8_t value) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) plane[static_cast<ptrdiff_t>(y) * linesize + x] = value;
}

// The frame-number pattern of tests/support/frame_pattern.h in a gray picture.
void DrawNumber(AVFrame* frame, int number) {
  const int width = frame->width, height = frame->height;
  FillRect(frame->data[0], frame->linesize[0], 0, 0, width, height, 96);
  // Sixteen cells, bit 0 at the top left, eight per row in two rows each an eighth of the height
  // tall; e.g. number 5 lights cells 0 and 2 at 235 and leaves the rest at 16 on the 96
  // background.
  for (int bit = 0; bit < 16; ++bit) {
    const int row = bit / 8, column = bit % 8;
    FillRect(frame->data[0], frame->linesize[0], column * width / 8, row * height / 8,
             (column + 1) * width / 8, (row + 1) * height / 8, (number >> bit) & 1 ? 235 : 16);
  }
}

}  // namespace

// Stream fields come from the container before any packet is read; then every packet's times go,
// in read order, to the summary of its stream_index.
std::vector<TStreamSummary> SummarizeFile(const std::string& file) {
  InputPtr input = OpenInput(file);
  std::vector<TStreamSummary> streams(input->nb_streams);
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodecParameters* par = input->streams[i]->codecpar;
    TStreamSummary& s = streams[i];
    s.Type = par->codec_type;
    s.CodecId = par->codec_id;
    s.Width = par->width;
    s.Height = par->height;
    s.SampleRate = par->sample_rate;
    s.Channels = par->ch_layout.nb_channels;
    s.TimeBaseNum = input->streams[i]->time_base.num;
    s.TimeBaseDen = input->streams[i]->time_base.den;
    s.FrameRateNum = input->streams[i]->avg_frame_rate.num;
    s.FrameRateDen = input->streams[i]->avg_frame_rate.den;
    s.Cover = input->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC;
  }
  PacketPtr packet(ff::av_packet_alloc());
  if (!packet) Fail(file, "out of memory");
  // Reading stops at the first negative return, so a read error ends the summary as end of file
  // does.
  while (ff::av_read_frame(input.get(), packet.get()) >= 0) {
    TStreamSummary& s = streams[packet->stream_index];
    s.Pts.push_back(packet->pts);
    s.Durations.push_back(packet->duration);
    s.Dts.push_back(packet->dts);
    ff::av_packet_unref(packet.get());
  }
  return streams;
}

namespace {

// Decodes the best stream of the kind and hands every frame to onFrame, decoder drained at the end.
void DecodeBestStream(const std::string& file, AVMediaType type,
                      const std::function<void(AVCodecContext*, AVFrame*)>& onFrame) {
  InputPtr input = OpenInput(file);
  const AVCodec* codec = nullptr;
  // A failed search passes its negative code to Fail; the chosen decoder comes back through codec.
  const int index = ff::av_find_best_stream(input.get(), type, -1, -1, &codec, 0);
  if (index < 0 || !codec) Fail(file, "no decodable stream of that kind", index);
  CodecPtr decoder(ff::avcodec_alloc_context3(codec));
  if (!decoder) Fail(file, "out of memory");
  int rc = ff::avcodec_parameters_to_context(decoder.get(), input->streams[index]->codecpar);
  if (rc < 0) Fail(file, "decoder parameters", rc);
  {
    std::lock_guard lock(CodecLock());
    rc = ff::avcodec_open2(decoder.get(), codec, nullptr);
  }
  if (rc < 0) Fail(file, "cannot open decoder", rc);
  PacketPtr packet(ff::av_packet_alloc());
  FramePtr frame(ff::av_frame_alloc());
  if (!packet || !frame) Fail(file, "out of memory");
  // Frames are taken until the decoder wants more input (EAGAIN) or is fully drained (EOF); any
  // other code fails. The frame is released after each callback, so onFrame must copy what it
  // keeps.
  auto drain = [&] {
    while ((rc = ff::avcodec_receive_frame(decoder.get(), frame.get())) >= 0) {
      onFrame(decoder.get(), frame.get());
      ff::av_frame_unref(frame.get());
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) Fail(file, "decode", rc);
  };
  while (ff::av_read_frame(input.get(), packet.get()) >= 0) {
    // Packets of other streams are skipped but still released before the next read.
    if (packet->stream_index == index) {
      rc = ff::avcodec_send_packet(decoder.get(), packet.get());
      if (rc < 0) Fail(file, "decode", rc);
      drain();
    }
    ff::av_packet_unref(packet.get());
  }
  // A null packet starts draining, so the last drain returns buffered frames and ends on EOF.
  ff::avcodec_send_packet(decoder.get(), nullptr);
  drain();
}

}  // namespace

TDecodedAudio DecodeAudio(const std::string& file) {
  TDecodedAudio audio;
  std::unique_ptr<SwrContext, SwrFree> swr;
  DecodeBestStream(file, AVMEDIA_TYPE_AUDIO, [&](AVCodecContext* decoder, AVFrame* frame) {
    // Rate and channel count are taken from the decoder on every frame, so the last frame's values
    // remain.
    audio.SampleRate = decoder->sample_rate;
    audio.Channels = decoder->ch_layout.nb_channels;
    // The converter is built once, from the first frame's layout, format and rate; it keeps layout
    // and rate and changes only the sample format to packed S16.
    if (!swr) {
      SwrContext* raw = nullptr;
      if (ff::swr_alloc_set_opts2(&raw, &frame->ch_layout, AV_SAMPLE_FMT_S16, frame->sample_rate,
                                  &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                                  frame->sample_rate, 0, nullptr) < 0 ||
          ff::swr_init(raw) < 0) {
        ff::swr_free(&raw);
        Fail(file, "cannot convert samples");
      }
      swr.reset(raw);
    }
    const size_t at = audio.Samples.size();
    // Room for the whole frame is made first, then trimmed to what the converter returned, e.g.
    // 1024 stereo samples grow the buffer by 2048 values.
    audio.Samples.resize(at + static_cast<size_t>(frame->nb_samples) * audio.Channels);
    uint8_t* out = reinterpret_cast<uint8_t*>(audio.Samples.data() + at);
    const int got =
        ff::swr_convert(swr.get(), &out, frame->nb_samples,
                        const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (got < 0) Fail(file, "convert", got);
    audio.Samples.resize(at + static_cast<size_t>(got) * audio.Channels);
  });
  return audio;
}

// Times are counted in samples (time base 1/sampleRate), so each packet's time is its first
// sample's index, shifted only past jumpAt.
void WriteTonePackets(const std::string& file, int sampleRate, int channels, double seconds,
                      int samplesPerPacket, double frequency, int64_t jumpAt, int64_t jumpSamples) {
  OutputPtr output = CreateOutput(file, "nut");
  AVStream* stream = ff::avformat_new_stream(output.get(), nullptr);
  if (!stream) Fail(file, "out of memory");
  AVCodecParameters* par = stream->codecpar;
  par->codec_type = AVMEDIA_TYPE_AUDIO;
  par->codec_id = AV_CODEC_ID_PCM_S16LE;
  par->sample_rate = sampleRate;
  ff::av_channel_layout_default(&par->ch_layout, channels);
  par->bits_per_coded_sample = 16;
  // Bytes per sample frame, e.g. 4 for stereo; the bit rate is then e.g. 48000 × 2 × 16 = 1 536
  // 000.
  par->block_align = 2 * channels;
  par->bit_rate = 16LL * sampleRate * channels;
  stream->time_base = {1, sampleRate};
  OpenAndWriteHeader(output.get(), file);

  PacketPtr packet(ff::av_packet_alloc());
  if (!packet) Fail(file, "out of memory");
  // The last packet is shorter: 1 s at 48000 Hz in 1024-sample packets gives 46 full packets and
  // one of 896.
  const int64_t total = std::llround(seconds * sampleRate);
  for (int64_t at = 0; at < total; at += samplesPerPacket) {
    const int count = static_cast<int>(std::min<int64_t>(samplesPerPacket, total - at));
    if (int rc = ff::av_new_packet(packet.get(), count * 2 * channels); rc < 0)
      Fail(file, "packet", rc);
    auto* samples = reinterpret_cast<int16_t*>(packet->data);
    for (int i = 0; i < count; ++i) {
      // The phase uses the absolute sample index, so the tone runs on unbroken across packets and
      // across the time jump.
      const double value =
          0.5 * std::sin(2 * M_PI * frequency * static_cast<double>(at + i) / sampleRate);
      for (int c = 0; c < channels; ++c)
        samples[i * channels + c] = static_cast<int16_t>(std::lrint(value * 32767));
    }
    // The jump applies from the first packet starting at or after jumpAt; samples inside a packet
    // are never split.
    const int64_t time = jumpSamples && at >= jumpAt ? at + jumpSamples : at;
    // Rescaling from sample units covers a muxer that changed the stream's time base when writing
    // the header.
    packet->pts = packet->dts = ff::av_rescale_q(time, {1, sampleRate}, stream->time_base);
    packet->duration = ff::av_rescale_q(count, {1, sampleRate}, stream->time_base);
    packet->flags |= AV_PKT_FLAG_KEY;
    packet->stream_index = 0;
    if (int rc = ff::av_interleaved_write_frame(output.get(), packet.get()); rc < 0)
      Fail(file, "write packet", rc);
  }
  Finish(output.get(), file);
}

std::map<std::string, std::string> FileTags(const std::string& file) {
  InputPtr input = OpenInput(file);
  std::map<std::string, std::string> tags;
  // The file's own tags are read before its first stream's, and emplace keeps the first value, so
  // on a key clash after lowercasing the file's own tag wins.
  for (const AVDictionary* dict :
       {input->metadata, input->nb_streams ? input->streams[0]->metadata : nullptr}) {
    const AVDictionaryEntry* entry = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, walked one after another.
    while ((entry = ff::av_dict_get(dict, "", entry, AV_DICT_IGNORE_SUFFIX))) {
      std::string key = entry->key;
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      tags.emplace(key, entry->value);
    }
  }
  return tags;
}

namespace {

// One output stream per stream of input, parameters and time bases copied.
void CopyStreams(const AVFormatContext* input, AVFormatContext* output, const std::string& file) {
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    AVStream* stream = ff::avformat_new_stream(output, nullptr);
    if (!stream || ff::avcodec_parameters_copy(stream->codecpar, input->streams[i]->codecpar) < 0)
      Fail(file, "stream");
    // A zero tag lets the output muxer pick its own tag for the codec instead of keeping the
    // source container's.
    stream->codecpar->codec_tag = 0;
    // This time base is only a request; the muxer may change it at the header, which is why
    // packets are rescaled to the output stream's base when written.
    stream->time_base = input->streams[i]->time_base;
  }
}

}  // namespace

void WriteJumpingClip(const std::string& source, const std::string& file, double jumpAt,
                      double jumpSeconds, double statedSeconds) {
  InputPtr input = OpenInput(source);
  OutputPtr output = CreateOutput(file, "matroska");
  CopyStreams(input.get(), output.get(), file);
  OpenAndWriteHeader(output.get(), file);
  PacketPtr packet(ff::av_packet_alloc());
  if (!packet) Fail(file, "out of memory");
  while (ff::av_read_frame(input.get(), packet.get()) >= 0) {
    const int index = packet->stream_index;
    const AVRational base = output->streams[index]->time_base;
    // Output stream i matches input stream i because CopyStreams adds them in input order.
    ff::av_packet_rescale_ts(packet.get(), input->streams[index]->time_base, base);
    // Only video packets move, audio keeps its times, so from jumpAt on the pictures run
    // jumpSeconds ahead of the sound.
    if (input->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        packet->pts * ff::av_q2d(base) >= jumpAt) {
      // The jump in output ticks, e.g. 2 s in a 1/1000 base gives 2000.
      const int64_t jump = std::llround(jumpSeconds / ff::av_q2d(base));
      packet->pts += jump;
      packet->dts += jump;
    }
    if (int rc = ff::av_interleaved_write_frame(output.get(), packet.get()); rc < 0)
      Fail(file, "write packet", rc);
  }
  Finish(output.get(), file);
  // The muxer is released before the finished file is reopened for patching.
  output.reset();
  // The segment's Duration element (ID 0x4489, an 8-byte big-endian float of milliseconds).
  std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
  // Only the first 4096 bytes are searched; a duration element further in fails the call.
  std::string head(4096, '\0');
  stream.read(head.data(), static_cast<std::streamsize>(head.size()));
  const size_t at = head.find("\x44\x89\x88");
  if (at == std::string::npos) Fail(file, "no duration element");
  double milliseconds = statedSeconds * 1000;
  uint64_t bits;
  // The double's bits are copied as an integer and written highest byte first, giving the
  // big-endian float the element holds.
  std::memcpy(&bits, &milliseconds, sizeof bits);
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(bits >> (56 - 8 * i));
  // A file shorter than the buffer leaves the read at end of file with failbit set, which would
  // block the seek and write.
  stream.clear();
  // The eight bytes replace the value that follows the three searched bytes.
  stream.seekp(static_cast<std::streamoff>(at + 3));
  stream.write(bytes, sizeof bytes);
  if (!stream) Fail(file, "cannot state the length");
}

void AddCoverPicture(const std::string& source, const std::string& picture, const std::string& file,
                     const char* format,
                     const std::vector<std::pair<std::string, std::string>>& tags) {
  InputPtr input = OpenInput(source);
  InputPtr image = OpenInput(picture);
  OutputPtr output = CreateOutput(file, format);
  CopyStreams(input.get(), output.get(), file);
  // Tags are set before the header so the muxer writes them there.
  for (const auto& [key, value] : tags)
    ff::av_dict_set(&output->metadata, key.c_str(), value.c_str(), 0);
  AVStream* cover = ff::avformat_new_stream(output.get(), nullptr);
  if (!cover || ff::avcodec_parameters_copy(cover->codecpar, image->streams[0]->codecpar) < 0)
    Fail(file, "cover stream");
  cover->codecpar->codec_tag = 0;
  // The cover is added after the copied streams, so its index equals the source's stream count and
  // the copied packets keep their indexes.
  cover->disposition = AV_DISPOSITION_ATTACHED_PIC;
  cover->time_base = {1, 90000};
  OpenAndWriteHeader(output.get(), file);
  PacketPtr packet(ff::av_packet_alloc());
  if (!packet) Fail(file, "out of memory");
  // Only the picture file's first packet is used, given time 0.
  if (int rc = ff::av_read_frame(image.get(), packet.get()); rc < 0) Fail(picture, "read", rc);
  packet->stream_index = cover->index;
  packet->pts = packet->dts = 0;
  packet->flags |= AV_PKT_FLAG_KEY;
  if (int rc = ff::av_interleaved_write_frame(output.get(), packet.get()); rc < 0)
    Fail(file, "write cover", rc);
  // The cover goes out before any source packet; the source packets are then copied with times
  // rescaled per stream.
  while (ff::av_read_frame(input.get(), packet.get()) >= 0) {
    const int index = packet->stream_index;
    ff::av_packet_rescale_ts(packet.get(), input->streams[index]->time_base,
                             output->streams[index]->time_base);
    if (int rc = ff::av_interleaved_write_frame(output.get(), packet.get()); rc < 0)
      Fail(file, "write packet", rc);
  }
  Finish(output.get(), file);
}

void WriteSizeChangeClip(const std::string& file, int width1, int height1, int width2, int height2,
                         int frames) {
  OutputPtr output = CreateOutput(file, "nut");
  const AVCodec* codec = ff::avcodec_find_encoder_by_name("png");
  if (!codec) Fail(file, "no png encoder");
  AVStream* stream = ff::avformat_new_stream(output.get(), nullptr);
  if (!stream) Fail(file, "out of memory");
  // One encoder per size; the stream announces the first.
  auto openEncoder = [&](int width, int height) {
    CodecPtr enc(ff::avcodec_alloc_context3(codec));
    if (!enc) Fail(file, "out of memory");
    enc->width = width;
    enc->height = height;
    enc->pix_fmt = AV_PIX_FMT_GRAY8;
    enc->time_base = {1, 25};
    enc->framerate = {25, 1};
    int rc;
    {
      std::lock_guard lock(CodecLock());
      rc = ff::avcodec_open2(enc.get(), codec, nullptr);
    }
    if (rc < 0) Fail(file, "cannot open png encoder", rc);
    return enc;
  };
  // Both encoders are opened up front, but the stream parameters come only from the first, so the
  // header announces width1 x height1 alone.
  CodecPtr encoders[2] = {openEncoder(width1, height1), openEncoder(width2, height2)};
  if (int rc = ff::avcodec_parameters_from_context(stream->codecpar, encoders[0].get()); rc < 0)
    Fail(file, "stream parameters", rc);
  stream->time_base = {1, 25};
  stream->avg_frame_rate = {25, 1};
  OpenAndWriteHeader(output.get(), file);

  PacketPtr packet(ff::av_packet_alloc());
  FramePtr frame(ff::av_frame_alloc());
  if (!packet || !frame) Fail(file, "out of memory");
  for (int n = 0; n < 2 * frames; ++n) {
    // Pictures 0 to frames−1 use the first size, the rest the second; e.g. frames = 10 gives n 10
    // to 19 at width2 x height2, the drawn number counting on across the change.
    AVCodecContext* enc = encoders[n / frames].get();
    // The previous buffer is released so each picture gets a fresh one at its own size.
    ff::av_frame_unref(frame.get());
    frame->format = AV_PIX_FMT_GRAY8;
    frame->width = enc->width;
    frame->height = enc->height;
    if (int rc = ff::av_frame_get_buffer(frame.get(), 0); rc < 0) Fail(file, "frame", rc);
    DrawNumber(frame.get(), n);
    frame->pts = n;
    if (int rc = ff::avcodec_send_frame(enc, frame.get()); rc < 0) Fail(file, "encode", rc);
    while (ff::avcodec_receive_packet(enc, packet.get()) >= 0) {
      packet->stream_index = 0;
      // Each picture is one packet lasting one 1/25 s tick, its time set from n and rescaled to
      // the stream's base the muxer may have changed.
      packet->pts = packet->dts = n;
      packet->duration = 1;
      ff::av_packet_rescale_ts(packet.get(), {1, 25}, stream->time_base);
      if (int rc = ff::av_interleaved_write_frame(output.get(), packet.get()); rc < 0)
        Fail(file, "write packet", rc);
    }
  }
  Finish(output.get(), file);
}

std::vector<std::vector<uint8_t>> DecodePictures(const std::string& file) {
  std::vector<std::vector<uint8_t>> pictures;
  DecodeBestStream(file, AVMEDIA_TYPE_VIDEO, [&](AVCodecContext*, AVFrame* frame) {
    const auto format = static_cast<AVPixelFormat>(frame->format);
    // Alignment 1 packs rows without padding, e.g. 3072 bytes for a 64x48 GRAY8 picture or 4608
    // for YUV420P.
    const int size = ff::av_image_get_buffer_size(format, frame->width, frame->height, 1);
    if (size < 0) Fail(file, "picture size", size);
    std::vector<uint8_t>& picture = pictures.emplace_back(static_cast<size_t>(size));
    ff::av_image_copy_to_buffer(picture.data(), size, frame->data, frame->linesize, format,
                                frame->width, frame->height, 1);
  });
  return pictures;
}

std::vector<TPictureFields> MeasureFields(const std::string& file) {
  std::vector<TPictureFields> pictures;
  DecodeBestStream(file, AVMEDIA_TYPE_VIDEO, [&](AVCodecContext*, AVFrame* frame) {
    const uint8_t* luma = frame->data[0];
    const int stride = frame->linesize[0];
    double sum = 0;
    int64_t count = 0;
    // The first row measured has its upper neighbour already below the top quarter, and the last
    // keeps a row beneath it; e.g. a row at 235 between rows at 16 adds |235 − 125.5| = 109.5.
    for (int y = frame->height / 4 + 2; y + 1 < frame->height; ++y) {
      for (int x = 0; x < frame->width; ++x) {
        const int above = luma[(y - 1) * stride + x], below = luma[(y + 1) * stride + x];
        sum += std::abs(luma[y * stride + x] - (above + below) / 2.0);
        ++count;
      }
    }
    pictures.push_back(
        {count ? sum / static_cast<double>(count) : 0.0, frame->interlaced_frame != 0});
  });
  return pictures;
}
