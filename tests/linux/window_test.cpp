// The launcher's GTK window, drawn on a private X server with its own HOME and
// XDG folders: the widgets must show what the view says, and the spinner may
// only cost CPU while someone can see it.
#include "platform/linux/window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../core/fakes.h"
#include "common/line_words.h"
#include "platform/linux/window_testing.h"
#include "view/view_metrics.h"

// Last: Xlib defines macros such as None, Bool and Status.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

extern char** environ;

namespace qav::gtk {
namespace {

// Starts one Xvfb for this process (ctest runs every case as a process of its
// own, possibly several at once, so each picks a free display number) and
// points HOME and the XDG folders at a throw-away folder before GTK starts.
class PrivateDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qav-window-test-XXXXXX");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    const std::pair<const char*, const char*> folders[] = {{"HOME", "home"},
                                                           {"XDG_CONFIG_HOME", "config"},
                                                           {"XDG_DATA_HOME", "data"},
                                                           {"XDG_CACHE_HOME", "cache"},
                                                           {"XDG_RUNTIME_DIR", "runtime"}};
    for (const auto& [variable, name] : folders) {
      const std::filesystem::path folder = root_ / name;
      std::filesystem::create_directories(folder);
      chmod(folder.c_str(), 0700);
      setenv(variable, folder.c_str(), 1);
    }
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("GTK_THEME");
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GDK_GL", "disable", 1);
    setenv("NO_AT_BRIDGE", "1", 1);  // accessibles exist in-process without the bus
    setenv("GSETTINGS_BACKEND", "memory", 1);
    startXvfb();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "GTK could not open " << getenv("DISPLAY");
  }

  void TearDown() override {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_close(display);
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

 private:
  void startXvfb() {
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    const std::string log = (root_ / "xvfb.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // -terminate: the server ends with its last client, so a crashed test
    // leaves no server behind.
    // GTK draws nothing with OpenGL here, and without GLX the server starts in
    // half the time.
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-nolisten",   "tcp",        "-extension",
                          "GLX",  "-screen",    "0", "1024x768x24", "-terminate", nullptr};
    const int spawned =
        posix_spawnp(&xvfb_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    ASSERT_EQ(spawned, 0) << "Xvfb could not be started (package xvfb)";
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&wait, 1, 20000) > 0) {
      char buffer[16];
      const ssize_t got = read(ready[0], buffer, sizeof buffer);
      if (got <= 0) break;
      number.append(buffer, static_cast<std::size_t>(got));
    }
    close(ready[0]);
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb gave no display; see " << log;
    setenv("DISPLAY", (":" + number.substr(0, number.find('\n'))).c_str(), 1);
  }

  std::filesystem::path root_;
  pid_t xvfb_ = 0;
};

[[maybe_unused]] const auto* const kDisplay =
    ::testing::AddGlobalTestEnvironment(new PrivateDisplay);

