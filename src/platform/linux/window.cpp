// Draws the launcher's view with GTK 3: a centred column (status text, status
// icon, two buttons) with the alert card laid over it.
#include "platform/linux/window.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/line_words.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/guarded.h"
#include "platform/linux/window_testing.h"
#include "widgets/view_geometry.h"
#include "widgets/view_metrics.h"

namespace qav::gtk {

using namespace metrics;

namespace {

constexpr const char* kImplKey = "qav-launcher-window";

// A GLib timeout source that is removed when its owner goes.
class TimeoutSource {
 public:
  TimeoutSource() = default;
  ~TimeoutSource() { stop(); }
  TimeoutSource(const TimeoutSource&) = delete;
  TimeoutSource& operator=(const TimeoutSource&) = delete;

  bool running() const { return id_ != 0; }
  // `fn` must return G_SOURCE_CONTINUE; the source lives until stop().
  void start(guint intervalMs, GSourceFunc fn, gpointer data) {
    stop();
    id_ = g_timeout_add(intervalMs, fn, data);
  }
  void stop() {
    if (id_ != 0) g_source_remove(std::exchange(id_, 0));
  }

 private:
  guint id_ = 0;
};

// The alpha is written with g_ascii_formatd: GTK has set the user's locale,
// whose decimal comma CSS would not read.
std::string cssColour(std::uint32_t argb) {
  char alpha[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd(alpha, sizeof alpha, "%.3f", ((argb >> 24) & 0xFFu) / 255.0);
  return "rgba(" + std::to_string((argb >> 16) & 0xFFu) + "," +
         std::to_string((argb >> 8) & 0xFFu) + "," + std::to_string(argb & 0xFFu) + "," + alpha +
         ")";
}

// The blue comes from the view's constant; everything else follows the dark
// theme.
std::string windowCss() {
  return "@define-color qav_client_blue " + cssColour(AppView::kClientButtonArgb) + ";\n" +
         R"css(
#qav-client-button {
  background-image: none;
  background-color: @qav_client_blue;
  border-color: shade(@qav_client_blue, 0.8);
  border-radius: 4px;
  box-shadow: none;
  text-shadow: none;
}
#qav-client-button:hover { background-color: shade(@qav_client_blue, 1.1); }
#qav-client-button:active { background-color: shade(@qav_client_blue, 0.9); }
#qav-client-button label { color: #ffffff; }
#qav-alert {
  background-color: shade(@theme_bg_color, 1.3);
  border: 1px solid alpha(white, 0.12);
  border-radius: 8px;
  box-shadow: 0 3px 9px 1px alpha(black, 0.6);
}
#qav-alert-title { font-weight: bold; }
)css";
}

void setSourceArgb(cairo_t* cr, std::uint32_t argb) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFFu) / 255.0, ((argb >> 8) & 0xFFu) / 255.0,
                        (argb & 0xFFu) / 255.0, ((argb >> 24) & 0xFFu) / 255.0);
}

// Scales the icons' 24-unit grid to `size` pixels.
void scaleGrid(cairo_t* cr, double size) {
  cairo_scale(cr, size / geometry::kGrid, size / geometry::kGrid);
}

