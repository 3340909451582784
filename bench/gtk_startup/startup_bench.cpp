// Starts the program exactly as its entry does and prints the time from the exec of the
// process to the main window's first load-finished, then ends at once.
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "lib/context/app_config.hpp"
#include "lib/startup/run_app.hpp"
#include "platform/gtk/gtk_backend.hpp"

namespace {

// Field 22 of /proc/self/stat is the start time in clock ticks after boot.
double ms_since_exec() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;
  const double started = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return (static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - started) * 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  kwenlo::gtk::GtkOptions options{.app_scheme = std::string(kwenlo::app::kAppScheme)};
  options.on_load_finished = [](const std::string& label, const std::string& uri) {
    std::printf("exec to load-finished of %s (%s): %.0f ms\n", label.c_str(), uri.c_str(),
                ms_since_exec());
    std::fflush(stdout);
    _exit(0);  // a measurement: nothing to tidy
  };
  auto backend = kwenlo::gtk::make_gtk_backend(argc, argv, options);
  return kwenlo::app::start_app(*backend);
}
