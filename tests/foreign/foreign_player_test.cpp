// The preview player on files made by another program: a turned phone clip is shown upright, its
// size reported upright, and the picture snapshots take is the upright one.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "foreign_reader.h"
#include "platform/main_thread.h"
#include "player/rerureda.h"
#include "player/video_output.h"

using namespace player;
using namespace std::chrono_literals;

namespace {

// Each case names a clip in the corpus folder and its upright size, which both the open callback
// and the snapshot bitmap must report.
struct TTurnCase {
  const char* Name;
  int Width, Height;  // upright
};

class ForeignPlayer : public ::testing::TestWithParam<TTurnCase> {
 protected:
  // Registers the test thread as the platform's main thread once for the whole suite, before any
  // player is created.
  static void SetUpTestSuite() { platform::SetMainThread(); }
};

TEST_P(ForeignPlayer, ShowsTurnedClipsUpright) {
  const TTurnCase c = GetParam();
  const std::string file = foreign::CorpusDir() + "/" + c.Name;
  TMemoryVideoOutput output{{400, 400}};
  TRERureda thePlayer;
  ASSERT_TRUE(thePlayer.LoadAVLib("")) << thePlayer.LastErrMsg();
  // These stay -1 if OnFileOpen never fires, so the size checks then fail.
  int width = -1, height = -1;
  thePlayer.OnFileOpen = [&](TCustomPlayer*, int64_t, int w, int h, int&, int&) {
    width = w;
    height = h;
  };
  ASSERT_TRUE(thePlayer.Open(file, &output, true)) << thePlayer.LastErrMsg();
  EXPECT_EQ(width, c.Width);
  EXPECT_EQ(height, c.Height);
  // Polls every 5 ms for up to 20 s while draining pending work, until at least one picture has
  // reached the output.
  ASSERT_TRUE(platform::WaitWhileDraining([&] { return output.Pictures() > 0; }, 5ms, 20000ms));
  // The surface shows the picture at its upright aspect.
  const TOutputRect shown = output.Snapshot().LastDestination;
  // The destination rectangle must keep the upright shape within 0.03; for example, 180x320 gives
  // 0.5625.
  EXPECT_NEAR(static_cast<double>(shown.Width) / shown.Height,
              static_cast<double>(c.Width) / c.Height, 0.03);

  // The snapshot picture matches the independent reader's upright first picture.
  int64_t pts = -1;
  const TBitmap& bitmap = thePlayer.CurrentFrame(pts);
  ASSERT_EQ(bitmap.Width(), c.Width);
  ASSERT_EQ(bitmap.Height(), c.Height);
  std::vector<unsigned char> grey(static_cast<size_t>(c.Width) * c.Height);
  for (int y = 0; y < c.Height; ++y)
    for (int x = 0; x < c.Width; ++x) {
      // The bitmap holds BGR, 3 bytes per pixel, with rows BytesPerLine apart, so padding is
      // skipped.
      const uint8_t* bgr = bitmap.Bits() + static_cast<size_t>(y) * bitmap.BytesPerLine() + 3 * x;
      grey[static_cast<size_t>(y) * c.Width + x] =
          static_cast<unsigned char>((bgr[2] * 66 + bgr[1] * 129 + bgr[0] * 25 + 128) / 256 + 16);
    }
  const auto expected = foreign::UprightPicture(file, c.Width, c.Height);
  // MeanDifference returns 255 when the reader yields no picture or a different size, so that case
  // fails too.
  EXPECT_LT(foreign::MeanDifference(expected, grey), 12.0);
  thePlayer.Stop(true);
}

INSTANTIATE_TEST_SUITE_P(Corpus, ForeignPlayer,
                         ::testing::Values(TTurnCase{"portrait.mp4", 180, 320},
                                           TTurnCase{"upside_down.mp4", 320, 180},
                                           TTurnCase{"portrait_270.mov", 180, 320},
                                           TTurnCase{"selfie_mirrored.mp4", 180, 320}),
                         [](const ::testing::TestParamInfo<TTurnCase>& info) {
                           // Characters other than letters and digits become '_', for example
                           // "portrait.mp4" becomes "portrait_mp4".
                           std::string name = info.param.Name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
