// Who the launcher is to the Linux desktop, in one place. Shells match the
// window to its desktop entry by the application id, the portal and GIO find
// the handler by the desktop id, and the settings folder is named by the
// company and the product, as the version resource names it on Windows.
#pragma once

namespace qav::gtk {

// The application id: the session bus name, the Wayland app id and the X11
// window class.
inline constexpr const char* kApplicationId = "org.qav.WebLauncher";
// The desktop entry's id, per-user and packaged alike.
inline constexpr const char* kDesktopEntryName = "org.qav.WebLauncher.desktop";
// The icon theme's name for the launcher's icon.
inline constexpr const char* kIconName = "org.qav.WebLauncher";
inline constexpr const char* kCompanyName = "QAV Community";
inline constexpr const char* kProductName = "QAV Web Launcher";

}  // namespace qav::gtk
