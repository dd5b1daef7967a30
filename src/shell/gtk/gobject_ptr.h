/*
 * Deleters that let std::unique_ptr own one GLib reference or allocation, so it is released on
 * every exit path. Objects, bytes and variants are unreferenced, errors go to g_error_free and
 * strings to g_free.
 */
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace tarnel::shell::gtk {

/// Owns one reference to a GObject.
template <class T>
struct GObjectUnref {
    void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Frees memory from GLib's allocator, such as the strings g_file_get_uri returns.
struct GFree {
    void operator()(void* memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

}  // namespace tarnel::shell::gtk

namespace tarnel::shell::gtk {

struct GBytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GVariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

}  // namespace tarnel::shell::gtk
