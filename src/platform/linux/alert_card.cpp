#include "platform/linux/alert_card.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "common/line_words.h"
#include "platform/linux/widget_helpers.h"
#include "view/view_metrics.h"

namespace qav::gtk {

using namespace metrics;

namespace {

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

// Word-and-character wrapping: a path without blanks must not widen the card
// (and with it the window) beyond the room it has. keepWordsWhole() keeps the
// words that fit from breaking inside.
GtkWidget* wrappingLabel(const char* name) {
  GtkWidget* label = gtk_label_new("");
  gtk_widget_set_name(label, name);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), kDialogChars);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  gtk_label_set_yalign(GTK_LABEL(label), 0.0F);
  return label;
}

}  // namespace

AlertCard::AlertCard(GtkWidget* overlay) : overlay_(overlay) {
  card_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_name(card_, "qav-alert");
  setMargins(card_, kDialogWindowMargin);
  atk_object_set_role(gtk_widget_get_accessible(card_), ATK_ROLE_ALERT);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), card_);
  g_signal_connect(overlay_, "get-child-position", G_CALLBACK(onPosition), this);
  g_signal_connect(overlay_, "size-allocate", G_CALLBACK(onOverlayAllocated), this);

  // Title and message scroll together; the Close button stays below them.
  scroll_ = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll_), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroll_), TRUE);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroll_), TRUE);
  gtk_box_pack_start(GTK_BOX(card_), scroll_, TRUE, TRUE, 0);

  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, kTitleGap);
  gtk_widget_set_margin_start(texts, kDialogPadding);
  gtk_widget_set_margin_end(texts, kDialogPadding);
  gtk_widget_set_margin_top(texts, kDialogPadding);
  gtk_widget_set_margin_bottom(texts, kDialogGap / 2);
  gtk_container_add(GTK_CONTAINER(scroll_), texts);

  title_ = wrappingLabel("qav-alert-title");
  gtk_box_pack_start(GTK_BOX(texts), title_, FALSE, FALSE, 0);
  message_ = wrappingLabel("qav-alert-message");
  gtk_label_set_selectable(GTK_LABEL(message_), TRUE);
  gtk_box_pack_start(GTK_BOX(texts), message_, FALSE, FALSE, 0);

  GtkWidget* actions = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_halign(actions, GTK_ALIGN_END);
  gtk_widget_set_margin_start(actions, kDialogGap);
  gtk_widget_set_margin_end(actions, kDialogGap);
  gtk_widget_set_margin_top(actions, kDialogGap / 2);
  gtk_widget_set_margin_bottom(actions, kDialogGap);
  gtk_box_pack_end(GTK_BOX(card_), actions, FALSE, FALSE, 0);

  close_ = gtk_button_new_with_label(AlertDialogView::kCloseLabel);
  gtk_widget_set_name(close_, "qav-alert-close");
  setAccessibleName(close_, AlertDialogView::kCloseLabel);
  g_signal_connect_swapped(close_, "clicked",
                           G_CALLBACK(+[](AlertCard* self) { invokePress(self->onClose_); }), this);
  gtk_container_add(GTK_CONTAINER(actions), close_);
}

AlertCard::~AlertCard() { stop(); }

void AlertCard::stop() {
  stopped_ = true;
  if (wordRoomIdle_ != 0) g_source_remove(std::exchange(wordRoomIdle_, 0));
}

// Centres the card and keeps it inside the window less its margins; the
// overlay's own placing would push a card wider than the window off its left
// edge.
gboolean AlertCard::onPosition(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* rect,
                               AlertCard* self) {
  if (child != self->card_) return FALSE;
  const int roomWidth = gtk_widget_get_allocated_width(GTK_WIDGET(overlay));
  const int roomHeight = gtk_widget_get_allocated_height(GTK_WIDGET(overlay));
  int minWidth = 0;
  int naturalWidth = 0;
  gtk_widget_get_preferred_width(child, &minWidth, &naturalWidth);
  const int width = std::max(minWidth, std::min(naturalWidth, roomWidth));
  int minHeight = 0;
  int naturalHeight = 0;
  gtk_widget_get_preferred_height_for_width(child, width, &minHeight, &naturalHeight);
  const int height = std::max(minHeight, std::min(naturalHeight, roomHeight));
  rect->x = (roomWidth - width) / 2;
  rect->y = (roomHeight - height) / 2;
  rect->width = width;
  rect->height = height;
  return TRUE;
}