void drawCheck(cairo_t* cr, double size) {
  scaleGrid(cr, size);
  const auto outline = geometry::checkMark().outline;
  cairo_move_to(cr, outline[0].x, outline[0].y);
  for (const geometry::Point& p : outline) cairo_line_to(cr, p.x, p.y);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void drawDoNotDisturb(cairo_t* cr, double size) {
  scaleGrid(cr, size);
  const geometry::DoNotDisturb sign = geometry::doNotDisturb();
  cairo_set_line_width(cr, sign.stroke);
  cairo_arc(cr, sign.ring.centre.x, sign.ring.centre.y, sign.ring.radius, 0.0, 2 * G_PI);
  cairo_stroke(cr);
  cairo_move_to(cr, sign.barFrom.x, sign.barFrom.y);
  cairo_line_to(cr, sign.barTo.x, sign.barTo.y);
  cairo_stroke(cr);
}

// The About button's note, in the button's text colour. Drawn rather than
// taken from the icon theme: looking the icon up loads the whole theme and
// its SVG loader at every start, for one symbol.
gboolean onDrawNote(GtkWidget* widget, cairo_t* cr, gpointer) {
  GdkRGBA colour;
  gtk_style_context_get_color(gtk_widget_get_style_context(widget),
                              gtk_widget_get_state_flags(widget), &colour);
  gdk_cairo_set_source_rgba(cr, &colour);
  scaleGrid(cr, std::min(gtk_widget_get_allocated_width(widget),
                         gtk_widget_get_allocated_height(widget)));
  const geometry::Note note = geometry::note();
  cairo_arc(cr, note.head.centre.x, note.head.centre.y, note.head.radius, 0.0, 2 * G_PI);
  cairo_fill(cr);
  for (const geometry::Rect& r : {note.stem, note.flag}) {
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  }
  cairo_fill(cr);
  return FALSE;
}

double radians(double degrees) { return degrees * G_PI / 180.0; }

void drawSpinner(cairo_t* cr, double size, double stroke, std::uint64_t elapsedMs) {
  const geometry::Circle ring = geometry::spinnerRing(size, stroke);
  const geometry::Arc arc = geometry::spinnerArc(elapsedMs);
  cairo_set_line_width(cr, stroke);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_arc(cr, ring.centre.x, ring.centre.y, ring.radius, radians(arc.startDegrees),
            radians(arc.startDegrees + arc.sweepDegrees));
  cairo_stroke(cr);
}

void setLabelText(GtkWidget* label, const std::string& text) {
  if (text != gtk_label_get_text(GTK_LABEL(label)))
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
}

// Setting the same tooltip again would close and reopen one that is showing.
void setTooltip(GtkWidget* widget, const std::string& text) {
  gchar* current = gtk_widget_get_tooltip_text(widget);
  const bool same = current != nullptr && text == current;
  g_free(current);
  if (!same) gtk_widget_set_tooltip_text(widget, text.empty() ? nullptr : text.c_str());
}

void setAccessibleName(GtkWidget* widget, const std::string& name) {
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  const gchar* current = atk_object_get_name(accessible);
  if (current == nullptr || name != current) atk_object_set_name(accessible, name.c_str());
}

// Lets `label` break lines only between its words (see line_words.h) where
// a word fits into `room` pixels; a longer word still breaks inside, as it
// must. The attributes are set again only when they change.
void keepWordsWhole(GtkWidget* label, int room) {
  const char* text = gtk_label_get_text(GTK_LABEL(label));
  const std::string_view view(text);
  PangoAttrList* attributes = pango_attr_list_new();
  // Pango would mark a break inside a word with a hyphen that is not in the
  // text.
  pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
  PangoLayout* measure = gtk_widget_create_pango_layout(label, nullptr);
  for (const WordSpan& word : lineWords(view)) {
    pango_layout_set_text(measure, text + word.begin, static_cast<int>(word.end - word.begin));
    int width = 0;
    pango_layout_get_pixel_size(measure, &width, nullptr);
    if (width > room) continue;
    PangoAttribute* whole = pango_attr_allow_breaks_new(FALSE);
    whole->start_index = static_cast<guint>(word.begin);
    whole->end_index = static_cast<guint>(word.end);
    pango_attr_list_insert(attributes, whole);
  }
  g_object_unref(measure);
  PangoAttrList* current = gtk_label_get_attributes(GTK_LABEL(label));
  if (current == nullptr || !pango_attr_list_equal(current, attributes)) {
    gtk_label_set_attributes(GTK_LABEL(label), attributes);
  }
  pango_attr_list_unref(attributes);
}

void setMargins(GtkWidget* widget, int margin) {
  gtk_widget_set_margin_start(widget, margin);
  gtk_widget_set_margin_end(widget, margin);
  gtk_widget_set_margin_top(widget, margin);
  gtk_widget_set_margin_bottom(widget, margin);
}

// What the window holds between renders, kept apart from Impl so that the
// test inspection below can reach it.
struct WindowWidgets {
  GtkWidget* overlay = nullptr;
  GtkWidget* statusLabel = nullptr;
  GtkWidget* statusIcon = nullptr;
  GtkWidget* clientButton = nullptr;
  GtkWidget* clientLabel = nullptr;
  GtkWidget* aboutButton = nullptr;
  GtkWidget* aboutImage = nullptr;
  GtkWidget* dialog = nullptr;
  GtkWidget* dialogScroll = nullptr;
  GtkWidget* dialogTitle = nullptr;
  GtkWidget* dialogMessage = nullptr;
  GtkWidget* closeButton = nullptr;

  // Copied from the last view: what the status area draws and what the
  // buttons call.
  std::optional<StatusIcon> icon;
  std::function<void()> onClient;
  std::function<void()> onAbout;
  std::function<void()> onClose;

  TimeoutSource spinnerTimer;
  // The widest word the card's texts keep on one line, as last applied.
  int wordRoom = -1;
  guint wordRoomIdle = 0;
};

}  // namespace

