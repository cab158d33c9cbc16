// An AVI whose idx1 index is damaged is read in order without it; a sound one keeps its index.
#include "media/avi_index.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "media/ff.h"
#include "media/loader.h"
#include "media/wide_name.h"
#include "test_support.h"

namespace {

struct InputClose {
  void operator()(AVFormatContext* context) const { CloseLibraryInput(&context); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;

int64_t IndexStart(const std::string& file) {
  TUnicodeFile handle;
  if (UnicodeOpen(handle, ToLibraryFileName(file), AVIO_FLAG_READ) < 0) return -2;
  const int64_t start = UntrustedAviIndexStart(handle);
  UnicodeClose(handle);
  return start;
}

}  // namespace

TEST(AviIndex, DamagedIndexIsReadAroundAndSoundOneIsKept) {
  LoadConversionLibraries();
  const struct {
    const char* Name;
    bool Untrusted;
    int MinVideo, MinAudio;  // packets read to the end
  } cases[] = {
      {"mpeg4_mp3.avi", false, 75, 116},
      // Offsets flipped in the index (one points 16 MB past the end): the reader took the file
      // for non-interleaved, followed the index and met the end after one packet per stream.
      {"hostile/bitflipped.avi", true, 70, 110},
      // Every offset a gigabyte too far, but all by the same amount: the reader makes up for it.
      {"hostile/index_past_end.avi", false, 75, 116},
      {"h264_aac.mp4", false, 75, 140},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = MediaFile(c.Name);
    EXPECT_EQ(IndexStart(file) > 0, c.Untrusted);
    AVFormatContext* raw = nullptr;
    ASSERT_GE(OpenLibraryInput(&raw, ToLibraryFileName(file), nullptr, nullptr), 0);
    InputPtr input(raw);
    {
      std::lock_guard lock(CodecLock());
      ASSERT_GE(ff::avformat_find_stream_info(input.get(), nullptr), 0);
    }
    ASSERT_EQ(input->nb_streams, 2u);
    EXPECT_EQ((input->flags & AVFMT_FLAG_CUSTOM_IO) != 0, c.Untrusted);
    // A file opened with its index seeks to the picture asked for.
    if (!c.Untrusted) {
      ASSERT_GE(ff::av_seek_frame(input.get(), -1, 2 * AV_TIME_BASE, AVSEEK_FLAG_BACKWARD), 0);
      AVPacket* packet = ff::av_packet_alloc();
      ASSERT_GE(ff::av_read_frame(input.get(), packet), 0);
      const double at = packet->pts * av_q2d(input->streams[packet->stream_index]->time_base);
      EXPECT_GT(at, 1.0);
      EXPECT_LE(at, 2.05);
      ff::av_packet_free(&packet);
      ff::av_seek_frame(input.get(), -1, 0, AVSEEK_FLAG_BACKWARD);
    }
    int packets[2] = {};
    AVPacket* packet = ff::av_packet_alloc();
    while (ff::av_read_frame(input.get(), packet) >= 0) {
      ++packets[input->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
                    ? 0
                    : 1];
      ff::av_packet_unref(packet);
    }
    ff::av_packet_free(&packet);
    EXPECT_GE(packets[0], c.MinVideo);
    EXPECT_GE(packets[1], c.MinAudio);
  }
}
