// The scaler that stands in for a filter graph when an output's pictures only change size or
// pixel format: its pictures are byte for byte the ones the graph's scale filter makes.
#include "engine/picture_scaler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/ff.h"
#include "media/ff_ptr.h"
#include "media/loader.h"
#include "test_support.h"

namespace {

// One conversion: source format and size, target format and size, and the range, colour space and
// sample aspect put on every input picture. The tags default to unspecified and Sar to 0/1.
struct TCase {
  const char* Name;
  AVPixelFormat From;
  int FromWidth, FromHeight;
  AVPixelFormat To;
  int Width, Height;
  AVColorRange Range = AVCOL_RANGE_UNSPECIFIED;
  AVColorSpace Space = AVCOL_SPC_UNSPECIFIED;
  AVRational Sar = {0, 1};
};

// The same value goes to the reference graph as "flags=0x4", so both paths scale with identical
// flags.
constexpr unsigned Bicubic = 4;  // the engine's default scaler flags

// A picture with a different pattern in every plane; samples wider than 8 bits stay within
// their depth.
ff::FramePtr Pattern(const TCase& c, int seed) {
  // The input picture carries the case's tags, which later let the scaler's output tags be
  // compared with the graph's.
  ff::FramePtr frame(ff::av_frame_alloc());
  frame->format = c.From;
  frame->width = c.FromWidth;
  frame->height = c.FromHeight;
  frame->color_range = c.Range;
  frame->colorspace = c.Space;
  frame->sample_aspect_ratio = c.Sar;
  // 40000 in the graph's 1/1000000 time base puts pictures 40 ms apart; the scaler must pass pts
  // through unchanged.
  frame->pts = 40000 * seed;
  EXPECT_GE(ff::av_frame_get_buffer(frame.get(), 0), 0);
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(c.From);
  // The first component's depth decides the byte layout. Above 8 bits each sample is two bytes,
  // low byte first: even bytes take any value and odd bytes keep only depth - 8 bits. For 10 bits
  // the high byte is masked to 3, so samples stay at or below 1023.
  const int depth = desc->comp[0].depth;
  for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
    // Chroma planes of non-RGB formats have fewer rows: height shifted right by log2_chroma_h,
    // rounded up. For example, 241 rows in 4:2:0 gives 121.
    const int rows = plane > 0 && !(desc->flags & AV_PIX_FMT_FLAG_RGB)
                         ? AV_CEIL_RSHIFT(c.FromHeight, desc->log2_chroma_h)
                         : c.FromHeight;
    for (int y = 0; y < rows; ++y) {
      uint8_t* row = frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane];
      for (int x = 0; x < frame->linesize[plane]; ++x) {
        // Mixing x, y, plane, seed and x*y gives every plane and picture different bytes, so a
        // swapped plane or a stale buffer changes the result.
        const unsigned value = (x * 7 + y * 13 + plane * 61 + seed * 29 + ((x * y) >> 3)) & 0xff;
        if (depth > 8) {
          if (x % 2 == 0)
            row[x] = static_cast<uint8_t>(value);
          else
            row[x] = static_cast<uint8_t>(value & ((1 << (depth - 8)) - 1));
        } else {
          row[x] = static_cast<uint8_t>(value);
        }
      }
    }
  }
  return frame;
}

