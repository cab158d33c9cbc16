#pragma once
// How a video stream's pictures are turned for display: phones and cameras store pictures as the
// sensor saw them and put the turn into the track (a display matrix; a "rotate" tag in older
// files). The engine, the probe and the player all show and write pictures upright.
#include <cstdint>
#include <string>

struct AVStream;

struct TDisplayTurn {
  int Rotation = 0;     // degrees clockwise: 0, 90, 180 or 270
  bool Mirror = false;  // flipped left to right before the rotation
  bool IsNone() const { return Rotation == 0 && !Mirror; }
  bool SwapsSides() const { return Rotation == 90 || Rotation == 270; }
};

// The turn of a stream from its display matrix, else its "rotate" tag; none when neither is set
// or the matrix is not a quarter turn.
TDisplayTurn StreamDisplayTurn(const AVStream* stream);

// The filter chain that turns a decoded picture upright ("" for none).
std::string DisplayTurnFilters(const TDisplayTurn& turn);

// The turn a 3x3 display matrix (16.16 fixed point, row-major as stored in the track) describes.
TDisplayTurn DisplayTurnOfMatrix(const int32_t matrix[9]);
