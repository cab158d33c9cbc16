/*
 * Decodes the best video stream of a clip and reads back the 16-bit frame number drawn into each
 * frame's blocks. Frames whose first plane is 8-bit luma are read directly. Other pixel formats
 * are first converted to GRAY8 with a cached scaler. Opening the input, finding stream info and
 * opening the decoder are done under CodecLock. Any failure throws std::runtime_error carrying the
 * file name and the library's error text.
 */
#include "frame_pattern.h"

#include <memory>
#include <mutex>
#include <stdexcept>

#include "media/ff.h"
#include "media/ff_ptr.h"
#include "media/loader.h"
#include "media/wide_name.h"

namespace {

using ff::CodecFree;
using ff::FrameFree;
using ff::InputClose;
using ff::PacketFree;
using ScaleFree = ff::SwsFree;

// Mean luma of a block's central half; lossy coding blurs only the edges.
int BlockMean(const uint8_t* luma, int linesize, int pixelStep, int x0, int y0, int x1, int y1) {
  // Trims a quarter from each side. For a 160x120 picture, a block is 20x15, so x runs 5..15 and y
  // runs 3..12.
  const int dx = (x1 - x0) / 4, dy = (y1 - y0) / 4;
  x0 += dx, x1 -= dx, y0 += dy, y1 -= dy;
  long sum = 0, count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++count)
      sum += luma[static_cast<ptrdiff_t>(y) * linesize + static_cast<ptrdiff_t>(x) * pixelStep];
  // A block with no pixels gives -1, which the caller treats as unreadable.
  return count ? static_cast<int>(sum / count) : -1;
}


// True when plane 0 of the format is an 8-bit luma plane with one byte per pixel.
bool HasLumaPlane(AVPixelFormat format) {
  // Rejects RGB and palette formats. Requires a planar format or one with at most two components,
  // with 8-bit depth and a step of 1, so that each byte of data[0] is a luma value.
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(format);
  return desc && !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) &&
         (desc->flags & AV_PIX_FMT_FLAG_PLANAR || desc->nb_components <= 2) &&
         desc->comp[0].depth == 8 && desc->comp[0].step == 1;
}

[[noreturn]] void Fail(const std::string& file, const std::string& what, int code = 0) {
  // The library's error text is appended only for a nonzero code.
  throw std::runtime_error(file + ": " + what + (code ? ": " + ff::ErrorText(code) : ""));
}

}  // namespace

int ReadFrameNumber(const uint8_t* luma, int linesize, int width, int height, int pixelStep) {
  int number = 0;
  for (int bit = 0; bit < 16; ++bit) {
    const int row = bit / 8, column = bit % 8;
    // Bit i reads the block at row i/8, column i%8.
    const int mean = BlockMean(luma, linesize, pixelStep, column * width / 8, row * height / 8,
                               (column + 1) * width / 8, (row + 1) * height / 8);
    // At or above 160 the bit is 1. From 0 to 96 it is 0. Anything between, or an empty block,
    // makes the whole frame unreadable. For example, only blocks 0 and 2 white gives 5.
    if (mean >= 160)
      number |= 1 << bit;
    else if (mean < 0 || mean > 96)
      return -1;
  }
  return number;
}

std::vector<int> ReadFrameNumbers(const std::string& file, int maxFrames) {
  AVFormatContext* raw = nullptr;
  int rc = OpenLibraryInput(&raw, ToLibraryFileName(file), nullptr, nullptr);
  if (rc < 0) Fail(file, "cannot open", rc);
  // From here on, the input is closed on every throw and on return.
  std::unique_ptr<AVFormatContext, InputClose> input(raw);
  {
    std::lock_guard lock(CodecLock());
    rc = ff::avformat_find_stream_info(input.get(), nullptr);
  }
  if (rc < 0) Fail(file, "no stream info", rc);
  const AVCodec* codec = nullptr;
  const int index = ff::av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (index < 0 || !codec) Fail(file, "no decodable video stream", index);
  std::unique_ptr<AVCodecContext, CodecFree> decoder(ff::avcodec_alloc_context3(codec));
  if (!decoder) Fail(file, "out of memory");
  if ((rc = ff::avcodec_parameters_to_context(decoder.get(), input->streams[index]->codecpar)) < 0)
    Fail(file, "decoder parameters", rc);
  decoder->thread_count = 1;
  {
    std::lock_guard lock(CodecLock());
    rc = ff::avcodec_open2(decoder.get(), codec, nullptr);
  }
  if (rc < 0) Fail(file, "cannot open decoder", rc);

  std::unique_ptr<AVPacket, PacketFree> packet(ff::av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(ff::av_frame_alloc());
  std::unique_ptr<AVFrame, FrameFree> gray(ff::av_frame_alloc());
  if (!packet || !frame || !gray) Fail(file, "out of memory");
  std::unique_ptr<SwsContext, ScaleFree> scale;
  std::vector<int> numbers;

  // Pulls frames until maxFrames is reached or receive fails. EAGAIN (more input needed) and EOF
  // end the pull normally; any other error throws.
  auto drain = [&] {
    while (static_cast<int>(numbers.size()) < maxFrames &&
           (rc = ff::avcodec_receive_frame(decoder.get(), frame.get())) >= 0) {
      const auto format = static_cast<AVPixelFormat>(frame->format);
      if (HasLumaPlane(format)) {
        numbers.push_back(
            ReadFrameNumber(frame->data[0], frame->linesize[0], frame->width, frame->height));
      } else {
        // sws_getCachedContext reuses the context when the parameters match and frees it
        // otherwise. Releasing first hands it over without a double free.
        scale.reset(ff::sws_getCachedContext(scale.release(), frame->width, frame->height, format,
                                             frame->width, frame->height, AV_PIX_FMT_GRAY8,
                                             SWS_POINT, nullptr, nullptr, nullptr));
        // av_frame_get_buffer needs a frame with no buffers, so the previous gray picture is
        // dropped first.
        ff::av_frame_unref(gray.get());
        gray->format = AV_PIX_FMT_GRAY8;
        gray->width = frame->width;
        gray->height = frame->height;
        if (!scale || ff::av_frame_get_buffer(gray.get(), 0) < 0)
          Fail(file, "cannot convert to gray");
        // SWS_POINT copies pixels without size change or filtering, so block means are kept.
        ff::sws_scale(scale.get(), frame->data, frame->linesize, 0, frame->height, gray->data,
                      gray->linesize);
        numbers.push_back(
            ReadFrameNumber(gray->data[0], gray->linesize[0], gray->width, gray->height));
      }
      // Unreferencing the frame lets the next receive reuse it.
      ff::av_frame_unref(frame.get());
    }
    if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) Fail(file, "decode", rc);
  };

  // Stops at maxFrames, or when a read fails at end of file or on an error.
  while (static_cast<int>(numbers.size()) < maxFrames &&
         ff::av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == index) {
      rc = ff::avcodec_send_packet(decoder.get(), packet.get());
      // Invalid data is tolerated, so damaged packets are skipped instead of ending the read.
      if (rc < 0 && rc != AVERROR_INVALIDDATA) Fail(file, "decode", rc);
      drain();
    }
    // Packets of other streams are also unreferenced here.
    ff::av_packet_unref(packet.get());
  }
  if (static_cast<int>(numbers.size()) < maxFrames) {
    // A null packet flushes the decoder so frames it still holds come out.
    ff::avcodec_send_packet(decoder.get(), nullptr);
    drain();
  }
  // The result may be shorter than maxFrames and may hold -1 for unreadable frames.
  return numbers;
}