// What the engine's graph does for such an output: buffer -> [scale] -> format -> buffersink.
class TReferenceGraph {
 public:
  // Builds buffer -> chain -> buffersink, with the source fixed to the case's input size and
  // format.
  explicit TReferenceGraph(const TCase& c) {
    graph_.reset(ff::avfilter_graph_alloc());
    // Sets the flags for scale filters the graph inserts on its own, such as the one feeding the
    // format filter.
    graph_->scale_sws_opts = ff::av_strdup("flags=0x4");
    const std::string source = "video_size=" + std::to_string(c.FromWidth) + "x" +
                               std::to_string(c.FromHeight) + ":pix_fmt=" + std::to_string(c.From) +
                               ":time_base=1/1000000:pixel_aspect=0/1";
    EXPECT_GE(ff::avfilter_graph_create_filter(&src_, ff::avfilter_get_by_name("buffer"), "src",
                                               source.c_str(), nullptr, graph_.get()),
              0);
    EXPECT_GE(ff::avfilter_graph_create_filter(&sink_, ff::avfilter_get_by_name("buffersink"),
                                               "out", nullptr, nullptr, graph_.get()),
              0);
    std::string chain;
    // Scale is added only when the size changes; otherwise the format filter alone converts.
    if (c.FromWidth != c.Width || c.FromHeight != c.Height)
      chain = "scale=" + std::to_string(c.Width) + ":" + std::to_string(c.Height) + ":flags=0x4,";
    chain += std::string("format=") + ff::av_get_pix_fmt_name(c.To);
    // "in" is tied to the source and "out" to the sink, so the parsed chain is linked between
    // them. The lists are freed afterwards whatever parse left in them.
    AVFilterInOut* outputs = ff::avfilter_inout_alloc();
    AVFilterInOut* inputs = ff::avfilter_inout_alloc();
    outputs->name = ff::av_strdup("in");
    outputs->filter_ctx = src_;
    inputs->name = ff::av_strdup("out");
    inputs->filter_ctx = sink_;
    EXPECT_GE(ff::avfilter_graph_parse_ptr(graph_.get(), chain.c_str(), &inputs, &outputs, nullptr),
              0);
    ff::avfilter_inout_free(&outputs);
    ff::avfilter_inout_free(&inputs);
    // Configuring negotiates the formats between filters; Convert fails without it.
    EXPECT_GE(ff::avfilter_graph_config(graph_.get(), nullptr), 0);
  }
  ff::FramePtr Convert(AVFrame* in) {
    ff::FramePtr out(ff::av_frame_alloc());
    // KEEP_REF leaves the caller's frame intact so the same input can go through the scaler
    // afterwards.
    EXPECT_GE(ff::av_buffersrc_add_frame_flags(src_, in, AV_BUFFERSRC_FLAG_KEEP_REF), 0);
    // Expects exactly one output picture for each picture pushed.
    EXPECT_GE(ff::av_buffersink_get_frame(sink_, out.get()), 0);
    return out;
  }

 private:
  ff::FilterGraphPtr graph_;
  AVFilterContext* src_ = nullptr;
  AVFilterContext* sink_ = nullptr;
};

std::vector<uint8_t> Bytes(const AVFrame* frame) {
  const auto format = static_cast<AVPixelFormat>(frame->format);
  // Alignment 1 packs rows without padding, so comparing two vectors compares only visible samples
  // and not linesizes, which may differ.
  std::vector<uint8_t> bytes(ff::av_image_get_buffer_size(format, frame->width, frame->height, 1));
  EXPECT_GE(ff::av_image_copy_to_buffer(bytes.data(), static_cast<int>(bytes.size()), frame->data,
                                        frame->linesize, format, frame->width, frame->height, 1),
            0);
  return bytes;
}

class PictureScalerTest : public ::testing::TestWithParam<TCase> {
 protected:
  // Runs once before the suite; the reference graph needs libavfilter on top of the conversion
  // libraries.
  static void SetUpTestSuite() {
    LoadConversionLibraries();
    ASSERT_TRUE(TFFmpegLoader::Instance().LoadLib(TLibraryKind::LibAVFilter));
  }
};

