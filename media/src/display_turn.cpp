#include "media/display_turn.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "media/ff.h"

namespace {
int QuarterTurn(double degrees) {
  const long quarters = std::lround(degrees / 90.0);
  return static_cast<int>(((quarters % 4) + 4) % 4) * 90;
}
}  // namespace

TDisplayTurn DisplayTurnOfMatrix(const int32_t matrix[9]) {
  // A point (x, y) is shown at (a·x + c·y, b·x + d·y), y pointing down: an angle from +x towards
  // +y is a clockwise one. A negative determinant is a mirror; taken off first (x := -x) it leaves
  // the rotation (-a, -b).
  const double a = matrix[0] / 65536.0, b = matrix[1] / 65536.0;
  const double c = matrix[3] / 65536.0, d = matrix[4] / 65536.0;
  TDisplayTurn turn;
  if (a == 0 && b == 0) return turn;
  turn.Mirror = a * d - b * c < 0;
  const double degrees =
      turn.Mirror ? std::atan2(-b, -a) * 180 / M_PI : std::atan2(b, a) * 180 / M_PI;
  if (std::fabs(degrees - std::round(degrees / 90.0) * 90.0) > 1.0) return {};
  turn.Rotation = QuarterTurn(degrees);
  return turn;
}

TDisplayTurn StreamDisplayTurn(const AVStream* stream) {
  if (!stream) return {};
  for (int i = 0; i < stream->nb_side_data; ++i) {
    const AVPacketSideData& side = stream->side_data[i];
    if (side.type == AV_PKT_DATA_DISPLAYMATRIX && side.size >= 9 * sizeof(int32_t)) {
      int32_t matrix[9];  // native byte order, as the demuxers store it
      std::memcpy(matrix, side.data, sizeof matrix);
      return DisplayTurnOfMatrix(matrix);
    }
  }
  if (ff::av_dict_get) {
    if (const AVDictionaryEntry* tag = ff::av_dict_get(stream->metadata, "rotate", nullptr, 0)) {
      char* end = nullptr;
      const double degrees = std::strtod(tag->value, &end);
      if (end != tag->value && std::fabs(degrees - std::round(degrees / 90.0) * 90.0) <= 1.0) {
        TDisplayTurn turn;
        turn.Rotation = QuarterTurn(degrees);
        return turn;
      }
    }
  }
  return {};
}

std::string DisplayTurnFilters(const TDisplayTurn& turn) {
  if (turn.Mirror && turn.Rotation == 180) return "vflip";
  std::string chain = turn.Mirror ? "hflip" : "";
  const char* rotation = turn.Rotation == 90    ? "transpose=clock"
                         : turn.Rotation == 180 ? "hflip,vflip"
                         : turn.Rotation == 270 ? "transpose=cclock"
                                                : "";
  if (*rotation) chain += (chain.empty() ? "" : ",") + std::string(rotation);
  return chain;
}
