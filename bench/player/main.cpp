// player_bench [clip folder [sync|first|cpu]]: the preview player against its goals, each printed
// as a ratio (measured / goal, ≤ 1 meets it).
//   sync    flash_click.mkv (30 s; the picture flashes and the sound clicks on every whole
//           second): the audio clock when each flash is shown, against the flash's time;
//           goals median ≤ 15 ms, max ≤ 40 ms
//   first   bench720p.mp4 (1280x720 H.264 10 s): first picture after Open ≤ 150 ms; a paused
//           seek shows its picture ≤ 200 ms after the call
//   cpu     bench720p.mp4 played into a 313x190 surface: process CPU ≤ 1.2 × decoding the same
//           file alone; pictures dropped (goal 0 on an idle machine); beside it the paced
//           reference (a bare loop decoding at playing pace and scaling each picture)
// A figure counts only when its work happened: every flash and picture shown, the end of the
// file reached, each seek landed. Otherwise the bench prints INVALID and exits with 1.
// Clips: mkfixture --bench <folder>. The sound goes to the dummy driver.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/decode_alone.h"
#include "common/verdict.h"
#include "component/av_probe.h"
#include "media/ff.h"
#include "media/ff_ptr.h"
#include "media/wide_name.h"
#include "platform/main_thread.h"
#include "player/rerureda.h"
#include "player/video_output.h"

using namespace player;
using namespace std::chrono;

