#pragma once
// The four bundle commands: two reports answered at once, and the two long-running ones,
// which are handed whole to a task on the asynchronous runtime.
#include "platform/runtime/serial_line.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/command.hpp"

namespace kwenlo::app {

// The active bundle's version text, or null. Reads no argument.
void get_bundle_info_command(shell::App& app, shell::CommandCall& call);
// The path of the bundle folder as text. Reads no argument.
void get_bundle_cache_dir_command(shell::App& app, shell::CommandCall& call);

// Both return at once; their task, queued on `bundle_tasks` behind every bundle task called
// before it, answers the call.
using BundleTaskHandler = void (*)(shell::App& app, shell::CommandCall& call,
                                   runtime::SerialLine& bundle_tasks);
void activate_bundle_command(shell::App& app, shell::CommandCall& call,
                             runtime::SerialLine& bundle_tasks);
void rollback_bundle_command(shell::App& app, shell::CommandCall& call,
                             runtime::SerialLine& bundle_tasks);

}  // namespace kwenlo::app