// The widgets are made once and brought up to date by every render(), so a
// render from inside a button's own "clicked" handler never destroys the
// button under its signal. What a render sets is a function of the view
// alone: the result equals a window built afresh from the same view.
struct LauncherWindow::Impl : WindowWidgets {
  GObjectPtr<GtkWidget> window;  // our own reference, dropped after destroy
  GObjectPtr<GtkCssProvider> css;
  GdkScreen* cssScreen = nullptr;
  bool destroyed = false;

  explicit Impl(GtkApplication* app);
  ~Impl();
  void build();
  void buildDialog();
  void render(const AppView& view);
  void renderDialog(const std::optional<AlertDialogView>& dialogView);
  // The spinner turns only while it is on screen: shown, in a mapped window
  // that is not minimised.
  void updateSpinnerTimer();

  // Runs a copy of the callback: the call may render a new view, which
  // replaces the stored one while it runs.
  static void invoke(const std::function<void()>& callback) {
    if (!callback) return;
    std::function<void()> copy = callback;
    callGuarded("A press", copy);
  }
  static gboolean onDrawIcon(GtkWidget* widget, cairo_t* cr, Impl* self);
  static gboolean onSpinnerFrame(gpointer data);
  static void onIconMapChanged(GtkWidget*, Impl* self) { self->updateSpinnerTimer(); }
  static gboolean onWindowState(GtkWidget*, GdkEventWindowState*, Impl* self) {
    self->updateSpinnerTimer();
    return FALSE;
  }
  static void onActiveChanged(GObject* window, GParamSpec*, Impl*) {
    if (gtk_window_is_active(GTK_WINDOW(window))) {
      gtk_window_set_urgency_hint(GTK_WINDOW(window), FALSE);
    }
  }
  static gboolean onKeyPress(GtkWidget*, GdkEventKey* event, Impl* self) {
    if (event->keyval != GDK_KEY_Escape || !gtk_widget_get_visible(self->dialog)) return FALSE;
    invoke(self->onClose);
    return TRUE;
  }
  static void onDestroy(GtkWidget*, Impl* self) {
    self->destroyed = true;
    self->spinnerTimer.stop();
    if (self->wordRoomIdle != 0) g_source_remove(std::exchange(self->wordRoomIdle, 0));
  }
  static gboolean onDialogPosition(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* rect,
                                   Impl* self);
  // Tab passes over a button that the shown card covers: focus there would
  // vanish from sight, and Space would press a button the user cannot see.
  static gboolean onFocusBehindCard(GtkWidget* widget, GtkDirectionType, Impl* self) {
    if (!self->coveredByCard(widget)) return FALSE;
    g_signal_stop_emission_by_name(widget, "focus");
    return FALSE;
  }
  // New attributes queue a resize, which GTK drops while it is allocating:
  // they are set once the allocation is over.
  static void onOverlayAllocated(GtkWidget*, GdkRectangle*, Impl* self) {
    if (self->wordRoomIdle == 0) self->wordRoomIdle = g_idle_add(onWordRoomIdle, self);
  }
  static gboolean onWordRoomIdle(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->wordRoomIdle = 0;
    self->updateWordRoom();
    return G_SOURCE_REMOVE;
  }
  bool coveredByCard(GtkWidget* widget) const;
  // What fits on one line of the card's texts follows the window's width.
  void updateWordRoom();
};