void pumpPending() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Turns the main loop until `done` holds or the time is up.
bool waitFor(const std::function<bool()>& done, int milliseconds = 3000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (true) {
    pumpPending();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Lets layout and drawing catch up with the last change.
void settle() {
  for (int i = 0; i < 10; ++i) {
    pumpPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string tooltipOf(GtkWidget* widget) {
  gchar* text = gtk_widget_get_tooltip_text(widget);
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

std::string accessibleName(GtkWidget* widget) {
  const gchar* name = atk_object_get_name(gtk_widget_get_accessible(widget));
  return name ? name : "";
}

std::string accessibleDescription(GtkWidget* widget) {
  const gchar* text = atk_object_get_description(gtk_widget_get_accessible(widget));
  return text ? text : "";
}

std::string labelText(GtkWidget* label) { return gtk_label_get_text(GTK_LABEL(label)); }

// The widget drawn into an image of its allocated size.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, premultiplied

  // Opaque pixels within a small distance of `argb` (antialiased edges excluded).
  int count(std::uint32_t argb) const {
    int matching = 0;
    for (std::uint32_t p : pixels) {
      if ((p >> 24) != 0xFF) continue;
      bool close = true;
      for (int shift : {16, 8, 0}) {
        close = close && std::abs(int((p >> shift) & 0xFF) - int((argb >> shift) & 0xFF)) <= 3;
      }
      matching += close ? 1 : 0;
    }
    return matching;
  }

  // Width and height of the smallest box around the pixels close to `argb`.
  std::pair<int, int> extentOf(std::uint32_t argb) const {
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint32_t p = pixels[static_cast<std::size_t>(y * width + x)];
        bool close = (p >> 24) == 0xFF;
        for (int shift : {16, 8, 0}) {
          close = close && std::abs(int((p >> shift) & 0xFF) - int((argb >> shift) & 0xFF)) <= 3;
        }
        if (!close) continue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    return {right < left ? 0 : right - left + 1, bottom < top ? 0 : bottom - top + 1};
  }

  // The pixel at (x, y) as 0xRRGGBB.
  std::uint32_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y * width + x)] & 0xFFFFFFu;
  }
};

int brightness(std::uint32_t rgb) {
  return static_cast<int>(((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF)) / 3;
}

Picture draw(GtkWidget* widget) {
  Picture picture;
  picture.width = gtk_widget_get_allocated_width(widget);
  picture.height = gtk_widget_get_allocated_height(widget);
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < picture.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    picture.pixels.insert(picture.pixels.end(), row, row + picture.width);
  }
  cairo_surface_destroy(surface);
  return picture;
}

struct Presses {
  int client = 0, about = 0, close = 0;
};

AppView viewOf(StatusType status, std::string text, Presses* presses) {
  AppView view;
  view.status = StatusWidget{std::move(text), status};
  view.clientButton = {"Select QAV EXE", "(empty)", "Select QAV EXE",
                       [presses] { ++presses->client; }};
  view.aboutButton = {"", "About Me", "About Me", [presses] { ++presses->about; }};
  return view;
}

AlertDialogView dialogOf(std::string title, std::string message, Presses* presses) {
  return AlertDialogView{std::move(title), std::move(message), [presses] { ++presses->close; }};
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<LauncherWindow>(nullptr);
    parts_ = testing::partsOf(*window_);
  }
  void TearDown() override {
    window_.reset();
    pumpPending();
  }

  GtkWidget* toplevel() const { return GTK_WIDGET(window_->gtkWindow()); }

  void show() {
    gtk_widget_show(toplevel());
    ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(parts_.statusIcon); }));
    settle();
  }

  int windowWidth() const { return gtk_widget_get_allocated_width(toplevel()); }

  // The rectangle of `widget` in the window's coordinates.
  GdkRectangle placeOf(GtkWidget* widget) const {
    GdkRectangle rect{0, 0, gtk_widget_get_allocated_width(widget),
                      gtk_widget_get_allocated_height(widget)};
    gtk_widget_translate_coordinates(widget, toplevel(), 0, 0, &rect.x, &rect.y);
    return rect;
  }

  std::unique_ptr<LauncherWindow> window_;
  testing::WindowParts parts_{};
  Presses presses_;
};

TEST_F(WindowTest, StatusLineShowsTextAndTheIconOfItsKind) {
  struct Row {
    StatusType status;
    std::string text;
    StatusIconKind kind;
    int size;
    std::uint32_t colour, otherColour;
    std::string description;
  };
  const Row rows[] = {
      {StatusType::waiting, "", StatusIconKind::spinner, 36, 0xFF4CAF50, 0xFFF44336,
       "Waiting for links"},
      {StatusType::error, "QAV not found!", StatusIconKind::doNotDisturb, 50, 0xFFF44336,
       0xFF4CAF50, "Error"},
      {StatusType::ok, "Launched jackin 10.0.0.1:7777", StatusIconKind::check, 50, 0xFF4CAF50,
       0xFFF44336, "Done"},
      {StatusType::waiting, kListeningText, StatusIconKind::spinner, 36, 0xFF4CAF50, 0xFFF44336,
       "Waiting for links"},
  };
  show();
  std::optional<int> rowTop;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.empty() ? "(empty text)" : row.text);
    window_->render(viewOf(row.status, row.text, &presses_));
    settle();

    EXPECT_EQ(labelText(parts_.statusLabel), row.text);
    EXPECT_TRUE(gtk_label_get_single_line_mode(GTK_LABEL(parts_.statusLabel)));
    EXPECT_EQ(gtk_label_get_ellipsize(GTK_LABEL(parts_.statusLabel)), PANGO_ELLIPSIZE_END);

    const auto icon = testing::shownIcon(*window_);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->kind, row.kind);
    // The slot keeps the size of the largest icon, so the buttons below stay
    // where they are when the spinner gives way to a symbol.
    EXPECT_EQ(gtk_widget_get_allocated_width(parts_.statusIcon), 50);
    EXPECT_EQ(gtk_widget_get_allocated_height(parts_.statusIcon), 50);
    const int top = placeOf(parts_.clientButton).y;
    if (!rowTop) rowTop = top;
    EXPECT_EQ(top, *rowTop) << "the button row moved";
    for (int margin : {gtk_widget_get_margin_start(parts_.statusIcon),
                       gtk_widget_get_margin_end(parts_.statusIcon),
                       gtk_widget_get_margin_top(parts_.statusIcon),
                       gtk_widget_get_margin_bottom(parts_.statusIcon)}) {
      EXPECT_EQ(margin, 10);
    }
    // The icon sits below the text.
    EXPECT_GE(placeOf(parts_.statusIcon).y,
              placeOf(parts_.statusLabel).y + placeOf(parts_.statusLabel).height);

    const Picture picture = draw(parts_.statusIcon);
    // The spinner's arc shrinks to a short stub once a turn.
    const int least = row.kind == StatusIconKind::spinner ? 5 : row.size * 2;
    EXPECT_GT(picture.count(row.colour), least) << "too little of the icon's colour";
    EXPECT_EQ(picture.count(row.otherColour), 0);
    // Drawn at its own size, centred in the slot.
    const auto [drawnWidth, drawnHeight] = picture.extentOf(row.colour);
    EXPECT_LE(drawnWidth, row.size);
    EXPECT_LE(drawnHeight, row.size);

    EXPECT_EQ(accessibleName(parts_.statusIcon), row.description);
    EXPECT_EQ(accessibleDescription(parts_.statusIcon), row.description);
  }
}

