#include "view/supersample.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qav::supersample {
namespace {

// A canvas of `width` × `height` pixels whose rows are `stride` apart; the
// padding after each row is filled with a colour no result may show.
struct Canvas {
  Canvas(int width, int height, int stride)
      : stride(stride), pixels(static_cast<std::size_t>(stride) * height, kPadding) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) at(x, y) = 0;
    }
  }
  std::uint32_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * stride + x]; }
  Pixels view() const { return {pixels.data(), stride}; }

  static constexpr std::uint32_t kPadding = 0xFFFFFFFF;
  int stride;
  std::vector<std::uint32_t> pixels;
};

TEST(Supersample, AUniformBlockStaysItsColour) {
  for (int scale : {2, 3, 4}) {
    SCOPED_TRACE(scale);
    Canvas canvas(2 * scale, scale, 2 * scale);
    for (int y = 0; y < scale; ++y) {
      for (int x = 0; x < scale; ++x) {
        canvas.at(x, y) = 0xFF303030;  // the fourth byte is not a colour
        canvas.at(scale + x, y) = 0x00FE0180;
      }
    }
    EXPECT_EQ(averageBlocks(canvas.view(), 2, 1, scale),
              (std::vector<std::uint32_t>{0x00303030, 0x00FE0180}));
  }
}

// Each channel on its own, rounded half up, with no carry into the next.
TEST(Supersample, MixedBlocksAverageEachChannelRoundingHalfUp) {
  struct Row {
    const char* name;
    int scale;
    std::vector<std::uint32_t> block;  // row after row
    std::uint32_t average;
  };
  const Row rows[] = {
      {"left and right halves", 2, {0x00000000, 0x00FF7F01, 0x00000000, 0x00FF7F01}, 0x00804001},
      {"top and bottom halves", 2, {0x00FF7F01, 0x00FF7F01, 0x00000000, 0x00000000}, 0x00804001},
      {"below a half rounds down", 2, {0x00010101, 0, 0, 0}, 0x00000000},
      {"one white of nine", 3, {0x00FFFFFF, 0, 0, 0, 0, 0, 0, 0, 0}, 0x001C1C1C},
      {"channels apart", 2, {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF}, 0x00808080},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas canvas(row.scale, row.scale, row.scale);
    for (int i = 0; i < row.scale * row.scale; ++i) {
      canvas.at(i % row.scale, i / row.scale) = row.block[static_cast<std::size_t>(i)];
    }
    EXPECT_EQ(averageBlocks(canvas.view(), 1, 1, row.scale),
              std::vector<std::uint32_t>{row.average});
  }
}

// A locked bitmap may pad its rows: only the first `width * scale` pixels of
// each row count, and each block lands in its own place of the result.
TEST(Supersample, ReadsRowsByTheStrideAndWritesThemWithout) {
  const int scale = 2;
  Canvas canvas(3 * scale, 2 * scale, 3 * scale + 5);
  for (int y = 0; y < 2 * scale; ++y) {
    for (int x = 0; x < 3 * scale; ++x) {
      canvas.at(x, y) = static_cast<std::uint32_t>(0x10 * (y / scale) + (x / scale));
    }
  }
  EXPECT_EQ(averageBlocks(canvas.view(), 3, 2, scale),
            (std::vector<std::uint32_t>{0x00, 0x01, 0x02, 0x10, 0x11, 0x12}));
}

TEST(Supersample, ScaleOneKeepsEveryPixel) {
  Canvas canvas(3, 2, 4);
  const std::uint32_t colours[] = {0x00123456, 0x00FFFFFF, 0x00000001,
                                   0x00808080, 0x00ABCDEF, 0x00FE0000};
  for (int i = 0; i < 6; ++i) canvas.at(i % 3, i / 3) = colours[i];
  EXPECT_EQ(averageBlocks(canvas.view(), 3, 2, 1),
            std::vector<std::uint32_t>(std::begin(colours), std::end(colours)));
}

}  // namespace
}  // namespace qav::supersample
