// The program as its entry starts it, linked as the program is, with one addition for the
// start-up benchmark: at the main window's first load-finished it prints
// "load-finished <monotonic ns>" and keeps running until it is killed, so that its memory can be
// read. The engine's extension comes from the build tree.
#include <cstdio>
#include <ctime>

#include "lib/context/app_config.hpp"
#include "lib/startup/run_app.hpp"
#include "platform/gtk/gtk_backend.hpp"

int main(int argc, char** argv) {
  bool reported = false;
  kwenlo::gtk::GtkOptions options{.app_scheme = std::string(kwenlo::app::kAppScheme)};
  options.web_extensions_dir = KWENLO_WEB_EXTENSIONS_BUILD_DIR;
  options.on_load_finished = [&reported](const std::string&, const std::string&) {
    if (reported) return;
    reported = true;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("load-finished %lld\n",
                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
  };
  kwenlo::app::run_app(*kwenlo::gtk::make_gtk_backend(argc, argv, std::move(options)));
}
