// Owning handles for GLib and GObject values, so that every reference the backend takes is given
// back exactly once, whichever way a function leaves.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace tallowby::desktop::platform::gtk {

// One counted reference to a GObject.
template <typename T>
class ObjectRef {
 public:
  ObjectRef() noexcept = default;
  // Takes over a reference the caller already owns (a "transfer full" result).
  static ObjectRef adopt(T* object) noexcept {
    ObjectRef ref;
    ref.object_ = object;
    return ref;
  }
  // Takes a reference of its own. A floating reference (a widget nobody holds yet) is sunk
  // instead, so the handle becomes its owner.
  static ObjectRef share(T* object) noexcept {
    if (object) g_object_ref_sink(object);
    return adopt(object);
  }

  ObjectRef(const ObjectRef& other) noexcept : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  ObjectRef(ObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ObjectRef& operator=(ObjectRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ObjectRef() {
    if (object_) g_object_unref(object_);
  }

  T* get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  void reset() noexcept { ObjectRef().swap(*this); }
  void swap(ObjectRef& other) noexcept { std::swap(object_, other.object_); }

 private:
  T* object_ = nullptr;
};

struct GFreeDeleter {
  void operator()(void* memory) const noexcept { g_free(memory); }
};
struct GErrorDeleter {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
struct GBytesDeleter {
  void operator()(GBytes* bytes) const noexcept { g_bytes_unref(bytes); }
};

// A string GLib allocated for the caller.
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

}  // namespace tallowby::desktop::platform::gtk