void AlertCard::render(const std::optional<AlertDialogView>& view, GtkWindow* window,
                       GtkWidget* focusAfter) {
  if (!view) {
    onClose_ = nullptr;
    if (!gtk_widget_get_visible(card_)) return;
    GtkWidget* focus = gtk_window_get_focus(window);
    const bool focusInside = focus != nullptr && gtk_widget_is_ancestor(focus, card_);
    gtk_widget_hide(card_);
    if (focusInside) gtk_widget_grab_focus(focusAfter);
    return;
  }
  const bool otherAlert = view->title != gtk_label_get_text(GTK_LABEL(title_)) ||
                          view->message != gtk_label_get_text(GTK_LABEL(message_));
  setLabelText(title_, view->title);
  setLabelText(message_, view->message);
  setAccessibleName(card_, view->title);
  onClose_ = view->onClose;
  if (otherAlert) {
    // A new alert is read from its top, as it would be in a card made afresh.
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroll_));
    gtk_adjustment_set_value(adjustment, gtk_adjustment_get_lower(adjustment));
  }
  if (!gtk_widget_get_visible(card_)) {
    gtk_widget_show(card_);
    // Close takes the focus rather than the selectable message, which would
    // select its whole text on focus.
    gtk_widget_grab_focus(close_);
  }
  if (otherAlert) {
    wordRoom_ = -1;
    updateWordRoom();
  }
}

void AlertCard::keepFocusFromBehind(GtkWidget* button) {
  g_signal_connect(button, "focus", G_CALLBACK(onFocusBehind), this);
}

gboolean AlertCard::onFocusBehind(GtkWidget* widget, GtkDirectionType /*direction*/,
                                  AlertCard* self) {
  if (!self->covers(widget)) return FALSE;
  g_signal_stop_emission_by_name(widget, "focus");
  return FALSE;
}

bool AlertCard::closeByKey() {
  if (!gtk_widget_get_visible(card_)) return false;
  invokePress(onClose_);
  return true;
}

bool AlertCard::covers(GtkWidget* widget) const {
  if (!gtk_widget_get_visible(card_) || !gtk_widget_get_mapped(widget)) return false;
  // Both in the overlay's coordinates: the card lies in a window of its own.
  auto placeOf = [this](GtkWidget* child, GdkRectangle* rect) {
    *rect = GdkRectangle{0, 0, gtk_widget_get_allocated_width(child),
                         gtk_widget_get_allocated_height(child)};
    return gtk_widget_translate_coordinates(child, overlay_, 0, 0, &rect->x, &rect->y);
  };
  GdkRectangle card;
  GdkRectangle place;
  if (!placeOf(card_, &card) || !placeOf(widget, &place)) return false;
  return gdk_rectangle_intersect(&place, &card, nullptr);
}

// New attributes queue a resize, which GTK drops while it is allocating:
// they are set once the allocation is over.
void AlertCard::onOverlayAllocated(GtkWidget* /*overlay*/, GdkRectangle* /*allocation*/,
                                   AlertCard* self) {
  if (self->wordRoomIdle_ == 0 && !self->stopped_) {
    self->wordRoomIdle_ = g_idle_add(onWordRoomIdle, self);
  }
}

gboolean AlertCard::onWordRoomIdle(gpointer data) {
  auto* self = static_cast<AlertCard*>(data);
  self->wordRoomIdle_ = 0;
  self->updateWordRoom();
  return G_SOURCE_REMOVE;
}

void AlertCard::updateWordRoom() {
  if (stopped_ || !gtk_widget_get_visible(card_)) return;
  // The texts' widest line: the window less the card's margins, border and
  // padding, and never more than the card's preferred width of a line.
  const int windowRoom =
      gtk_widget_get_allocated_width(overlay_) - 2 * (kDialogWindowMargin + kDialogPadding + 1);
  PangoLayout* measure = gtk_widget_create_pango_layout(message_, nullptr);
  PangoFontMetrics* fontMetrics =
      pango_context_get_metrics(pango_layout_get_context(measure), nullptr, nullptr);
  const int charsRoom =
      PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(fontMetrics) * kDialogChars);
  pango_font_metrics_unref(fontMetrics);
  g_object_unref(measure);
  const int room = std::max(1, std::min(windowRoom, charsRoom));
  if (room == wordRoom_) return;
  wordRoom_ = room;
  keepWordsWhole(title_, room);
  keepWordsWhole(message_, room);
}

}  // namespace qav::gtk
