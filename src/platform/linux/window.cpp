// Draws the launcher's view with GTK 3: a centred column (status text, status
// icon, two buttons) with the alert card laid over it.
#include "platform/linux/window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/alert_card.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/status_icon.h"
#include "platform/linux/widget_helpers.h"
#include "platform/linux/window_widgets.h"
#include "view/view_metrics.h"

namespace qav::gtk {

using namespace metrics;

namespace {

// The alpha is written with g_ascii_formatd: GTK has set the user's locale,
// whose decimal comma CSS would not read.
std::string cssColour(std::uint32_t argb) {
  char alpha[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd(alpha, sizeof alpha, "%.3f", ((argb >> 24) & 0xFFU) / 255.0);
  return "rgba(" + std::to_string((argb >> 16) & 0xFFU) + "," +
         std::to_string((argb >> 8) & 0xFFU) + "," + std::to_string(argb & 0xFFU) + "," + alpha +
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

// Setting the same tooltip again would close and reopen one that is showing.
void setTooltip(GtkWidget* widget, const std::string& text) {
  gchar* current = gtk_widget_get_tooltip_text(widget);
  const bool same = current != nullptr && text == current;
  g_free(current);
  if (!same) gtk_widget_set_tooltip_text(widget, text.empty() ? nullptr : text.c_str());
}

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
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  void build();
  void render(const AppView& view);

  static gboolean onWindowState(GtkWidget* /*window*/, GdkEventWindowState* /*event*/, Impl* self) {
    self->statusIcon->updateTimer();
    return FALSE;
  }
  static void onActiveChanged(GObject* window, GParamSpec* /*property*/, Impl* /*self*/) {
    if (gtk_window_is_active(GTK_WINDOW(window))) {
      gtk_window_set_urgency_hint(GTK_WINDOW(window), FALSE);
    }
  }
  static gboolean onKeyPress(GtkWidget* /*window*/, GdkEventKey* event, Impl* self) {
    return event->keyval == GDK_KEY_Escape && self->card->closeByKey();
  }
  static void onDestroy(GtkWidget* /*window*/, Impl* self) {
    self->destroyed = true;
    self->statusIcon->stop();
    self->card->stop();
  }
};

LauncherWindow::Impl::Impl(GtkApplication* app) {
  // Tests make the window without an application: a GtkApplicationWindow
  // needs one that has started up.
  GtkWidget* toplevel =
      app != nullptr ? gtk_application_window_new(app) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window = GObjectPtr<GtkWidget>(GTK_WIDGET(g_object_ref(toplevel)));
  g_object_set_data(G_OBJECT(toplevel), kWidgetsKey, static_cast<WindowWidgets*>(this));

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
  if (!destroyed) gtk_widget_destroy(window.get());
  g_object_set_data(G_OBJECT(window.get()), kWidgetsKey, nullptr);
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

  statusIcon = std::make_unique<StatusIconArea>();
  gtk_box_pack_start(GTK_BOX(column), statusIcon->widget(), FALSE, FALSE, 0);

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
                           G_CALLBACK(+[](Impl* self) { invokePress(self->onClient); }), this);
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
  aboutImage = newNoteArea();
  gtk_container_add(GTK_CONTAINER(aboutButton), aboutImage);
  g_signal_connect_swapped(aboutButton, "clicked",
                           G_CALLBACK(+[](Impl* self) { invokePress(self->onAbout); }), this);
  gtk_box_pack_start(GTK_BOX(row), aboutButton, FALSE, FALSE, 0);

  card = std::make_unique<AlertCard>(overlay);
  for (GtkWidget* button : {clientButton, aboutButton}) card->keepFocusFromBehind(button);
  gtk_widget_show_all(overlay);
  gtk_widget_hide(card->card());
}

void LauncherWindow::Impl::render(const AppView& view) {
  if (destroyed) return;
  GtkWindow* toplevel = GTK_WINDOW(window.get());
  const gchar* title = gtk_window_get_title(toplevel);
  if (title == nullptr || view.title != title) gtk_window_set_title(toplevel, view.title.c_str());

  setLabelText(statusLabel, view.status.text);
  statusIcon->show(view.status.icon());

  setLabelText(clientLabel, view.clientButton.label);
  setTooltip(clientButton, view.clientButton.tooltip);
  setAccessibleName(clientButton, view.clientButton.accessibleName);
  onClient = view.clientButton.onPressed;

  setTooltip(aboutButton, view.aboutButton.tooltip);
  setAccessibleName(aboutButton, view.aboutButton.accessibleName);
  onAbout = view.aboutButton.onPressed;

  card->render(view.dialog, toplevel, clientButton);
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

}  // namespace qav::gtk
