#pragma once
// The text of an error that the operating system reports by code, in the form
// "{message} (os error {code})" that every file, process and thread failure uses.
#include <string>

namespace kwenlo {

std::string io_error_text(int code);

}  // namespace kwenlo