TEST_F(WindowTest, SpinnerTurnsOnItsOwn) {
  show();
  window_->render(viewOf(StatusType::waiting, "", &presses_));
  settle();
  const Picture first = draw(parts_.statusIcon);
  // The drawing follows the frame clock, which only moves with frames.
  int draws = 0;
  const gulong counter =
      g_signal_connect_swapped(parts_.statusIcon, "draw", G_CALLBACK(+[](int* n) -> gboolean {
                                 ++*n;
                                 return FALSE;
                               }),
                               &draws);
  ASSERT_TRUE(waitFor([&] { return draws >= 5; }, 2000)) << "only " << draws << " frames";
  g_signal_handler_disconnect(parts_.statusIcon, counter);
  EXPECT_NE(draw(parts_.statusIcon).pixels, first.pixels);
}

TEST_F(WindowTest, SpinnerTimerRunsOnlyWhileTheSpinnerIsOnScreen) {
  window_->render(viewOf(StatusType::waiting, "", &presses_));
  EXPECT_FALSE(testing::spinnerTimerRunning(*window_)) << "before the window is shown";
  show();
  EXPECT_TRUE(testing::spinnerTimerRunning(*window_));

  // Minimised the way a window manager does it on X11: the window is unmapped
  // behind GTK's back and GDK reports it iconified.
  GdkWindow* gdkWindow = gtk_widget_get_window(toplevel());
  Display* x = GDK_WINDOW_XDISPLAY(gdkWindow);
  XUnmapWindow(x, GDK_WINDOW_XID(gdkWindow));
  XFlush(x);
  ASSERT_TRUE(
      waitFor([&] { return (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_ICONIFIED) != 0; }));
  EXPECT_FALSE(testing::spinnerTimerRunning(*window_)) << "while minimised";
  XMapWindow(x, GDK_WINDOW_XID(gdkWindow));
  XFlush(x);
  ASSERT_TRUE(
      waitFor([&] { return (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_ICONIFIED) == 0; }));
  EXPECT_TRUE(testing::spinnerTimerRunning(*window_)) << "after restoring";

  gtk_widget_hide(toplevel());
  pumpPending();
  EXPECT_FALSE(testing::spinnerTimerRunning(*window_)) << "while hidden";
  show();
  EXPECT_TRUE(testing::spinnerTimerRunning(*window_)) << "shown again";

  window_->render(viewOf(StatusType::ok, "Launched jackin", &presses_));
  EXPECT_FALSE(testing::spinnerTimerRunning(*window_)) << "with the check mark";
  window_->render(viewOf(StatusType::error, "QAV not found!", &presses_));
  EXPECT_FALSE(testing::spinnerTimerRunning(*window_)) << "with the sign";
  window_->render(viewOf(StatusType::waiting, "", &presses_));
  EXPECT_TRUE(testing::spinnerTimerRunning(*window_)) << "waiting again";

  // A window closed by the user leaves no timer behind.
  gtk_widget_destroy(toplevel());
  EXPECT_FALSE(testing::spinnerTimerRunning(*window_));
  window_->render(viewOf(StatusType::waiting, "", &presses_));  // must not touch dead widgets
  EXPECT_FALSE(testing::spinnerTimerRunning(*window_));
}

