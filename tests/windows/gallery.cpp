// Saves a picture of the launcher's Win32 window in each state worth a look,
// as 32-bit BMP files in the folder given (scripts/screenshots turns them
// into PNG). Under Wine it needs a real X display, such as Xvfb: the null
// graphics driver of the tests draws nothing anyone could look at.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/windows/utf16.h"
#include "platform/windows/window.h"
#include "support/gallery_walk.h"
#include "support/win_pump.h"

namespace {

using qav::test_support::pumpMessages;

// The client area as it is on screen, written as a top-down 32-bit BMP.
bool save(HWND hwnd, const std::wstring& path) {
  RECT client{};
  GetClientRect(hwnd, &client);
  const int width = client.right, height = client.bottom;
  if (width <= 0 || height <= 0) return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(hwnd);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(memory, dib);
  BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  GdiFlush();
  const auto bytes = static_cast<std::size_t>(width) * height * 4;
  std::vector<char> pixels(static_cast<const char*>(bits), static_cast<const char*>(bits) + bytes);
  SelectObject(memory, previous);
  DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(hwnd, screen);

  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = static_cast<DWORD>(file.bfOffBits + bytes);
  std::ofstream out(std::filesystem::path(path), std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
  out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc != 2) {
    std::fprintf(stderr, "usage: gallery <folder for the BMP files>\n");
    return 2;
  }
  const std::wstring folder = argv[1];
  qav::win32::LauncherWindow window(GetModuleHandleW(nullptr));
  bool shown = false;
  int failures = 0;
  qav::test_support::walkGallery(
      [&](const qav::AppView& view) { window.render(view); },
      [&](const std::string& name) {
        if (!shown) {
          window.show(SW_SHOWNORMAL);
          shown = true;
        }
        UpdateWindow(window.hwnd());
        pumpMessages(150);
        const std::wstring path = folder + L"\\" + qav::win32::widen(name) + L".bmp";
        if (save(window.hwnd(), path)) {
          std::printf("%s\n", qav::win32::narrow(path).c_str());
        } else {
          std::fprintf(stderr, "gallery: could not write %s\n", qav::win32::narrow(path).c_str());
          ++failures;
        }
      },
      "C:\\Games\\QAV\\qav-client.exe");
  return failures == 0 ? 0 : 1;
}
