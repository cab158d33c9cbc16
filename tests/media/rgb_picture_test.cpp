/*
 * Tests TBitmap's row layout and TRGBPicture, which turns plane pictures into a BGR bitmap and
 * writes an edited bitmap back. When the layout already matches it copies directly; otherwise it
 * uses a scaler context it keeps between calls. Picture builds AVFrame-style planes in one vector.
 * The fixture loads the conversion libraries before each test, and holder keeps its buffer and
 * scaler across the calls of one test, so their reuse can be checked.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/ff.h"
#include "media/rgb_picture.h"
#include "test_support.h"

namespace {

// A picture held in memory, planes described as in AVFrame.
struct Picture {
  std::vector<uint8_t> Buffer;
  // Data points into Buffer. Returning a Picture by value moves the vector, which keeps its
  // storage, so the pointers stay valid.
  uint8_t* Data[4] = {};
  int Linesize[4] = {};

  // A packed BGR24 picture with the given line size and a pattern that differs per byte.
  static Picture Bgr24(int width, int height, int linesize) {
    Picture picture;
    // 0xEE fills the bytes past width * 3 on each line, so tests can see that padding is left
    // alone.
    picture.Buffer.assign(static_cast<size_t>(linesize) * height, 0xEE);
    picture.Data[0] = picture.Buffer.data();
    picture.Linesize[0] = linesize;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width * 3; ++x)
        picture.Data[0][y * linesize + x] = static_cast<uint8_t>(x * 7 + y * 13);
    return picture;
  }

  // A YUV 4:2:0 picture of one colour.
  static Picture Yuv420(int width, int height, uint8_t y, uint8_t u, uint8_t v) {
    Picture picture;
    // Chroma sizes round up for odd sizes: width 5 gives 3 chroma columns.
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    picture.Buffer.resize(static_cast<size_t>(width) * height + 2 * chromaWidth * chromaHeight);
    picture.Data[0] = picture.Buffer.data();
    // The Y, U and V planes lie one after another in Buffer.
    picture.Data[1] = picture.Data[0] + width * height;
    picture.Data[2] = picture.Data[1] + chromaWidth * chromaHeight;
    picture.Linesize[0] = width;
    picture.Linesize[1] = picture.Linesize[2] = chromaWidth;
    std::memset(picture.Data[0], y, static_cast<size_t>(width) * height);
    std::memset(picture.Data[1], u, static_cast<size_t>(chromaWidth) * chromaHeight);
    std::memset(picture.Data[2], v, static_cast<size_t>(chromaWidth) * chromaHeight);
    return picture;
  }

  // Gives the plane pointers as const, as ToBitmap takes them.
  const uint8_t* const* In() const { return Data; }
};

class RGBPicture : public ::testing::Test {
 protected:
  void SetUp() override { LoadConversionLibraries(); }
  TRGBPicture holder;
};

}  // namespace

TEST(RGBBitmap, RowsArePaddedToFourBytes) {
  for (auto [width, rowSize] : {std::pair{1, 4}, {2, 8}, {4, 12}, {720, 2160}, {721, 2164}})
    EXPECT_EQ(TBitmap::RowSizeFor(width), rowSize) << width;
  TBitmap bitmap;
  EXPECT_TRUE(bitmap.Empty());
  ASSERT_TRUE(bitmap.SetSize(5, 3));
  EXPECT_EQ(bitmap.BytesPerLine(), 16);
  EXPECT_EQ(bitmap.ScanLine(2) - bitmap.Bits(), 32);
  // A rejected size leaves the bitmap's earlier size in place.
  EXPECT_FALSE(bitmap.SetSize(-1, 3));
  EXPECT_EQ(bitmap.Width(), 5);
}

// Even-sized BGR24 pictures whose rows match the bitmap's are copied without a scaler; every
// other layout goes through one. Either way the bitmap holds the same pixels.
TEST_F(RGBPicture, CopiesMatchingBgr24AndConvertsTheRest) {
  struct Case {
    int Width, Height, Linesize;
    bool Copied;
  };
  // Only 720x576 at 2160 and 2x2 at 8 are copied: both sides are even and the line size equals the
  // bitmap's row size. 721 has the matching 2164 but an odd width, 575 an odd height, 2176 a
  // different line size, and 3x1 a matching 12 but odd sides.
  const Case cases[] = {
      {720, 576, 2160, true},   {721, 576, 2164, false}, {720, 575, 2160, false},
      {720, 576, 2176, false},  {2, 2, 8, true},         {3, 1, 12, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + " / " +
                 std::to_string(c.Linesize));
    TRGBPicture picture;
    const Picture source = Picture::Bgr24(c.Width, c.Height, c.Linesize);
    // ToBitmap takes the height before the width.
    ASSERT_TRUE(picture.ToBitmap(source.In(), source.Linesize, AV_PIX_FMT_BGR24, c.Height, c.Width))
        << picture.LastErrMsg();
    // The scaler stays unbuilt only when the copy path was taken.
    EXPECT_EQ(picture.ToRGBContext() == nullptr, c.Copied);
    const TBitmap& bitmap = picture.Bitmap();
    ASSERT_EQ(bitmap.Width(), c.Width);
    ASSERT_EQ(bitmap.Height(), c.Height);
    EXPECT_EQ(bitmap.BytesPerLine(), TBitmap::RowSizeFor(c.Width));
    // Only the pixel bytes are compared, since bitmap and source padding differ.
    for (int y = 0; y < c.Height; ++y)
      ASSERT_EQ(std::memcmp(bitmap.ScanLine(y), source.Data[0] + y * c.Linesize, c.Width * 3), 0)
          << "row " << y;
  }
}

// YUV pictures come out in BGR order; the way back turns an edited bitmap into the picture's
// own format.
TEST_F(RGBPicture, ConvertsYuvToBgrAndBack) {
  const int width = 64, height = 48;
  // Y 81, U 90 and V 240 give red in BT.601.
  Picture picture = Picture::Yuv420(width, height, 81, 90, 240);  // red in BT.601
  ASSERT_TRUE(holder.ToBitmap(picture.In(), picture.Linesize, AV_PIX_FMT_YUV420P, height, width))
      << holder.LastErrMsg();
  // The middle pixel; its bytes are in blue, green, red order.
  const uint8_t* pixel = holder.Bitmap().ScanLine(height / 2) + 3 * (width / 2);
  EXPECT_LE(pixel[0], 8);    // blue
  EXPECT_LE(pixel[1], 8);    // green
  EXPECT_GE(pixel[2], 245);  // red

  // Paint the bitmap white and write it back.
  for (int y = 0; y < height; ++y) std::memset(holder.Bitmap().ScanLine(y), 255, width * 3);
  ASSERT_TRUE(holder.FromBitmap(picture.Data, picture.Linesize, AV_PIX_FMT_YUV420P, height, width))
      << holder.LastErrMsg();
  // Writing back into YUV needs a scaler.
  EXPECT_NE(holder.FromRGBContext(), nullptr);
  // White comes back as luma 235 with neutral chroma 128, within 2.
  EXPECT_NEAR(picture.Data[0][width * (height / 2) + width / 2], 235, 2);
  EXPECT_NEAR(picture.Data[1][0], 128, 2);
  EXPECT_NEAR(picture.Data[2][0], 128, 2);

  // BGR24 pictures take the bitmap's rows unchanged, whatever their line size.
  Picture bgr = Picture::Bgr24(width, height, width * 3 + 16);
  ASSERT_TRUE(holder.FromBitmap(bgr.Data, bgr.Linesize, AV_PIX_FMT_BGR24, height, width));
  // The last pixel byte of the last row took the white bitmap's value.
  EXPECT_EQ(bgr.Data[0][(height - 1) * bgr.Linesize[0] + width * 3 - 1], 255);
  // Byte width * 3 of row 0 is the first padding byte.
  EXPECT_EQ(bgr.Data[0][width * 3], 0xEE);  // padding untouched
}

// Repeated pictures reuse the buffer and the scaler; a smaller one keeps the buffer.
TEST_F(RGBPicture, SteadyStateReusesBufferAndScaler) {
  const Picture big = Picture::Yuv420(320, 240, 120, 128, 128);
  // The first call builds the buffer and scaler that the repeated calls below must keep.
  ASSERT_TRUE(holder.ToBitmap(big.In(), big.Linesize, AV_PIX_FMT_YUV420P, 240, 320));
  const uint8_t* bits = holder.Bitmap().Bits();
  SwsContext* scaler = holder.ToRGBContext();
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(holder.ToBitmap(big.In(), big.Linesize, AV_PIX_FMT_YUV420P, 240, 320));
  EXPECT_EQ(holder.Bitmap().Bits(), bits);
  EXPECT_EQ(holder.ToRGBContext(), scaler);

  const Picture small = Picture::Yuv420(160, 120, 120, 128, 128);
  ASSERT_TRUE(holder.ToBitmap(small.In(), small.Linesize, AV_PIX_FMT_YUV420P, 120, 160));
  // A smaller picture fits the existing buffer, so Bits stays the same while Width follows the new
  // picture.
  EXPECT_EQ(holder.Bitmap().Bits(), bits);
  EXPECT_EQ(holder.Bitmap().Width(), 160);

  // Frees the buffer and the scaler; the next ToBitmap builds them again.
  holder.ResetRGBPicture();
  EXPECT_TRUE(holder.Bitmap().Empty());
  EXPECT_EQ(holder.Bitmap().Bits(), nullptr);
  EXPECT_EQ(holder.ToRGBContext(), nullptr);
  ASSERT_TRUE(holder.ToBitmap(small.In(), small.Linesize, AV_PIX_FMT_YUV420P, 120, 160));
}

// Each bad input fails, and the error must start with the expected text. The huge case checks only
// the prefix, as its text goes on past "Invalid picture size".
TEST_F(RGBPicture, RejectsBadPicturesWithClearErrors) {
  const Picture good = Picture::Bgr24(16, 16, 48);
  const uint8_t* const noPlanes[4] = {};
  struct Case {
    const char* Name;
    const uint8_t* const* Data;
    AVPixelFormat Format;
    int Width, Height;
    std::string Error;
  };
  // Null plane pointers and a null plane array give the same no-data text. AV_PIX_FMT_NB lies past
  // the known formats, and the hardware format passes the format check but leaves the scaler
  // unbuildable.
  const Case cases[] = {
      {"no planes", noPlanes, AV_PIX_FMT_BGR24, 16, 16, "The picture has no data"},
      {"no plane array", nullptr, AV_PIX_FMT_BGR24, 16, 16, "The picture has no data"},
      {"zero width", good.In(), AV_PIX_FMT_BGR24, 0, 16, "Invalid picture size 0x16"},
      {"negative height", good.In(), AV_PIX_FMT_BGR24, 16, -4, "Invalid picture size 16x-4"},
      {"huge", good.In(), AV_PIX_FMT_BGR24, 1 << 20, 1 << 20, "Invalid picture size"},
      {"no format", good.In(), AV_PIX_FMT_NONE, 16, 16, "Invalid pixel format -1"},
      {"unknown format", good.In(), AV_PIX_FMT_NB, 16, 16,
       "Invalid pixel format " + std::to_string(AV_PIX_FMT_NB)},
      {"hardware format", good.In(), AV_PIX_FMT_VAAPI, 16, 16,
       "Cannot initialize the toRGB conversion context"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // good.Linesize is passed even where the planes are null.
    EXPECT_FALSE(holder.ToBitmap(c.Data, good.Linesize, c.Format, c.Height, c.Width));
    EXPECT_EQ(holder.LastErrMsg().rfind(c.Error, 0), 0u) << holder.LastErrMsg();
  }

  // The way back: a bitmap of another size, and a format the scaler cannot write.
  Picture target = Picture::Bgr24(16, 16, 48);
  // Sets up a 16x16 bitmap for the checks on the way back.
  ASSERT_TRUE(holder.ToBitmap(good.In(), good.Linesize, AV_PIX_FMT_BGR24, 16, 16));
  // A height of 8 against the 16-row bitmap fails before any scaler is built.
  EXPECT_FALSE(holder.FromBitmap(target.Data, target.Linesize, AV_PIX_FMT_BGR24, 8, 16));
  EXPECT_EQ(holder.LastErrMsg(), "The bitmap does not match the picture's size");
  // The scaler cannot write the hardware format, so building the fromRGB context fails.
  EXPECT_FALSE(holder.FromBitmap(target.Data, target.Linesize, AV_PIX_FMT_VAAPI, 16, 16));
  EXPECT_EQ(holder.LastErrMsg(), "Cannot initialize the fromRGB conversion context");
}
