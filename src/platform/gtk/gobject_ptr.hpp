#pragma once
// RAII owners for GLib-side resources. Every GObject, string, error and byte buffer the backend
// holds is owned by one of these, so early returns and exceptions cannot leak them.
#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace kwenlo::gtk {

// A strong reference to a GObject. Copying takes another reference, so a GRef can travel in a
// std::function (which must be copyable) to another thread and back.
template <class T>
class GRef {
 public:
  GRef() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static GRef adopt(T* object) {
    GRef ref;
    ref.object_ = object;
    return ref;
  }
  // Takes a new reference; sinks a floating one so that we own it either way.
  static GRef take(T* object) {
    GRef ref;
    if (object != nullptr) ref.object_ = static_cast<T*>(g_object_ref_sink(object));
    return ref;
  }
  GRef(const GRef& other) : object_(other.object_) {
    if (object_ != nullptr) g_object_ref(object_);
  }
  GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GRef& operator=(GRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GRef() {
    if (object_ != nullptr) g_object_unref(object_);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() { GRef().swap(*this); }
  void swap(GRef& other) noexcept { std::swap(object_, other.object_); }

 private:
  T* object_ = nullptr;
};

struct GFreeDeleter {
  void operator()(void* memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GBytesDeleter {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

struct GVariantDeleter {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

inline std::string text_of(const char* text) {
  return text != nullptr ? std::string(text) : "";
}

}  // namespace kwenlo::gtk
