// The bare Win32 window the launcher's memory and CPU under Wine are compared
// with: one text and a ring spinner drawn with GDI+ on a 33 ms timer into an
// owner-drawn control, as the launcher's window draws its status icon.
// Nothing else: no common controls, no fonts of its own, no DPI handling.
//
//   qav-bench-win32-window.exe [--still]
//
// --still draws the ring once and starts no timer (an idle window).
#include <windows.h>
// The GDI+ headers need min and max from windows.h.
#include <gdiplus.h>

#include <cmath>
#include <cwchar>

namespace {

constexpr UINT_PTR kTimer = 1;
constexpr UINT kFrameMs = 33;
constexpr int kIconId = 2;
constexpr int kSize = 36;
constexpr float kStroke = 4.0f;
constexpr Gdiplus::ARGB kGreen = 0xFF4CAF50;

ULONGLONG started = 0;
HWND icon = nullptr;

// The same ring as the launcher's: turning steadily while it grows and
// shrinks.
void drawSpinner(Gdiplus::Graphics& g, float size, float stroke, ULONGLONG elapsedMs) {
  constexpr double kPi = 3.14159265358979323846;
  const double turn = std::fmod(static_cast<double>(elapsedMs) * 0.3, 360.0);
  const double breath = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(elapsedMs) / 1400.0);
  const float sweep = static_cast<float>(30.0 + 240.0 * breath);
  const float start = static_cast<float>(turn + 125.0 * breath);
  Gdiplus::Pen pen{Gdiplus::Color(kGreen), stroke};
  const float inset = stroke / 2.0f;
  g.DrawArc(&pen, Gdiplus::RectF(inset, inset, size - stroke, size - stroke), start - 90.0f, sweep);
}

// Drawn into a bitmap first, so each frame reaches the screen in one call.
void drawIcon(const DRAWITEMSTRUCT& item) {
  const int width = item.rcItem.right - item.rcItem.left;
  const int height = item.rcItem.bottom - item.rcItem.top;
  Gdiplus::Bitmap canvas(width, height, PixelFormat32bppRGB);
  {
    Gdiplus::Graphics graphics(&canvas);
    graphics.Clear(Gdiplus::Color(0xFF, 0xF0, 0xF0, 0xF0));
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    drawSpinner(graphics, static_cast<float>(width < height ? width : height), kStroke,
                GetTickCount64() - started);
  }
  Gdiplus::Graphics screen(item.hDC);
  screen.DrawImage(&canvas, static_cast<INT>(item.rcItem.left), static_cast<INT>(item.rcItem.top));
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DRAWITEM:
      if (wparam == kIconId) {
        drawIcon(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
        return TRUE;
      }
      break;
    case WM_TIMER:
      if (wparam == kTimer) {
        InvalidateRect(icon, nullptr, FALSE);
        return 0;
      }
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int show) {
  const bool still = std::wcsstr(commandLine, L"--still") != nullptr;
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  started = GetTickCount64();

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = L"QavBenchBareWindow";
  RegisterClassExW(&windowClass);

  HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"Bare Win32 window",
                                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                                480, 360, nullptr, nullptr, instance, nullptr);
  CreateWindowExW(0, L"STATIC", L"Waiting for links", WS_CHILD | WS_VISIBLE | SS_CENTER, 140, 120,
                  200, 20, window, nullptr, instance, nullptr);
  icon = CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, 222, 150,
                         kSize, kSize, window, reinterpret_cast<HMENU>(kIconId), instance, nullptr);
  ShowWindow(window, show);
  UpdateWindow(window);
  if (!still) SetTimer(window, kTimer, kFrameMs, nullptr);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  Gdiplus::GdiplusShutdown(token);
  return 0;
}
