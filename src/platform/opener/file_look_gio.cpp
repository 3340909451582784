#include <fmt/format.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "platform/base/io_error.hpp"
#include "platform/opener/file_look.hpp"

namespace kwenlo::opener {
namespace {

// Types whose default handlers run the file, each standing for its subtypes too (in the
// shared MIME database every script type descends from "application/x-executable").
constexpr std::array<const char*, 9> kCodeTypes = {
    "application/x-executable",        "application/x-sharedlib", "application/x-desktop",
    "application/x-ms-dos-executable", "application/x-msi",       "application/x-java-archive",
    "application/x-java-jnlp-file",    "application/x-php",       "text/tcl",
};

// JSON descends from JavaScript in the database, but no handler runs it.
constexpr const char* kData = "application/json";

bool can_run_code(const char* type) {
  if (g_content_type_is_a(type, kData)) return false;
  for (const char* code : kCodeTypes) {
    if (g_content_type_is_a(type, code)) return true;
  }
  return false;
}

using Text = std::unique_ptr<gchar, decltype(&g_free)>;

Text guess(const char* name, const std::uint8_t* data, std::size_t size) {
  return Text(g_content_type_guess(name, data, size, nullptr), g_free);
}

}  // namespace

Result<FileLook> look_at_file(int fd, std::string_view name) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(io_error_text(errno));
  // A folder opens in the file manager, which shows it.
  if (S_ISDIR(st.st_mode)) return FileLook{.content_type = "inode/directory", .runs_code = {}};
  if (!S_ISREG(st.st_mode)) {
    return FileLook{.content_type = {}, .runs_code = "it is neither a file nor a folder"};
  }
  if ((st.st_mode & 0111) != 0) {
    return FileLook{.content_type = {}, .runs_code = "the file is executable"};
  }
  // As much of the head as GIO's own sniffing reads.
  std::array<std::uint8_t, 4096> head{};
  const ssize_t read = ::pread(fd, head.data(), head.size(), 0);
  if (read < 0) return fail(io_error_text(errno));
  const auto size = static_cast<std::size_t>(read);
  const std::string file_name(name);
  const Text by_name = guess(file_name.c_str(), nullptr, 0);
  const Text by_bytes = guess(nullptr, head.data(), size);
  Text both = guess(file_name.c_str(), head.data(), size);
  FileLook look{.content_type = both.get(), .runs_code = {}};
  for (const gchar* type : {both.get(), by_name.get(), by_bytes.get()}) {
    if (can_run_code(type)) {
      look.runs_code = fmt::format("{} files can run code", type);
      break;
    }
  }
  return look;
}

}  // namespace kwenlo::opener
