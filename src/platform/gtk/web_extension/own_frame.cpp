#include "platform/gtk/web_extension/own_frame.hpp"

#include "platform/shell/own_frame_rule.hpp"

namespace kwenlo::gtk {

bool own_frame(const Settings& settings, JSCContext* fresh_window) {
  const std::string test = shell::own_frame_test(settings.local_origins);
  auto value = GRef<JSCValue>::adopt(
      jsc_context_evaluate(fresh_window, test.c_str(), static_cast<gssize>(test.size())));
  const bool own = value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
  // A test that threw leaves nothing behind for the page.
  jsc_context_clear_exception(fresh_window);
  return own;
}

}  // namespace kwenlo::gtk
