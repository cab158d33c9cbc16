/*
 * Checks how file names are handed to the media libraries under the GBK code page: a name GBK can
 * hold goes as GBK bytes and converts back, while one it cannot hold gets the "unicode:utf8:"
 * prefix and goes through the Unicode file routines. The tests move from the conversion rules, to
 * those routines' open, read, write and seek results, to whole inputs and outputs opened by the
 * libraries.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "media/ff.h"
#include "media/wide_name.h"
#include "platform/codepage.h"
#include "test_support.h"

namespace {

// Sets GBK for one scope and restores the empty code-page name in the destructor, which also runs
// when an ASSERT leaves the test early.
struct GbkCodePage {
  GbkCodePage() { platform::SetSystemCodePage("GBK"); }
  ~GbkCodePage() { platform::SetSystemCodePage(""); }
};

}  // namespace

TEST(WideName, ConversionRulesUnderGbk) {
  GbkCodePage gbk;
  const std::string japanese = "/tmp/ゔぃでお.avi";
  EXPECT_FALSE(NeedsUnicodeProtocol("/tmp/视频.avi"));
  // Kana are not in GBK, so this name cannot go as code-page bytes.
  EXPECT_TRUE(NeedsUnicodeProtocol(japanese));
  EXPECT_EQ(ToLibraryFileName(japanese), "unicode:utf8:" + japanese);
  EXPECT_EQ(FromLibraryFileName(ToLibraryFileName(japanese)), japanese);
  std::string gbkBytes;
  ASSERT_TRUE(platform::Utf8ToCodePage("/tmp/视频.avi", gbkBytes));
  EXPECT_EQ(ToLibraryFileName("/tmp/视频.avi"), gbkBytes);
  EXPECT_EQ(FromLibraryFileName(gbkBytes), "/tmp/视频.avi");
  // URL words are never wrapped; the test is case-sensitive.
  EXPECT_FALSE(NeedsUnicodeProtocol("http://host/ゔぃでお"));
  EXPECT_FALSE(NeedsUnicodeProtocol("udp://host/ゔぃでお"));
  // Only the lower-case scheme counts as a URL, so this one is wrapped like a file name.
  EXPECT_TRUE(NeedsUnicodeProtocol("HTTP://host/ゔぃでお"));
  // Too short to be a wrapped name: converted from the code page.
  EXPECT_EQ(FromLibraryFileName("unicode:utf8:"), "unicode:utf8:");
}

TEST(WideName, ProtocolRoutinesOpenReadWriteSeek) {
  LoadConversionLibraries();
  TempDir dir;
  TUnicodeFile file;
  // -2 is AVERROR(ENOENT) on Linux, where ENOENT is 2.
  EXPECT_EQ(UnicodeOpen(file, "unicode:utf8:" + dir.File("missing.bin"), AVIO_FLAG_READ), -2);
  ASSERT_EQ(UnicodeOpen(file, "unicode:utf8:" + dir.File("新.bin"), AVIO_FLAG_WRITE), 0);
  const uint8_t data[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(UnicodeWrite(file, data, 5), 5);
  // AVSEEK_SIZE asks for the size without moving; it is 5 after writing 5 bytes.
  EXPECT_EQ(UnicodeSeek(file, 0, AVSEEK_SIZE), 5);
  UnicodeClose(file);
  ASSERT_EQ(UnicodeOpen(file, "unicode:utf8:" + dir.File("新.bin"), AVIO_FLAG_READ), 0);
  // From offset 2, the five bytes 1..5 leave three to read, so back[0] is 3.
  EXPECT_EQ(UnicodeSeek(file, 2, SEEK_SET), 2);
  uint8_t back[8];
  EXPECT_EQ(UnicodeRead(file, back, 8), 3);
  EXPECT_EQ(back[0], 3);
  // At the end a read gives 0 here, not a negative error.
  EXPECT_EQ(UnicodeRead(file, back, 8), 0);
  UnicodeClose(file);
}

TEST(WideName, MissingFileReachesTheCallerAsNoSuchFile) {
  LoadConversionLibraries();
  AVFormatContext* context = nullptr;
  const int rc = OpenLibraryInput(&context, "unicode:utf8:/nonexistent/ゔぃでお.mp4", nullptr, nullptr);
  EXPECT_EQ(rc, AVERROR(ENOENT));
  EXPECT_EQ(ff::ErrorText(rc), "No such file or directory");
  // A failed open leaves the caller's context null.
  EXPECT_EQ(context, nullptr);
}

TEST(WideName, ClipWithCjkAndEmojiNameOpensAndReadsThroughTheLibraries) {
  LoadConversionLibraries();
  GbkCodePage gbk;
  TempDir dir;
  const std::string name = dir.File("ゔぃでお😀.wav");
  std::filesystem::copy_file(MediaFile("tone48k.wav"), name);
  const std::string url = ToLibraryFileName(name);
  // rfind at position 0 checks for a prefix; the emoji is not in GBK, so the name must be wrapped.
  ASSERT_EQ(url.rfind("unicode:utf8:", 0), 0u);
  AVFormatContext* context = nullptr;
  ASSERT_EQ(OpenLibraryInput(&context, url, nullptr, nullptr), 0);
  ASSERT_GE(ff::avformat_find_stream_info(context, nullptr), 0);
  EXPECT_EQ(context->nb_streams, 1u);
  AVPacket* packet = ff::av_packet_alloc();
  int packets = 0;
  while (ff::av_read_frame(context, packet) >= 0) {
    ++packets;
    ff::av_packet_unref(packet);
  }
  ff::av_packet_free(&packet);
  EXPECT_GT(packets, 10);
  CloseLibraryInput(&context);

  // And an output written through the same I/O.
  const std::string outName = dir.File("出力😀.wav");
  AVFormatContext* out = nullptr;
  ASSERT_GE(ff::avformat_alloc_output_context2(&out, nullptr, "wav", nullptr), 0);
  ASSERT_EQ(OpenLibraryOutput(out, ToLibraryFileName(outName), AVIO_FLAG_WRITE, nullptr), 0);
  // No header is written, so a final size of exactly 4 shows the raw bytes reached the wrapped
  // name.
  ff::avio_write(out->pb, reinterpret_cast<const unsigned char*>("RIFF"), 4);
  CloseLibraryOutput(out);
  ff::avformat_free_context(out);
  EXPECT_EQ(std::filesystem::file_size(outName), 4u);
}