LauncherWindow::Impl::Impl(GtkApplication* app) {
  // Tests make the window without an application: a GtkApplicationWindow
  // needs one that has started up.
  GtkWidget* toplevel =
      app != nullptr ? gtk_application_window_new(app) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window = GObjectPtr<GtkWidget>(GTK_WIDGET(g_object_ref(toplevel)));
  g_object_set_data(G_OBJECT(toplevel), kImplKey, static_cast<WindowWidgets*>(this));

  // The launcher names the dark theme before GTK starts (GTK_THEME), which
  // spares parsing the light theme first; asking for the dark variant here
  // would make GTK parse the whole theme a second time.
  GtkSettings* settings = gtk_settings_get_default();
  if (settings != nullptr && g_getenv("GTK_THEME") == nullptr) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  }
  cssScreen = gtk_widget_get_screen(toplevel);
  css = GObjectPtr<GtkCssProvider>(gtk_css_provider_new());
  const std::string cssText = windowCss();
  GError* cssError = nullptr;
  gtk_css_provider_load_from_data(css.get(), cssText.c_str(), -1, &cssError);
  // The text is ours and fixed: a failure is a programming fault.
  g_assert_no_error(cssError);
  gtk_style_context_add_provider_for_screen(cssScreen, GTK_STYLE_PROVIDER(css.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  gtk_window_set_title(GTK_WINDOW(toplevel), kAppTitle);
  gtk_window_set_default_size(GTK_WINDOW(toplevel), kDefaultWindowWidth, kDefaultWindowHeight);
  g_signal_connect(toplevel, "destroy", G_CALLBACK(onDestroy), this);
  g_signal_connect(toplevel, "window-state-event", G_CALLBACK(onWindowState), this);
  g_signal_connect(toplevel, "notify::is-active", G_CALLBACK(onActiveChanged), this);
  g_signal_connect(toplevel, "key-press-event", G_CALLBACK(onKeyPress), this);
  build();
}

LauncherWindow::Impl::~Impl() {
  spinnerTimer.stop();
  if (wordRoomIdle != 0) g_source_remove(std::exchange(wordRoomIdle, 0));
  if (!destroyed) gtk_widget_destroy(window.get());
  g_object_set_data(G_OBJECT(window.get()), kImplKey, nullptr);
  gtk_style_context_remove_provider_for_screen(cssScreen, GTK_STYLE_PROVIDER(css.get()));
}

void LauncherWindow::Impl::build() {
  overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(window.get()), overlay);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  gtk_container_add(GTK_CONTAINER(overlay), column);

  // One line that ends in an ellipsis: its minimum width is the ellipsis
  // alone, so a long text never makes the window wider.
  statusLabel = gtk_label_new("");
  gtk_widget_set_name(statusLabel, "qav-status-text");
  gtk_label_set_single_line_mode(GTK_LABEL(statusLabel), TRUE);
  gtk_label_set_ellipsize(GTK_LABEL(statusLabel), PANGO_ELLIPSIZE_END);
  gtk_widget_set_halign(statusLabel, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(statusLabel, kStatusSideMargin);
  gtk_widget_set_margin_end(statusLabel, kStatusSideMargin);
  gtk_box_pack_start(GTK_BOX(column), statusLabel, FALSE, FALSE, 0);

  statusIcon = gtk_drawing_area_new();
  gtk_widget_set_name(statusIcon, "qav-status-icon");
  gtk_widget_set_halign(statusIcon, GTK_ALIGN_CENTER);
  setMargins(statusIcon, kIconMargin);
  gtk_widget_set_size_request(statusIcon, kIconSlot, kIconSlot);
  g_signal_connect(statusIcon, "draw", G_CALLBACK(onDrawIcon), this);
  g_signal_connect_after(statusIcon, "map", G_CALLBACK(onIconMapChanged), this);
  g_signal_connect_after(statusIcon, "unmap", G_CALLBACK(onIconMapChanged), this);
  gtk_box_pack_start(GTK_BOX(column), statusIcon, FALSE, FALSE, 0);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kButtonGap);
  gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
  setMargins(row, kButtonRowMargin);
  gtk_box_pack_start(GTK_BOX(column), row, FALSE, FALSE, 0);

  clientButton = gtk_button_new();
  gtk_widget_set_name(clientButton, "qav-client-button");
  gtk_widget_set_valign(clientButton, GTK_ALIGN_CENTER);
  clientLabel = gtk_label_new("");
  // A long folder name is cut short here too; the tooltip has the whole path.
  gtk_label_set_ellipsize(GTK_LABEL(clientLabel), PANGO_ELLIPSIZE_END);
  gtk_container_add(GTK_CONTAINER(clientButton), clientLabel);
  g_signal_connect_swapped(clientButton, "clicked",
                           G_CALLBACK(+[](Impl* self) { invoke(self->onClient); }), this);
  gtk_box_pack_start(GTK_BOX(row), clientButton, FALSE, FALSE, 0);

  aboutButton = gtk_button_new();
  gtk_widget_set_name(aboutButton, "qav-about-button");
  gtk_widget_set_valign(aboutButton, GTK_ALIGN_CENTER);
  GtkStyleContext* aboutStyle = gtk_widget_get_style_context(aboutButton);
  gtk_style_context_add_class(aboutStyle, "circular");
  gtk_style_context_add_class(aboutStyle, "image-button");
  // A disc of the view's diameter around the note at the icon set's
  // standard size.
  gtk_widget_set_size_request(aboutButton, kAboutDiameter, kAboutDiameter);
  aboutImage = gtk_drawing_area_new();
  gtk_widget_set_size_request(aboutImage, kStandardIconSize, kStandardIconSize);
  gtk_widget_set_halign(aboutImage, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(aboutImage, GTK_ALIGN_CENTER);
  g_signal_connect(aboutImage, "draw", G_CALLBACK(onDrawNote), nullptr);
  gtk_container_add(GTK_CONTAINER(aboutButton), aboutImage);
  g_signal_connect_swapped(aboutButton, "clicked",
                           G_CALLBACK(+[](Impl* self) { invoke(self->onAbout); }), this);
  gtk_box_pack_start(GTK_BOX(row), aboutButton, FALSE, FALSE, 0);
  for (GtkWidget* button : {clientButton, aboutButton}) {
    g_signal_connect(button, "focus", G_CALLBACK(onFocusBehindCard), this);
  }

  buildDialog();
  gtk_widget_show_all(overlay);
  gtk_widget_hide(dialog);
}

// The alert card lies over the content in the overlay: not a window of its
// own and without a backdrop, so whatever it does not cover stays usable.
void LauncherWindow::Impl::buildDialog() {
  dialog = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_name(dialog, "qav-alert");
  setMargins(dialog, kDialogWindowMargin);
  atk_object_set_role(gtk_widget_get_accessible(dialog), ATK_ROLE_ALERT);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), dialog);
  g_signal_connect(overlay, "get-child-position", G_CALLBACK(onDialogPosition), this);
  g_signal_connect(overlay, "size-allocate", G_CALLBACK(onOverlayAllocated), this);

  // Title and message scroll together; the Close button stays below them.
  dialogScroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(dialogScroll), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(dialogScroll), TRUE);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(dialogScroll), TRUE);
  gtk_box_pack_start(GTK_BOX(dialog), dialogScroll, TRUE, TRUE, 0);

  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, kTitleGap);
  gtk_widget_set_margin_start(texts, kDialogPadding);
  gtk_widget_set_margin_end(texts, kDialogPadding);
  gtk_widget_set_margin_top(texts, kDialogPadding);
  gtk_widget_set_margin_bottom(texts, kDialogGap / 2);
  gtk_container_add(GTK_CONTAINER(dialogScroll), texts);

  // Word-and-character wrapping: a path without blanks must not widen the
  // card (and with it the window) beyond the room it has. keepWordsWhole()
  // keeps the words that fit from breaking inside.
  auto wrapping = [](const char* name) {
    GtkWidget* label = gtk_label_new("");
    gtk_widget_set_name(label, name);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(label), kDialogChars);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
    return label;
  };
  dialogTitle = wrapping("qav-alert-title");
  gtk_box_pack_start(GTK_BOX(texts), dialogTitle, FALSE, FALSE, 0);
  dialogMessage = wrapping("qav-alert-message");
  gtk_label_set_selectable(GTK_LABEL(dialogMessage), TRUE);
  gtk_box_pack_start(GTK_BOX(texts), dialogMessage, FALSE, FALSE, 0);

  GtkWidget* actions = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_halign(actions, GTK_ALIGN_END);
  gtk_widget_set_margin_start(actions, kDialogGap);
  gtk_widget_set_margin_end(actions, kDialogGap);
  gtk_widget_set_margin_top(actions, kDialogGap / 2);
  gtk_widget_set_margin_bottom(actions, kDialogGap);
  gtk_box_pack_end(GTK_BOX(dialog), actions, FALSE, FALSE, 0);

  closeButton = gtk_button_new_with_label(AlertDialogView::kCloseLabel);
  gtk_widget_set_name(closeButton, "qav-alert-close");
  setAccessibleName(closeButton, AlertDialogView::kCloseLabel);
  g_signal_connect_swapped(closeButton, "clicked",
                           G_CALLBACK(+[](Impl* self) { invoke(self->onClose); }), this);
  gtk_container_add(GTK_CONTAINER(actions), closeButton);
}