TEST_F(WindowTest, LongStatusTextEndsInAnEllipsisAndKeepsTheWindowsWidth) {
  show();
  window_->render(viewOf(StatusType::waiting, "", &presses_));
  settle();
  const int width = windowWidth();
  ASSERT_GT(width, 0);

  std::string longText = "Unknown Action ";
  while (longText.size() < 600) longText += "qav://jackin?address=very.long.host.example&port=7 ";
  AppView view = viewOf(StatusType::error, longText, &presses_);
  view.clientButton.label = std::string(200, 'W') + " Selected";
  window_->render(view);
  settle();

  EXPECT_EQ(windowWidth(), width);
  EXPECT_EQ(labelText(parts_.statusLabel), longText) << "the whole text is kept, only drawn short";
  EXPECT_TRUE(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(parts_.statusLabel))));
  EXPECT_EQ(pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(parts_.statusLabel))), 1);
  EXPECT_LE(gtk_widget_get_allocated_width(parts_.statusLabel), width);
  // The cut text keeps a margin from the window's sides.
  const GdkRectangle text = placeOf(parts_.statusLabel);
  EXPECT_GE(text.x, 16);
  EXPECT_LE(text.x + text.width, width - 16);
  EXPECT_TRUE(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(parts_.clientLabel))));
  const GdkRectangle about = placeOf(parts_.aboutButton);
  EXPECT_LE(about.x + about.width, width) << "the About button stays inside the window";
}

TEST_F(WindowTest, ButtonsShowLabelsTooltipsAndAccessibleNames) {
  struct Row {
    std::string label, tooltip;
  };
  const Row rows[] = {
      {"Select QAV EXE", "(empty)"},
      {"Client Selected", "C:\\Games\\Client\\client.exe"},
      {"C: Selected", "C:\\client.exe"},
  };
  show();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    AppView view = viewOf(StatusType::ok, "ok", &presses_);
    view.clientButton.label = row.label;
    view.clientButton.tooltip = row.tooltip;
    view.clientButton.accessibleName = row.label;
    window_->render(view);
    settle();
    EXPECT_EQ(labelText(parts_.clientLabel), row.label);
    EXPECT_EQ(tooltipOf(parts_.clientButton), row.tooltip);
    EXPECT_EQ(accessibleName(parts_.clientButton), row.label);
  }

  // Filled with the view's blue, whatever the theme draws for buttons.
  const Picture client = draw(parts_.clientButton);
  EXPECT_GT(client.count(AppView::kClientButtonArgb), client.width * client.height / 2);

  EXPECT_EQ(tooltipOf(parts_.aboutButton), "About Me");
  EXPECT_EQ(accessibleName(parts_.aboutButton), "About Me");
  EXPECT_TRUE(
      gtk_style_context_has_class(gtk_widget_get_style_context(parts_.aboutButton), "circular"));
  // The note is drawn at the icon set's standard size, in the button's
  // light text colour, and covers part of its square but not all of it.
  const int standard = metrics::kStandardIconSize;
  EXPECT_EQ(gtk_widget_get_allocated_width(parts_.aboutImage), standard);
  EXPECT_EQ(gtk_widget_get_allocated_height(parts_.aboutImage), standard);
  const Picture note = draw(parts_.aboutImage);
  int inked = 0;
  for (std::uint32_t p : note.pixels) inked += (p >> 24) == 0xFF && ((p >> 8) & 0xFF) > 0xC0;
  EXPECT_GT(inked, standard * standard / 16) << "the note is drawn light on the dark button";
  EXPECT_LT(inked, standard * standard / 2) << "a symbol, not a filled square";

  // The row keeps 20 px around the buttons; the client button comes first.
  GtkWidget* row = gtk_widget_get_parent(parts_.clientButton);
  EXPECT_EQ(gtk_widget_get_margin_top(row), 20);
  EXPECT_EQ(gtk_widget_get_margin_bottom(row), 20);
  EXPECT_EQ(gtk_widget_get_margin_start(row), 20);
  EXPECT_EQ(gtk_widget_get_margin_end(row), 20);
  EXPECT_LT(placeOf(parts_.clientButton).x, placeOf(parts_.aboutButton).x);

  gtk_button_clicked(GTK_BUTTON(parts_.clientButton));
  gtk_button_clicked(GTK_BUTTON(parts_.aboutButton));
  gtk_button_clicked(GTK_BUTTON(parts_.aboutButton));
  EXPECT_EQ(presses_.client, 1);
  EXPECT_EQ(presses_.about, 2);
  EXPECT_STREQ(gtk_window_get_title(window_->gtkWindow()), "QAV Web Launcher");
}

