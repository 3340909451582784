#pragma once
// What the fuzz targets of the page's calls share: every own command's way of reading its
// arguments, checked. A read may fail, but only with an "invalid args" text naming the key and
// the command; anything else stops the fuzzer.
#include "platform/shell/command.hpp"

namespace kwenlo::fuzz {

// Reads every argument key of the own commands from `call`, with both wordings of null, and
// the tray record.
void read_every_argument(const shell::CommandCall& call);

}  // namespace kwenlo::fuzz
