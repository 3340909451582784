#pragma once
// The program's dispatcher on the test shell, with a window `main` and a local data folder.
#include <gtest/gtest.h>

#include "lib/commands/dispatch.hpp"
#include "support/temp_dir.hpp"
#include "support/test_shell.hpp"

namespace kwenlo::app {

class CommandTest : public ::testing::Test {
 protected:
  CommandTest() {
    description.host_set_command_dispatcher(command_dispatcher());
    app.app_data_dir = data.path();
    app.add_window("main");
  }

  Result<Json> call(std::string name, std::variant<Json, shell::RawBytes> args = Json::object()) {
    return testing::call_command(description, app, std::move(name), std::move(args));
  }

  testing::TempDir data;
  shell::HostBuilder description;
  testing::TestApp app{shell::AppContext{}};
};

}  // namespace kwenlo::app