namespace {

std::string Folder = "build/media";
bench::TVerdict Verdict;

double Median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool Wait(const std::function<bool()>& done, milliseconds timeout,
          milliseconds slice = milliseconds(1)) {
  return platform::WaitWhileDraining(done, slice, timeout);
}

// Records when pictures are shown and whether the area below the picture's top quarter is
// bright (a flash of the sync clip).
class TTimingOutput : public TMemoryVideoOutput {
 public:
  using TMemoryVideoOutput::TMemoryVideoOutput;
  std::function<void(bool flash)> OnShow;
  void ShowPicture(const TOutputPicture& picture, const TOutputRect& destination) override {
    TMemoryVideoOutput::ShowPicture(picture, destination);
    long sum = 0, count = 0;
    for (int y = picture.Height / 2; y < picture.Height; y += 4) {
      const auto* row = reinterpret_cast<const uint32_t*>(picture.Bits + y * picture.Stride);
      for (int x = 0; x < picture.Width; x += 4, ++count) sum += (row[x] >> 8) & 0xFF;
    }
    bool flash = count > 0 && sum / count > 200;
    Shows.fetch_add(1);
    LastShow.store(steady_clock::now().time_since_epoch().count());
    if (OnShow) OnShow(flash);
  }
  std::atomic<int> Shows{0};
  std::atomic<int64_t> LastShow{0};
};

void BenchSync() {
  Verdict.Part();
  TRERureda player;
  TTimingOutput output({313, 190});
  std::mutex lock;
  std::vector<double> diffs;
  bool lastFlash = false;
  // The flashes are pictures at whole seconds of the video stream, which the container may
  // start a little after the sound (the audio encoder's priming).
  std::atomic<double> videoStart{-1};
  output.OnShow = [&](bool flash) {
    double start = videoStart.load();
    if (flash && !lastFlash && start >= 0) {
      double clock = player.MasterClock() / 1e6;
      double flashTime = std::round(clock - start) + start;
      std::lock_guard guard(lock);
      diffs.push_back(std::fabs(clock - flashTime) * 1000.0);
    }
    lastFlash = flash;
  };
  // The player takes its state handler at Open: one assigned later hears nothing.
  std::atomic<bool> ended{false};
  player.OnState = [&](TCustomPlayer*, TPlayState state) {
    if (state == psEnd) ended = true;
  };
  const bool opened = player.Open(Folder + "/flash_click.mkv", &output);
  if (!Verdict.Require(opened,
                       "sync: cannot open " + Folder + "/flash_click.mkv " + player.LastErrMsg()))
    return;
  int64_t streamStart = player.Probe().GetVideoStreamInfo().StartTime;
  videoStart = streamStart > 0 ? streamStart / 1e6 : 0.0;
  const bool reachedEnd = Wait([&] { return ended.load(); }, seconds(40));
  const int64_t clockAtEnd = player.MasterClock();
  player.Stop(true);
  std::lock_guard guard(lock);
  std::printf("sync: %zu flashes shown, %d of 750 pictures\n", diffs.size(), output.Shows.load());
  Verdict.Require(reachedEnd, "sync: the end of the clip was not reached in 40 s (clock at " +
                                  std::to_string(clockAtEnd / 1000) + " ms)");
  // A flash on the very first picture may come before the sound clock runs.
  Verdict.Require(diffs.size() >= 29, "sync: fewer than 29 of the 30 flashes were shown");
  Verdict.Ratio("A/V difference, median", Median(diffs), 15, "ms");
  Verdict.Ratio("A/V difference, max",
                diffs.empty() ? NAN : *std::max_element(diffs.begin(), diffs.end()), 40, "ms");
}

void BenchFirstPicture() {
  Verdict.Part();
  std::vector<double> opens, seeks;
  for (int round = 0; round < 5; ++round) {
    TRERureda player;
    TTimingOutput output({313, 190});
    std::atomic<bool> paused{false};
    player.OnState = [&](TCustomPlayer*, TPlayState state) {
      if (state == psPause) paused = true;
    };
    auto start = steady_clock::now();
    const bool opened = player.Open(Folder + "/bench720p.mp4", &output, true);
    if (!Verdict.Require(opened,
                         "first: cannot open " + Folder + "/bench720p.mp4 " + player.LastErrMsg()))
      return;
    if (!Verdict.Require(Wait([&] { return output.Shows.load() > 0; }, seconds(5)),
                         "first: no picture within 5 s of the Open"))
      return;
    opens.push_back(
        duration<double, std::milli>(
            steady_clock::time_point(steady_clock::duration(output.LastShow.load())) - start)
            .count());
    if (!Verdict.Require(Wait([&] { return paused.load(); }, seconds(5)),
                         "first: the paused open never announced its pause"))
      return;
    Wait([] { return false; }, milliseconds(200));
    int64_t target = 3000000 + round * 1000000;
    start = steady_clock::now();
    player.Seek(0, false, target);
    int64_t pts = -1;
    const bool landed = Wait(
        [&] {
          player.CurrentFrame(pts);
          return pts >= target - 600000;
        },
        seconds(5));
    if (!Verdict.Require(landed, "first: the paused seek to " + std::to_string(target / 1000000) +
                                     " s showed no picture there within 5 s"))
      return;
    seeks.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
    player.Stop(true);
  }
  Verdict.Ratio("first picture after Open, median", Median(opens), 150, "ms");
  Verdict.Ratio("paused seek to its picture, median", Median(seeks), 200, "ms");
}

void BenchCpu() {
  Verdict.Part();
  std::string file = Folder + "/bench720p.mp4";
  const bench::TDecoded alone = bench::DecodeAlone(file);
  if (!Verdict.Require(alone.Pictures > 0, "cpu: " + file + " decodes to no picture")) return;
  TRERureda player;
  TTimingOutput output({313, 190});
  std::atomic<bool> ended{false};
  player.OnState = [&](TCustomPlayer*, TPlayState state) {
    if (state == psEnd) ended = true;
  };
  double start = bench::CpuSeconds();
  const bool opened = player.Open(file, &output);
  if (!Verdict.Require(opened, "cpu: cannot open " + file + " " + player.LastErrMsg())) return;
  const bool reachedEnd = Wait([&] { return ended.load(); }, seconds(30), milliseconds(50));
  player.Stop(true);
  double played = bench::CpuSeconds() - start;
  const int shown = output.Shows.load();
  std::printf("cpu: decoding alone %.2f s, playing %.2f s, %d of %d pictures shown\n", alone.Cpu,
              played, shown, alone.Pictures);
  Verdict.Require(reachedEnd, "cpu: the end of the file was not reached in 30 s");
  // A picture dropped is work not done: the ratio would flatter the player.
  Verdict.Require(shown >= alone.Pictures,
                  "cpu: " + std::to_string(alone.Pictures - shown) + " pictures were not shown");
  Verdict.Ratio("CPU playing / decoding alone", played / alone.Cpu, 1.2, "x");
  std::printf("%-48s %9d     goal       0\n", "pictures dropped", alone.Pictures - shown);
  // For comparison, not a goal: the paced reference, a bare loop decoding at playing pace and
  // scaling each picture for the surface (312 x 176, the clip's shape in 313 x 190).
  const bench::TDecoded paced = bench::PacedReference(file, 312, 176);
  Verdict.Require(
      paced.Pictures == alone.Pictures,
      "cpu: the paced reference decoded " + std::to_string(paced.Pictures) + " pictures");
  std::printf(
      "paced reference: %.2f s = %.2f x decoding alone; playing = %.2f x the paced "
      "reference\n",
      paced.Cpu, paced.Cpu / alone.Cpu, played / paced.Cpu);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) Folder = argv[1];
  platform::SetMainThread();
  if (std::getenv("SDL_AUDIODRIVER") == nullptr) setenv("SDL_AUDIODRIVER", "dummy", 1);
  TRERureda loader;
  const bool loaded = loader.LoadAVLib("");
  if (!Verdict.Require(loaded, loader.LastErrMsg())) return Verdict.ExitCode();
  std::string only = argc > 2 ? argv[2] : "";  // sync, first or cpu: that one only
  if (!only.empty() && only != "sync" && only != "first" && only != "cpu") {
    std::fprintf(stderr, "usage: player_bench [clip folder [sync|first|cpu]]\n");
    return 2;
  }
  if (only.empty() || only == "sync") BenchSync();
  if (only.empty() || only == "first") BenchFirstPicture();
  if (only.empty() || only == "cpu") BenchCpu();
  return Verdict.ExitCode();
}
