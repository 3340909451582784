#include "platform/gtk/gtk_backend.hpp"

#include <gtk/gtk.h>

#include "platform/gtk/gtk_shell.hpp"

namespace kwenlo::gtk {
namespace {

class GtkBackend final : public shell::ShellBackend {
 public:
  GtkBackend(int argc, char** argv, GtkOptions options)
      : program_(argc > 0 && argv != nullptr && argv[0] != nullptr ? argv[0] : "kwenlo"),
        options_(std::move(options)) {}

  Result<std::unique_ptr<shell::Application>> host_build(shell::HostBuilder description,
                                                         shell::AppContext context) override {
    // The engine's default data and cache folders are named after the program name.
    g_set_prgname(context.config.identifier.c_str());
    // GTK sees the program name only: the program takes no options, GTK's included.
    int argc = 1;
    char* args[] = {program_.data(), nullptr};
    char** argv = args;
    if (!gtk_init_check(&argc, &argv)) return fail("failed to initialise GTK: cannot open display");
    // The window class is the identifier as it stands (GTK would capitalise its first letter):
    // the installed desktop entry names it as StartupWMClass, so the desktop ties the window to
    // the entry's name and icon.
    gdk_set_program_class(context.config.identifier.c_str());
    return std::unique_ptr<shell::Application>(
        std::make_unique<GtkShell>(std::move(description), std::move(context), options_));
  }

 private:
  std::string program_;
  GtkOptions options_;
};

}  // namespace

std::unique_ptr<shell::ShellBackend> make_gtk_backend(int argc, char** argv, GtkOptions options) {
  return std::make_unique<GtkBackend>(argc, argv, std::move(options));
}

}  // namespace kwenlo::gtk
