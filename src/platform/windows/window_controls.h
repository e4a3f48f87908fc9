// What every part of the window does with its child controls: makes them,
// registers their classes, sets their texts, places them and subclasses them.
#pragma once

#include <windows.h>

#include <string>

#include "view/window_layout.h"

namespace qav::win32 {

// Registers one of the window's classes; a class left from an earlier window
// of this run is used again. Throws, naming `what`, on any other failure.
void registerClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc, const char* what,
                   UINT style = 0, HICON icon = nullptr);

// A child control of `parent` with id `id`, not yet placed. Throws on failure.
HWND createChild(const wchar_t* className, DWORD style, HWND parent, int id, HINSTANCE instance,
                 DWORD exStyle = 0);

std::wstring windowText(HWND hwnd);
// Changing a control's text repaints it and, for the edit, scrolls it back to
// the top, so an unchanged text is left alone; true if the text changed.
bool setTextIfChanged(HWND hwnd, const std::wstring& text);

// Moves and sizes a child; a negative size becomes 0.
void moveWindow(HWND hwnd, int x, int y, int width, int height);
void place(HWND control, const layout::Box& box);

// The system metric `index` at `dpi`.
int systemMetricForDpi(int index, UINT dpi);

// Plain window-procedure subclassing of a control: `proc` takes its messages
// and hands the rest on with callBaseProc. Not comctl32's SetWindowSubclass,
// which would load the common controls with the window's first control.
void subclassControl(HWND control, WNDPROC proc);
LRESULT callBaseProc(HWND control, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace qav::win32