TEST_F(WindowTest, AlertLiesOverTheContentWhichStaysUsable) {
  show();
  AppView view = viewOf(StatusType::ok, "Process Running... jackin", &presses_);
  EXPECT_FALSE(gtk_widget_get_visible(parts_.dialog));
  view.dialog = dialogOf("Oops! (3)", "You're already jacked in!", &presses_);
  window_->render(view);
  settle();

  ASSERT_TRUE(gtk_widget_get_mapped(parts_.dialog));
  EXPECT_EQ(labelText(parts_.dialogTitle), "Oops! (3)");
  EXPECT_EQ(labelText(parts_.dialogMessage), "You're already jacked in!");
  EXPECT_TRUE(gtk_label_get_selectable(GTK_LABEL(parts_.dialogMessage)));
  EXPECT_EQ(gtk_button_get_label(GTK_BUTTON(parts_.closeButton)), std::string("Close"));
  EXPECT_EQ(accessibleName(parts_.closeButton), "Close");
  EXPECT_EQ(accessibleName(parts_.dialog), "Oops! (3)");
  EXPECT_EQ(gtk_widget_get_parent(parts_.dialog), parts_.overlay) << "inside the window";

  // Centred, at least 10 px from every edge.
  const GdkRectangle card = placeOf(parts_.dialog);
  const int width = gtk_widget_get_allocated_width(toplevel());
  const int height = gtk_widget_get_allocated_height(toplevel());
  EXPECT_GE(card.x, 10);
  EXPECT_GE(card.y, 10);
  EXPECT_LE(card.x + card.width, width - 10);
  EXPECT_LE(card.y + card.height, height - 10);
  EXPECT_NEAR(card.x + card.width / 2.0, width / 2.0, 1.0);
  EXPECT_NEAR(card.y + card.height / 2.0, height / 2.0, 1.0);

  // Nothing modal: no grab, every button of the window still works.
  EXPECT_EQ(gtk_grab_get_current(), nullptr);
  for (GtkWidget* button : {parts_.clientButton, parts_.aboutButton}) {
    EXPECT_TRUE(gtk_widget_is_sensitive(button));
    EXPECT_TRUE(gtk_widget_get_mapped(button));
  }
  gtk_button_clicked(GTK_BUTTON(parts_.aboutButton));
  gtk_button_clicked(GTK_BUTTON(parts_.clientButton));
  EXPECT_EQ(presses_.about, 1);
  EXPECT_EQ(presses_.client, 1);

  gtk_button_clicked(GTK_BUTTON(parts_.closeButton));
  EXPECT_EQ(presses_.close, 1);
  // Escape closes too, but only while an alert is shown.
  GdkEvent* escape = gdk_event_new(GDK_KEY_PRESS);
  escape->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel())));
  escape->key.keyval = GDK_KEY_Escape;
  gdk_event_set_device(
      escape,
      gdk_seat_get_keyboard(gdk_display_get_default_seat(gtk_widget_get_display(toplevel()))));
  gtk_main_do_event(escape);
  EXPECT_EQ(presses_.close, 2);

  window_->render(viewOf(StatusType::ok, "Process Running... jackin", &presses_));
  settle();
  EXPECT_FALSE(gtk_widget_get_visible(parts_.dialog));
  gtk_main_do_event(escape);
  EXPECT_EQ(presses_.close, 2);
  gdk_event_free(escape);
}

// The card is a raised surface: lighter than the window, with a shadow
// below it, so that where it lies over the status line it does not read as a
// frame cut into the text.
TEST_F(WindowTest, AlertIsARaisedSurfaceLighterThanTheWindow) {
  show();
  AppView view = viewOf(StatusType::ok, "Launched jackin 10.0.0.1:7777", &presses_);
  view.dialog = dialogOf("About", aboutMessage(), &presses_);
  window_->render(view);
  settle();
  ASSERT_TRUE(gtk_widget_get_mapped(parts_.dialog));

  const Picture whole = draw(toplevel());
  const GdkRectangle card = placeOf(parts_.dialog);
  const std::uint32_t window = whole.at(2, 2);
  // Inside the card's padding, clear of its rounded corners and its texts.
  const std::uint32_t surface = whole.at(card.x + card.width / 2, card.y + 6);
  EXPECT_NE(surface, window);
  EXPECT_GT(brightness(surface), brightness(window) + 8) << std::hex << surface << " on " << window;
  // Below the card, within the window's margin: its shadow.
  const std::uint32_t below = whole.at(card.x + card.width / 2, card.y + card.height + 3);
  EXPECT_LT(brightness(below), brightness(window)) << "no shadow under the card";
  // Far from the card the window is untouched: no backdrop.
  EXPECT_EQ(whole.at(whole.width - 2, whole.height / 2), window);
}