// Centres the card and keeps it inside the window less its margins; the
// overlay's own placing would push a card wider than the window off its left
// edge.
gboolean LauncherWindow::Impl::onDialogPosition(GtkOverlay* overlay, GtkWidget* child,
                                                GdkRectangle* rect, Impl* self) {
  if (child != self->dialog) return FALSE;
  const int roomWidth = gtk_widget_get_allocated_width(GTK_WIDGET(overlay));
  const int roomHeight = gtk_widget_get_allocated_height(GTK_WIDGET(overlay));
  int minWidth = 0, naturalWidth = 0;
  gtk_widget_get_preferred_width(child, &minWidth, &naturalWidth);
  const int width = std::max(minWidth, std::min(naturalWidth, roomWidth));
  int minHeight = 0, naturalHeight = 0;
  gtk_widget_get_preferred_height_for_width(child, width, &minHeight, &naturalHeight);
  const int height = std::max(minHeight, std::min(naturalHeight, roomHeight));
  rect->x = (roomWidth - width) / 2;
  rect->y = (roomHeight - height) / 2;
  rect->width = width;
  rect->height = height;
  return TRUE;
}

void LauncherWindow::Impl::render(const AppView& view) {
  if (destroyed) return;
  GtkWindow* toplevel = GTK_WINDOW(window.get());
  const gchar* title = gtk_window_get_title(toplevel);
  if (title == nullptr || view.title != title) gtk_window_set_title(toplevel, view.title.c_str());

  setLabelText(statusLabel, view.status.text);
  const StatusIcon shown = view.status.icon();
  if (icon != shown) {
    icon = shown;
    AtkObject* accessible = gtk_widget_get_accessible(statusIcon);
    atk_object_set_role(
        accessible, shown.kind == StatusIconKind::spinner ? ATK_ROLE_ANIMATION : ATK_ROLE_IMAGE);
    atk_object_set_name(accessible, shown.description);
    atk_object_set_description(accessible, shown.description);
    gtk_widget_queue_draw(statusIcon);
  }
  updateSpinnerTimer();

  setLabelText(clientLabel, view.clientButton.label);
  setTooltip(clientButton, view.clientButton.tooltip);
  setAccessibleName(clientButton, view.clientButton.accessibleName.empty()
                                      ? view.clientButton.label
                                      : view.clientButton.accessibleName);
  onClient = view.clientButton.onPressed;

  setTooltip(aboutButton, view.aboutButton.tooltip);
  setAccessibleName(aboutButton, view.aboutButton.accessibleName.empty()
                                     ? view.aboutButton.tooltip
                                     : view.aboutButton.accessibleName);
  onAbout = view.aboutButton.onPressed;

  renderDialog(view.dialog);
}

