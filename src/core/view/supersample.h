// The last step of drawing the view's shapes supersampled: a canvas drawn at
// `scale` times the size is averaged back to the window's pixels. Pure pixel
// arithmetic, so the smoothing is the same, and tested, on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qav::supersample {

// 32-bit pixels 0x??RRGGBB, row after row: `stride` pixels from the start of
// one row to the start of the next (at least the row's width; a locked bitmap
// may pad its rows).
struct Pixels {
  const std::uint32_t* first = nullptr;
  std::ptrdiff_t stride = 0;
};

// `width` × `height` pixels, top row first with no padding, each the average
// of a `scale` × `scale` block of `canvas` (which holds at least
// `width * scale` × `height * scale`). Each colour channel is averaged on its
// own and rounded half up; the fourth byte, which neither the canvas nor the
// screen uses, is 0.
std::vector<std::uint32_t> averageBlocks(Pixels canvas, int width, int height, int scale);

}  // namespace qav::supersample
