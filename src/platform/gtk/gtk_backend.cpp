#include "platform/gtk/gtk_backend.hpp"

namespace kwenlo::gtk {
namespace {

class GtkBackend final : public shell::ShellBackend {
 public:
  Result<std::unique_ptr<shell::Application>> host_build(shell::HostBuilder,
                                                         shell::AppContext) override {
    return fail("the GTK backend is not built yet");
  }
};

}  // namespace

std::unique_ptr<shell::ShellBackend> make_gtk_backend(int, char**) {
  return std::make_unique<GtkBackend>();
}

}  // namespace kwenlo::gtk