void LauncherWindow::Impl::renderDialog(const std::optional<AlertDialogView>& dialogView) {
  if (!dialogView) {
    onClose = nullptr;
    if (!gtk_widget_get_visible(dialog)) return;
    // Keyboard focus inside the vanishing card goes to the first button
    // instead of nowhere.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window.get()));
    const bool focusInside = focus != nullptr && gtk_widget_is_ancestor(focus, dialog);
    gtk_widget_hide(dialog);
    if (focusInside) gtk_widget_grab_focus(clientButton);
    return;
  }
  const bool otherAlert = dialogView->title != gtk_label_get_text(GTK_LABEL(dialogTitle)) ||
                          dialogView->message != gtk_label_get_text(GTK_LABEL(dialogMessage));
  setLabelText(dialogTitle, dialogView->title);
  setLabelText(dialogMessage, dialogView->message);
  setAccessibleName(dialog, dialogView->title);
  onClose = dialogView->onClose;
  if (otherAlert) {
    // A new alert is read from its top, as it would be in a card made afresh.
    GtkAdjustment* adjustment =
        gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(dialogScroll));
    gtk_adjustment_set_value(adjustment, gtk_adjustment_get_lower(adjustment));
  }
  if (!gtk_widget_get_visible(dialog)) {
    gtk_widget_show(dialog);
    // Close takes the focus rather than the selectable message, which would
    // select its whole text on focus.
    gtk_widget_grab_focus(closeButton);
  }
  if (otherAlert) {
    wordRoom = -1;
    updateWordRoom();
  }
}