// Tab never goes behind the card: GTK's focus chain asks each widget in turn
// to take the focus, and a button the card covers declines (focus there would
// vanish, and Space would press a button nobody sees). It takes it again once
// the alert is gone, and stays a button like any other for the mouse.
TEST_F(WindowTest, TabSkipsTheButtonsTheAlertCovers) {
  show();
  auto takesTabFocus = [&](GtkWidget* widget) {
    gtk_widget_grab_focus(parts_.statusLabel);  // somewhere else first
    const bool took = gtk_widget_child_focus(widget, GTK_DIR_TAB_FORWARD);
    EXPECT_EQ(took, gtk_window_get_focus(window_->gtkWindow()) == widget);
    return took;
  };
  gtk_label_set_selectable(GTK_LABEL(parts_.statusLabel), TRUE);

  AppView view = viewOf(StatusType::ok, "ok", &presses_);
  view.dialog = dialogOf("About", aboutMessage(), &presses_);
  window_->render(view);
  settle();
  const GdkRectangle card = placeOf(parts_.dialog);
  for (GtkWidget* button : {parts_.clientButton, parts_.aboutButton}) {
    const GdkRectangle place = placeOf(button);
    ASSERT_TRUE(gdk_rectangle_intersect(&card, &place, nullptr)) << "the card covers the buttons";
    EXPECT_FALSE(takesTabFocus(button)) << gtk_widget_get_name(button);
  }
  EXPECT_TRUE(takesTabFocus(parts_.closeButton));
  gtk_button_clicked(GTK_BUTTON(parts_.aboutButton));
  EXPECT_EQ(presses_.about, 1);

  window_->render(viewOf(StatusType::ok, "ok", &presses_));
  settle();
  for (GtkWidget* button : {parts_.clientButton, parts_.aboutButton}) {
    EXPECT_TRUE(takesTabFocus(button)) << gtk_widget_get_name(button);
  }
}

// A command shown in an alert breaks between its arguments, at every width
// the window can take, and an argument wider than a line still breaks inside
// rather than widening the card.
TEST_F(WindowTest, ShownCommandBreaksOnlyBetweenArguments) {
  const std::string command =
      "/home/player/Games/qav-client-2.1/client -w play-01.eu.example.org -r 27015 "
      "--mobUrl https://mobs.example.org/a-b/c-d?x=1 --player \"Ann-Marie O'Neil\" -b -x -y";
  const std::string message =
      "Failed to start the client.\n\nCommand: " + command + "\nFolder: /home/player/Games";
  show();
  AppView view = viewOf(StatusType::error, "Launch Failed", &presses_);
  view.dialog = dialogOf("Runtime Error", message, &presses_);
  window_->render(view);
  settle();

  const std::vector<WordSpan> words = lineWords(std::string_view(message));
  std::vector<std::size_t> starts;  // where a line may begin
  for (const WordSpan& word : words) starts.push_back(word.begin);
  PangoLayout* measure = gtk_widget_create_pango_layout(parts_.dialogMessage, nullptr);
  int widthsTried = 0, insideLongWords = 0;
  for (int width = 280; width <= 720; width += 16) {
    SCOPED_TRACE("window width " + std::to_string(width));
    gtk_window_resize(window_->gtkWindow(), width, 420);
    ASSERT_TRUE(waitFor([&] { return windowWidth() == width; }));
    settle();
    PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(parts_.dialogMessage));
    ASSERT_GT(pango_layout_get_line_count(layout), 3);
    for (int i = 1; i < pango_layout_get_line_count(layout); ++i) {
      const auto start =
          static_cast<std::size_t>(pango_layout_get_line_readonly(layout, i)->start_index);
      if (message[start - 1] == '\n') continue;
      if (std::find(starts.begin(), starts.end(), start) != starts.end()) continue;
      // Inside a word only when the word is wider than a line.
      const auto word = std::find_if(words.begin(), words.end(), [&](const WordSpan& w) {
        return w.begin < start && start < w.end;
      });
      ASSERT_NE(word, words.end());
      pango_layout_set_text(measure, message.c_str() + word->begin,
                            static_cast<int>(word->end - word->begin));
      int wordWidth = 0;
      pango_layout_get_pixel_size(measure, &wordWidth, nullptr);
      EXPECT_GT(wordWidth, gtk_widget_get_allocated_width(parts_.dialogMessage))
          << "line " << i << " starts inside a word that fits a line: ..."
          << message.substr(start - 8, 8) << "|" << message.substr(start, 8) << "...";
      ++insideLongWords;
    }
    ++widthsTried;
  }
  g_object_unref(measure);
  EXPECT_GT(widthsTried, 20);
  EXPECT_GT(insideLongWords, 0) << "the narrowest windows must cut the path";

  // One argument wider than any line: it breaks inside, and the card stays
  // inside the window.
  view.dialog =
      dialogOf("Runtime Error", "Command: client -w " + std::string(300, 'a') + " -r 1", &presses_);
  window_->render(view);
  settle();
  const GdkRectangle card = placeOf(parts_.dialog);
  EXPECT_GE(card.x, 10);
  EXPECT_LE(card.x + card.width, windowWidth() - 10);
  EXPECT_GT(pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(parts_.dialogMessage))), 3);
}

