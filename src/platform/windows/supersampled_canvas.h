// Smooth shapes the same on every system: GDI+ draws them at a multiple of
// their size, and every block of pixels is averaged into one.
#pragma once

#include <windows.h>

#include <gdiplus.h>

#include <functional>
#include <memory>

namespace qav::win32 {

class SupersampledCanvas {
 public:
  // Draws into a bitmap `scale` times the item's size, already scaled, on
  // the window's background; width and height are the item's, in pixels.
  using Shapes = std::function<void(Gdiplus::Graphics& graphics, float width, float height)>;

  SupersampledCanvas() = default;
  ~SupersampledCanvas() = default;
  SupersampledCanvas(const SupersampledCanvas&) = delete;
  SupersampledCanvas& operator=(const SupersampledCanvas&) = delete;

  // Paints `shapes` into the owner-drawn `item`. Without GDI+ the item is
  // only filled with the window's background.
  void paint(const DRAWITEMSTRUCT& item, const Shapes& shapes, int scale);

 private:
  // Kept while the size stays: the spinner draws thirty frames a second of
  // the same size, and making a bitmap for each of them cost more than
  // drawing the ring.
  std::unique_ptr<Gdiplus::Bitmap> bitmap_;
};

}  // namespace qav::win32
