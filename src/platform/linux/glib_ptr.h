// Owners for the GLib values that are not GObjects (those have GObjectPtr):
// each drops its value once, with the call GLib names for it, and is never
// copied.
#pragma once

#include <glib.h>

#include <memory>
#include <utility>

namespace qav::gtk {

struct GVariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
// A GVariant reference the caller holds (a "transfer full" return that is not
// floating, such as a D-Bus reply or g_variant_lookup_value's).
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};
// A string GLib allocated and the caller frees with g_free.
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GStrvFree {
  void operator()(gchar** strings) const { g_strfreev(strings); }
};
// A NULL-terminated string array the caller frees with g_strfreev.
using GStrvPtr = std::unique_ptr<gchar*, GStrvFree>;

// The error a GLib call reports through its GError** parameter.
class GErrorPtr {
 public:
  GErrorPtr() = default;
  ~GErrorPtr() { reset(); }
  GErrorPtr(const GErrorPtr&) = delete;
  GErrorPtr& operator=(const GErrorPtr&) = delete;
  GErrorPtr(GErrorPtr&& other) noexcept : error_(std::exchange(other.error_, nullptr)) {}
  GErrorPtr& operator=(GErrorPtr&& other) noexcept {
    if (this != &other) {
      reset();
      error_ = std::exchange(other.error_, nullptr);
    }
    return *this;
  }

  // The slot to hand the call. GLib wants it empty, so an error still held
  // from an earlier call is dropped first.
  GError** out() {
    reset();
    return &error_;
  }
  GError* get() const { return error_; }
  explicit operator bool() const { return error_ != nullptr; }
  void reset() { g_clear_error(&error_); }

 private:
  GError* error_ = nullptr;
};

}  // namespace qav::gtk