TEST_F(WindowTest, TallMessageScrollsWithItsTitleAboveAFixedClose) {
  show();
  std::string message;
  for (int i = 1; i <= 120; ++i) message += "Line " + std::to_string(i) + " of the message\n";
  AppView view = viewOf(StatusType::error, "Launch Failed", &presses_);
  view.dialog = dialogOf("Runtime Error", message, &presses_);
  window_->render(view);
  settle();

  const int height = gtk_widget_get_allocated_height(toplevel());
  const GdkRectangle card = placeOf(parts_.dialog);
  const GdkRectangle close = placeOf(parts_.closeButton);
  EXPECT_GE(card.y, 10);
  EXPECT_LE(card.y + card.height, height - 10);
  EXPECT_TRUE(gtk_widget_get_mapped(parts_.closeButton));
  EXPECT_GE(close.y, card.y);
  EXPECT_LE(close.y + close.height, card.y + card.height) << "Close is inside the visible card";

  EXPECT_TRUE(gtk_widget_is_ancestor(parts_.dialogTitle, parts_.dialogScroll));
  EXPECT_TRUE(gtk_widget_is_ancestor(parts_.dialogMessage, parts_.dialogScroll));
  EXPECT_FALSE(gtk_widget_is_ancestor(parts_.closeButton, parts_.dialogScroll));
  GtkAdjustment* scroll =
      gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(parts_.dialogScroll));
  EXPECT_GT(gtk_adjustment_get_upper(scroll), gtk_adjustment_get_page_size(scroll) * 2);

  // Scrolled down, the next alert starts again at its top.
  gtk_adjustment_set_value(scroll, gtk_adjustment_get_upper(scroll));
  view.dialog = dialogOf("Oops!", message + "more", &presses_);
  window_->render(view);
  settle();
  EXPECT_EQ(gtk_adjustment_get_value(scroll), gtk_adjustment_get_lower(scroll));
}

// The core redraws on a posted task, but nothing stops a caller from drawing
// a new view from inside a press: the pressed button must survive it.
TEST_F(WindowTest, PressThatRendersAtOnceIsSafe) {
  show();
  int shownAlerts = 0;
  std::function<AppView()> current;
  auto withAlert = [&] {
    AppView view = viewOf(StatusType::ok, "ok", &presses_);
    view.dialog = AlertDialogView{"About (" + std::to_string(shownAlerts) + ")",
                                  std::string(300, 'x'), [&, keep = std::string(1000, 'k')] {
                                    --shownAlerts;
                                    window_->render(current());
                                    EXPECT_EQ(keep.size(), 1000u)
                                        << "the callback's captures survive";
                                  }};
    return view;
  };
  current = [&] {
    AppView view = shownAlerts > 0 ? withAlert() : viewOf(StatusType::ok, "ok", &presses_);
    view.aboutButton.onPressed = [&] {
      ++shownAlerts;
      window_->render(current());
    };
    return view;
  };
  window_->render(current());
  for (int round = 0; round < 3; ++round) {
    gtk_button_clicked(GTK_BUTTON(parts_.aboutButton));
    gtk_button_clicked(GTK_BUTTON(parts_.aboutButton));
    settle();
    EXPECT_EQ(labelText(parts_.dialogTitle), "About (2)");
    gtk_button_clicked(GTK_BUTTON(parts_.closeButton));
    EXPECT_EQ(labelText(parts_.dialogTitle), "About (1)");
    gtk_button_clicked(GTK_BUTTON(parts_.closeButton));
    settle();
    EXPECT_FALSE(gtk_widget_get_visible(parts_.dialog));
  }
}

