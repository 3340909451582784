#include "platform/base/io_error.hpp"

#include <fmt/format.h>

#include <cstring>

namespace kwenlo {

std::string io_error_text(int code) {
  // strerror_r: tasks on several threads report errors at once.
  char buffer[256];
  const char* message = ::strerror_r(code, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, code);
}

}  // namespace kwenlo