bool LauncherWindow::Impl::coveredByCard(GtkWidget* widget) const {
  if (!gtk_widget_get_visible(dialog) || !gtk_widget_get_mapped(widget)) return false;
  // Both in the overlay's coordinates: the card lies in a window of its own.
  auto placeOf = [this](GtkWidget* child, GdkRectangle* rect) {
    *rect = GdkRectangle{0, 0, gtk_widget_get_allocated_width(child),
                         gtk_widget_get_allocated_height(child)};
    return gtk_widget_translate_coordinates(child, overlay, 0, 0, &rect->x, &rect->y);
  };
  GdkRectangle card, place;
  if (!placeOf(dialog, &card) || !placeOf(widget, &place)) return false;
  return gdk_rectangle_intersect(&place, &card, nullptr);
}

void LauncherWindow::Impl::updateWordRoom() {
  if (destroyed || !gtk_widget_get_visible(dialog)) return;
  // The texts' widest line: the window less the card's margins, border and
  // padding, and never more than the card's preferred width of a line.
  const int windowRoom =
      gtk_widget_get_allocated_width(overlay) - 2 * (kDialogWindowMargin + kDialogPadding + 1);
  PangoLayout* measure = gtk_widget_create_pango_layout(dialogMessage, nullptr);
  PangoFontMetrics* metrics =
      pango_context_get_metrics(pango_layout_get_context(measure), nullptr, nullptr);
  const int charsRoom =
      PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(metrics) * kDialogChars);
  pango_font_metrics_unref(metrics);
  g_object_unref(measure);
  const int room = std::max(1, std::min(windowRoom, charsRoom));
  if (room == wordRoom) return;
  wordRoom = room;
  keepWordsWhole(dialogTitle, room);
  keepWordsWhole(dialogMessage, room);
}

