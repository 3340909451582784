#pragma once
// The shape of one own command: it reads its arguments from the call and answers through it
// (at once, or later from a task that it starts).
#include "platform/shell/app.hpp"
#include "platform/shell/command.hpp"

namespace kwenlo::app {

using CommandHandler = void (*)(shell::App& app, shell::CommandCall& call);

}  // namespace kwenlo::app
