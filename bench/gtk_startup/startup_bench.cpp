// Starts the program exactly as its entry does and prints the time from the exec of the
// process to the main window's first load-finished, then ends at once.
#include <unistd.h>

#include <cstdio>

#include "harness_support.hpp"
#include "lib/context/app_config.hpp"
#include "lib/startup/run_app.hpp"
#include "platform/gtk/gtk_backend.hpp"

int main(int argc, char** argv) {
  kwenlo::gtk::GtkOptions options{.app_scheme = std::string(kwenlo::app::kAppScheme)};
  options.on_load_finished = [](const std::string& label, const std::string& uri) {
    std::printf("exec to load-finished of %s (%s): %.0f ms\n", label.c_str(), uri.c_str(),
                kwenlo::guitest::ms_since_exec());
    std::fflush(stdout);
    _exit(0);  // a measurement: nothing to tidy
  };
  auto backend = kwenlo::gtk::make_gtk_backend(argc, argv, options);
  return kwenlo::app::start_app(*backend);
}
