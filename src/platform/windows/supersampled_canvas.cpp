#include "platform/windows/supersampled_canvas.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/windows/toolkit.h"
#include "platform/windows/window_gdi.h"
#include "platform/windows/window_theme.h"
#include "view/supersample.h"

namespace qav::win32 {

// GDI+ draws at `scale` times the size into a bitmap of its own, on the
// window's background, and every block is averaged into one pixel. That
// smooths the edges the same on every system (Wine's GDI+ ignores the
// smoothing mode), and the finished pixels reach the screen in one call, so
// the turning spinner does not flicker.
void SupersampledCanvas::paint(const DRAWITEMSTRUCT& item, const Shapes& shapes, int scale) {
  const int width = item.rcItem.right - item.rcItem.left;
  const int height = item.rcItem.bottom - item.rcItem.top;
  if (width <= 0 || height <= 0) return;
  if (!startToolkit()) {
    Brush background(CreateSolidBrush(kWindowBackground));
    FillRect(item.hDC, &item.rcItem, background.get());
    return;
  }
  if (!bitmap_ || bitmap_->GetWidth() != static_cast<UINT>(width * scale) ||
      bitmap_->GetHeight() != static_cast<UINT>(height * scale)) {
    bitmap_ = std::make_unique<Gdiplus::Bitmap>(width * scale, height * scale, PixelFormat32bppRGB);
  }
  {
    Gdiplus::Graphics graphics(bitmap_.get());
    graphics.Clear(Gdiplus::Color(GetRValue(kWindowBackground), GetGValue(kWindowBackground),
                                  GetBValue(kWindowBackground)));
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    graphics.ScaleTransform(static_cast<float>(scale), static_cast<float>(scale));
    shapes(graphics, static_cast<float>(width), static_cast<float>(height));
  }
  Gdiplus::Rect whole(0, 0, width * scale, height * scale);
  Gdiplus::BitmapData data{};
  if (bitmap_->LockBits(&whole, Gdiplus::ImageLockModeRead, PixelFormat32bppRGB, &data) !=
      Gdiplus::Ok) {
    return;
  }
  // 32 bits a pixel: the stride, in bytes, is a whole number of pixels.
  const std::vector<std::uint32_t> pixels =
      supersample::averageBlocks({static_cast<const std::uint32_t*>(data.Scan0),
                                  static_cast<std::ptrdiff_t>(data.Stride) /
                                      static_cast<std::ptrdiff_t>(sizeof(std::uint32_t))},
                                 width, height, scale);
  bitmap_->UnlockBits(&data);

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(item.hDC, item.rcItem.left, item.rcItem.top, static_cast<DWORD>(width),
                    static_cast<DWORD>(height), 0, 0, 0, static_cast<UINT>(height), pixels.data(),
                    &info, DIB_RGB_COLORS);
}

}  // namespace qav::win32
