#pragma once
// Ending the process at once, for the end of the program while a task of the runtime still runs:
// nothing can stop such a task from outside, and tearing down what it uses under it would be
// worse than not tearing down at all. The standard streams are flushed; no destructor and no
// exit handler runs, and the system closes every file, window and connection.
namespace kwenlo::process {

[[noreturn]] void end_now(int code);

}  // namespace kwenlo::process