TEST_F(WindowTest, AttentionIsAskedWithoutFocusAndClearedByActivation) {
  // Another window holds the focus, as a browser would.
  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(other);
  gtk_window_present(GTK_WINDOW(other));
  ASSERT_TRUE(waitFor([&] { return gtk_window_is_active(GTK_WINDOW(other)); }));
  gtk_widget_show(toplevel());
  settle();
  ASSERT_FALSE(window_->isActive());

  window_->requestAttention();
  EXPECT_TRUE(gtk_window_get_urgency_hint(window_->gtkWindow()));
  EXPECT_FALSE(window_->isActive()) << "asking for attention must not take the focus";
  EXPECT_TRUE(gtk_window_is_active(GTK_WINDOW(other)));

  window_->present();
  ASSERT_TRUE(waitFor([&] { return window_->isActive(); }));
  EXPECT_FALSE(gtk_window_get_urgency_hint(window_->gtkWindow()));
  window_->requestAttention();
  EXPECT_FALSE(gtk_window_get_urgency_hint(window_->gtkWindow())) << "already in front";
  gtk_widget_destroy(other);
}

// The real state object behind the window: what build() describes is what
// the widgets show, and presses reach the state.
TEST_F(WindowTest, DrawsTheLaunchersOwnStates) {
  qav::test_support::ManualLoop loop;
  qav::test_support::FakeSchemeHandler handler;
  qav::test_support::FakeLauncher launcher;
  qav::test_support::FakeFileDialog files;
  auto backend = std::make_shared<qav::test_support::MemoryBackend>();
  auto table = std::make_shared<SettingsTable>(backend);
  MyApp app(Services{loop, handler, launcher, files, table},
            [&](const AppView& view) { window_->render(view); });
  loop.runAll();
  show();
  EXPECT_EQ(labelText(parts_.statusLabel), "");
  EXPECT_EQ(testing::shownIcon(*window_)->kind, StatusIconKind::spinner);

  handler.answer("");  // started without a link, no client chosen yet
  loop.runAll();
  EXPECT_EQ(labelText(parts_.statusLabel), "QAV not found!");
  EXPECT_EQ(testing::shownIcon(*window_)->kind, StatusIconKind::doNotDisturb);
  EXPECT_EQ(labelText(parts_.clientLabel), "Select QAV EXE");
  EXPECT_EQ(tooltipOf(parts_.clientButton), "(empty)");

  gtk_button_clicked(GTK_BUTTON(parts_.clientButton));
  ASSERT_EQ(files.open.size(), 1u);
  files.answerOldest(std::vector<std::string>{"/games/Client/client.exe"});
  loop.runAll();
  EXPECT_EQ(labelText(parts_.clientLabel), "Client Selected");
  EXPECT_EQ(tooltipOf(parts_.clientButton), "/games/Client/client.exe");
  EXPECT_EQ(accessibleName(parts_.clientButton), "Client Selected");
  EXPECT_EQ(testing::shownIcon(*window_)->kind, StatusIconKind::check);
  EXPECT_EQ(labelText(parts_.dialogTitle), "Setup Complete!");

  // Two presses on About behind the shown alert: three queued.
  gtk_button_clicked(GTK_BUTTON(parts_.aboutButton));
  gtk_button_clicked(GTK_BUTTON(parts_.aboutButton));
  loop.runAll();
  EXPECT_EQ(labelText(parts_.dialogTitle), "Setup Complete! (3)");
  gtk_button_clicked(GTK_BUTTON(parts_.closeButton));
  loop.runAll();
  EXPECT_EQ(labelText(parts_.dialogTitle), "About (2)");
  EXPECT_EQ(labelText(parts_.dialogMessage), aboutMessage());
  gtk_button_clicked(GTK_BUTTON(parts_.closeButton));
  loop.runAll();
  EXPECT_EQ(labelText(parts_.dialogTitle), "About");
  gtk_button_clicked(GTK_BUTTON(parts_.closeButton));
  loop.runAll();
  EXPECT_FALSE(gtk_widget_get_visible(parts_.dialog));
}

}  // namespace
}  // namespace qav::gtk