void LauncherWindow::Impl::updateSpinnerTimer() {
  bool onScreen = !destroyed && icon && icon->kind == StatusIconKind::spinner &&
                  gtk_widget_get_mapped(statusIcon);
  if (onScreen) {
    GdkWindow* gdkWindow = gtk_widget_get_window(window.get());
    const GdkWindowState state =
        gdkWindow ? gdk_window_get_state(gdkWindow) : GDK_WINDOW_STATE_WITHDRAWN;
    onScreen = (state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) == 0;
  }
  if (onScreen && !spinnerTimer.running()) {
    spinnerTimer.start(kSpinnerFrameMs, onSpinnerFrame, this);
    gtk_widget_queue_draw(statusIcon);
  } else if (!onScreen && spinnerTimer.running()) {
    spinnerTimer.stop();
  }
}

gboolean LauncherWindow::Impl::onSpinnerFrame(gpointer data) {
  gtk_widget_queue_draw(static_cast<Impl*>(data)->statusIcon);
  return G_SOURCE_CONTINUE;
}

gboolean LauncherWindow::Impl::onDrawIcon(GtkWidget* widget, cairo_t* cr, Impl* self) {
  if (!self->icon) return FALSE;
  const StatusIcon& icon = *self->icon;
  const double size = icon.size;
  // Centred in whatever room the area got.
  cairo_translate(cr, (gtk_widget_get_allocated_width(widget) - size) / 2,
                  (gtk_widget_get_allocated_height(widget) - size) / 2);
  setSourceArgb(cr, icon.argb);
  switch (icon.kind) {
    case StatusIconKind::check:
      drawCheck(cr, size);
      break;
    case StatusIconKind::doNotDisturb:
      drawDoNotDisturb(cr, size);
      break;
    case StatusIconKind::spinner: {
      GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
      const gint64 micros = clock ? gdk_frame_clock_get_frame_time(clock) : g_get_monotonic_time();
      drawSpinner(cr, size, icon.strokeWidth, static_cast<std::uint64_t>(micros / 1000));
      break;
    }
  }
  return FALSE;
}

LauncherWindow::LauncherWindow(GtkApplication* app) : impl_(std::make_unique<Impl>(app)) {}

LauncherWindow::~LauncherWindow() = default;

void LauncherWindow::render(const AppView& view) { impl_->render(view); }

void LauncherWindow::present() {
  if (!impl_->destroyed) gtk_window_present(GTK_WINDOW(impl_->window.get()));
}

GtkWindow* LauncherWindow::gtkWindow() const { return GTK_WINDOW(impl_->window.get()); }

bool LauncherWindow::isActive() const {
  return !impl_->destroyed && gtk_window_is_active(GTK_WINDOW(impl_->window.get()));
}

void LauncherWindow::requestAttention() {
  // The hint is cleared again as soon as the window becomes active; an active
  // window has the user's attention already.
  if (impl_->destroyed || isActive()) return;
  gtk_window_set_urgency_hint(GTK_WINDOW(impl_->window.get()), TRUE);
}

namespace testing {

namespace {
const WindowWidgets& partsHeldBy(const LauncherWindow& window) {
  return *static_cast<const WindowWidgets*>(
      g_object_get_data(G_OBJECT(window.gtkWindow()), kImplKey));
}
}  // namespace

WindowParts partsOf(const LauncherWindow& window) {
  const auto& held = partsHeldBy(window);
  return WindowParts{held.overlay,      held.statusLabel, held.statusIcon,    held.clientButton,
                     held.clientLabel,  held.aboutButton, held.aboutImage,    held.dialog,
                     held.dialogScroll, held.dialogTitle, held.dialogMessage, held.closeButton};
}

std::optional<StatusIcon> shownIcon(const LauncherWindow& window) {
  return partsHeldBy(window).icon;
}

bool spinnerTimerRunning(const LauncherWindow& window) {
  return partsHeldBy(window).spinnerTimer.running();
}

}  // namespace testing

}  // namespace qav::gtk
