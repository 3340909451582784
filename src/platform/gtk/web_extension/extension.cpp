// The host's extension of the web process. It gives the main world of frames whose address is
// on a local origin, and that are their local page's own, four functions: three that carry a
// call to the host and its answer back without the bridge world in between (the second with
// the call's bytes beside it, the third for a long call text), and one that takes a response
// channel's bytes as an ArrayBuffer.
// Frames elsewhere get none.
#include <webkit2/webkit-web-extension.h>

#include <memory>

#include "platform/gtk/callback_guard.hpp"
#include "platform/gtk/web_extension/calls.hpp"
#include "platform/gtk/web_extension/frame_target.hpp"
#include "platform/gtk/web_extension/long_call.hpp"
#include "platform/gtk/web_extension/own_frame.hpp"
#include "platform/gtk/web_extension/take_bytes.hpp"
#include "platform/gtk/web_extension/wire.hpp"

namespace kwenlo::gtk {
namespace {

// What the extension keeps for the life of the web process.
struct Extension {
  Settings settings;
  LongCallClass long_call_class;
};

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer data) {
  const auto& extension = *static_cast<const Extension*>(data);
  const auto& settings = extension.settings;
  guard_callback("preparing a frame", [&] {
    if (!local_frame(settings, frame)) return;
    auto context =
        GRef<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
    if (!own_frame(settings, context.get())) return;
    auto global = GRef<JSCValue>::adopt(jsc_context_get_global_object(context.get()));
    // Neither writable nor enumerable nor removable, as the page's own bridge object.
    const auto define = [&global](const char* name, const GRef<JSCValue>& function) {
      jsc_value_object_define_property_data(global.get(), name,
                                            static_cast<JSCValuePropertyFlags>(0), function.get());
    };
    define(wire::kTakeBytesFunction, take_bytes_function(context.get(), settings, page, frame));
    define(wire::kCallFunction, call_function(context.get(), settings, page, frame));
    define(wire::kCallBytesFunction,
           call_with_bytes_function(context.get(), settings, page, frame));
    define_long_call_function(extension.long_call_class, settings, world, page, frame);
  });
}

}  // namespace
}  // namespace kwenlo::gtk

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
  using namespace kwenlo::gtk;
  guard_callback("starting the web extension", [&] {
    auto kept = std::make_unique<Extension>();
    Settings* settings = &kept->settings;
    auto* data = const_cast<GVariant*>(user_data);
    if (data != nullptr && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING_ARRAY)) {
      gsize count = 0;
      const gchar** origins = g_variant_get_strv(data, &count);
      for (gsize i = 0; i < count; ++i) settings->local_origins.emplace_back(origins[i]);
      g_free(origins);
    }
    // No local origin, no function anywhere.
    if (settings->local_origins.empty()) return;
    // Lives as long as the web process: tied to the extension object.
    Extension* held = kept.release();
    g_object_set_data_full(G_OBJECT(extension), "kwenlo-settings", held, [](gpointer data) {
      std::unique_ptr<Extension> released(static_cast<Extension*>(data));
    });
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), held);
  });
}
