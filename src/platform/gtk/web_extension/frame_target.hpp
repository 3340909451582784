#pragma once
// What the extension's functions know of where they live: the local origins it was started
// with, and the page and frame each function was made for.
#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/shell/local_origins.hpp"

namespace kwenlo::gtk {

struct Settings {
  std::vector<std::string> local_origins;
};

inline bool local_frame(const Settings& settings, WebKitFrame* frame) {
  const char* uri = webkit_frame_get_uri(frame);
  return uri != nullptr && shell::address_in_origins(settings.local_origins, uri);
}

// The page and frame a function was made for; either may be gone by the time it is called.
struct Target {
  const Settings* settings;
  GWeakRef page;
  GWeakRef frame;

  Target(const Settings* s, WebKitWebPage* p, WebKitFrame* f) : settings(s) {
    g_weak_ref_init(&page, p);
    g_weak_ref_init(&frame, f);
  }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  ~Target() {
    g_weak_ref_clear(&page);
    g_weak_ref_clear(&frame);
  }
};

template <class T>
GRef<T> strong(GWeakRef& weak) {
  return GRef<T>::adopt(static_cast<T*>(g_weak_ref_get(&weak)));
}

// The view's answer to a message a page sent it, or nothing with the reason in `error`.
inline GRef<WebKitUserMessage> view_answer(GObject* page, GAsyncResult* result,
                                           std::string& error) {
  GError* raw_error = nullptr;
  auto answer = GRef<WebKitUserMessage>::adopt(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &raw_error));
  GErrorPtr failed(raw_error);
  if (!answer) error = failed ? failed->message : "no answer";
  return answer;
}

// A page function of `context` running `callback` with a target of its own, released with the
// function.
template <class... Args>
GRef<JSCValue> target_function(JSCContext* context, const char* name, GCallback callback,
                               const Settings& settings, WebKitWebPage* page, WebKitFrame* frame,
                               Args... parameter_types) {
  auto target = std::make_unique<Target>(&settings, page, frame);
  return GRef<JSCValue>::adopt(jsc_value_new_function(
      context, name, callback, target.release(),
      [](gpointer held) { std::unique_ptr<Target> released(static_cast<Target*>(held)); },
      G_TYPE_NONE, static_cast<guint>(sizeof...(Args)), parameter_types...));
}

}  // namespace kwenlo::gtk