TEST_P(PictureScalerTest, GivesTheScaleFiltersPictures) {
  const TCase& c = GetParam();
  // The case must be one the scaler claims to handle, otherwise the comparison would test a path
  // the engine never takes.
  ASSERT_TRUE(TPictureScaler::Handles(c.From, c.Range, c.To));
  TReferenceGraph graph(c);
  TPictureScaler scaler;
  std::string error;
  ASSERT_TRUE(
      scaler.Open(c.FromWidth, c.FromHeight, c.From, c.Width, c.Height, c.To, Bicubic, 0, error))
      << error;
  // ours is reused. Each pass moves its picture into held, so the next Convert must fill new
  // buffers while the earlier pictures stay referenced.
  ff::FramePtr ours(ff::av_frame_alloc());
  // Several pictures through the same scaler: its buffers are reused while earlier ones are held.
  std::vector<ff::FramePtr> held;
  for (int seed = 0; seed < 3; ++seed) {
    ff::FramePtr in = Pattern(c, seed);
    ff::FramePtr expected = graph.Convert(in.get());
    ASSERT_EQ(scaler.Convert(in.get(), ours.get()), 0);
    ASSERT_EQ(ours->width, expected->width);
    ASSERT_EQ(ours->height, expected->height);
    ASSERT_EQ(ours->format, expected->format);
    EXPECT_EQ(ours->pts, in->pts);
    // Beyond the bytes, the colour tags and sample aspect must match those the graph sets.
    EXPECT_EQ(ours->color_range, expected->color_range) << "picture " << seed;
    EXPECT_EQ(ours->colorspace, expected->colorspace);
    EXPECT_EQ(ours->color_primaries, expected->color_primaries);
    EXPECT_EQ(ours->color_trc, expected->color_trc);
    EXPECT_EQ(ff::av_cmp_q(ours->sample_aspect_ratio, expected->sample_aspect_ratio), 0)
        << ours->sample_aspect_ratio.num << "/" << ours->sample_aspect_ratio.den << " against "
        << expected->sample_aspect_ratio.num << "/" << expected->sample_aspect_ratio.den;
    // Byte-for-byte equality with the scale filter's picture, for each of the three pictures.
    EXPECT_EQ(Bytes(ours.get()), Bytes(expected.get())) << "picture " << seed;
    held.emplace_back(ff::av_frame_alloc());
    ff::av_frame_move_ref(held.back().get(), ours.get());
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Layouts, PictureScalerTest,
    ::testing::Values(
        TCase{"TenBit444To420", AV_PIX_FMT_YUV444P10LE, 128, 72, AV_PIX_FMT_YUV420P, 128, 72},
        TCase{"Smaller", AV_PIX_FMT_YUV420P, 320, 240, AV_PIX_FMT_YUV420P, 176, 144,
              AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, {16, 15}},
        TCase{"OddToEven", AV_PIX_FMT_YUV420P, 321, 241, AV_PIX_FMT_YUV420P, 320, 240},
        TCase{"Larger422", AV_PIX_FMT_YUV422P, 160, 90, AV_PIX_FMT_YUV420P, 352, 288,
              AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, {1, 1}},
        TCase{"FullRangeFormat", AV_PIX_FMT_YUVJ420P, 100, 60, AV_PIX_FMT_YUV420P, 100, 60},
        TCase{"Bt709Smaller", AV_PIX_FMT_YUV420P, 320, 180, AV_PIX_FMT_YUV420P, 160, 90,
              AVCOL_RANGE_MPEG, AVCOL_SPC_BT709},
        TCase{"GrayToYuv", AV_PIX_FMT_GRAY8, 64, 64, AV_PIX_FMT_YUV420P, 32, 32},
        TCase{"Nv12To420", AV_PIX_FMT_NV12, 128, 72, AV_PIX_FMT_YUV420P, 128, 72},
        TCase{"ToFullRangeLayout", AV_PIX_FMT_YUV420P, 128, 72, AV_PIX_FMT_YUVJ420P, 128, 72,
              AVCOL_RANGE_MPEG}),
    [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });
// clang-format on

// Where the result depends on the pictures' colour tags the filter's conversion stays.
TEST(PictureScaler, LeavesConversionsThatReadColourTagsToTheFilter) {
  // Only Handles is called here, so libavfilter is not needed.
  LoadConversionLibraries();
  const struct {
    const char* Name;
    AVPixelFormat From;
    AVColorRange Range;
    AVPixelFormat To;
  } cases[] = {
      {"full range tagged", AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, AV_PIX_FMT_YUV420P},
      {"grey out", AV_PIX_FMT_YUV420P, AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_GRAY8},
      {"to RGB", AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AV_PIX_FMT_RGB24},
      {"from RGB", AV_PIX_FMT_RGB24, AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_YUV420P},
      {"palette", AV_PIX_FMT_PAL8, AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_YUV420P},
      {"Bayer", AV_PIX_FMT_BAYER_RGGB8, AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_YUV420P},
      {"cinema XYZ", AV_PIX_FMT_XYZ12LE, AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_YUV444P12LE},
  };
  // Each case must be declined: full-range tagged input, grey output, RGB either way, palette,
  // Bayer and XYZ input.
  for (const auto& c : cases)
    EXPECT_FALSE(TPictureScaler::Handles(c.From, c.Range, c.To)) << c.Name;
}

}  // namespace
