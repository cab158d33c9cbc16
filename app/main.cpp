// The program's entry. For now it loads the conversion libraries through the loader and reports
// each one with the version it reports about itself.
#include <cstdio>

#include "media/ff.h"
#include "media/loader.h"
#include "platform/files.h"

namespace {

void PrintVersion(const char* name, unsigned version) {
  std::printf("  %-12s %u.%u.%u\n", name, version >> 16, (version >> 8) & 0xFF, version & 0xFF);
}

}  // namespace

int main() {
  TFFmpegLoader& loader = TFFmpegLoader::Instance();
  loader.SetLibraryPath(platform::ExeDirW() + "LibAV");
  if (!loader.LoadLibs(ConversionLibraries)) {
    std::fprintf(stderr, "%s\n", loader.GetLastErrMsg().c_str());
    return 1;
  }
  std::printf("青梭VODerave: media libraries loaded (FFmpeg %s)\n", ff::av_version_info());
  PrintVersion("avcodec", ff::avcodec_version());
  PrintVersion("avfilter", ff::avfilter_version());
  PrintVersion("avformat", ff::avformat_version());
  PrintVersion("avutil", ff::avutil_version());
  PrintVersion("swscale", ff::swscale_version());
  PrintVersion("swresample", ff::swresample_version());
  for (int i = 0; i < LibraryKindCount; ++i) {
    const auto kind = static_cast<TLibraryKind>(i);
    if (loader.IsLoaded(kind))
      std::printf("  %-14s %s\n", LibraryKindName(kind), loader.GetLibraryFileName(kind).c_str());
  }
  return 0;
}
