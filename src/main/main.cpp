// Process entry: hands control to the application at once; reads no argument of its own.
#include <cstdio>
#include <exception>

#include "lib/context/app_config.hpp"
#include "lib/startup/run_app.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/process/panic.hpp"

int main(int argc, char** argv) {
  try {
    auto backend = kwenlo::gtk::make_gtk_backend(
        argc, argv, kwenlo::gtk::GtkOptions{.app_scheme = std::string(kwenlo::app::kAppScheme)});
    kwenlo::app::run_app(*backend);
  } catch (const std::exception& e) {
    kwenlo::process::panic(e.what());
  } catch (...) {
    kwenlo::process::panic("unknown failure");
  }
}
