// Small setters the window's widgets share: each changes a widget only when
// the value differs, so that a render of an unchanged view touches nothing.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "platform/linux/guarded.h"

namespace qav::gtk {

inline void setLabelText(GtkWidget* label, const std::string& text) {
  if (text != gtk_label_get_text(GTK_LABEL(label)))
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
}

inline void setAccessibleName(GtkWidget* widget, const std::string& name) {
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  const gchar* current = atk_object_get_name(accessible);
  if (current == nullptr || name != current) atk_object_set_name(accessible, name.c_str());
}

inline void setMargins(GtkWidget* widget, int margin) {
  gtk_widget_set_margin_start(widget, margin);
  gtk_widget_set_margin_end(widget, margin);
  gtk_widget_set_margin_top(widget, margin);
  gtk_widget_set_margin_bottom(widget, margin);
}

// Runs a copy of a press's callback: the call may render a new view, which
// replaces the stored one while it runs.
inline void invokePress(const std::function<void()>& callback) {
  if (!callback) return;
  std::function<void()> copy = callback;
  callGuarded("A press", copy);
}

}  // namespace qav::gtk
