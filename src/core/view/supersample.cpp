/*
 * Shrinks an oversized canvas by summing the three colour bytes of each block and dividing by the
 * number of pixels in it.
 */
#include "view/supersample.h"

namespace qav::supersample {

std::vector<std::uint32_t> averageBlocks(Pixels canvas, int width, int height, int scale) {
  // Keeps a negative size from turning into a huge allocation, and a zero scale from dividing by
  // zero.
  if (width <= 0 || height <= 0 || scale <= 0) return {};
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  const auto count = static_cast<unsigned>(scale * scale);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned sum[3] = {0, 0, 0};
      for (int dy = 0; dy < scale; ++dy) {
        const std::uint32_t* row =
            canvas.first + static_cast<std::ptrdiff_t>(y * scale + dy) * canvas.stride;
        for (int dx = 0; dx < scale; ++dx) {
          const std::uint32_t pixel = row[x * scale + dx];
          for (int c = 0; c < 3; ++c) sum[c] += (pixel >> (8 * c)) & 0xFF;
        }
      }
      std::uint32_t average = 0;
      // Adding half the divisor rounds where plain division would truncate: at scale 2 a sum of
      // 510 gives (510 + 2) / 4 = 128, not 127.
      for (int c = 0; c < 3; ++c) average |= ((sum[c] + count / 2) / count) << (8 * c);
      pixels[static_cast<std::size_t>(y) * width + x] = average;
    }
  }
  return pixels;
}

}  // namespace qav::supersample
