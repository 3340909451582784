// The Linux folders of the directory variables. The user folders are read from
// $XDG_CONFIG_HOME/user-dirs.dirs by hand: GLib caches them for the life of the process.
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "platform/fs/fs.hpp"
#include "platform/paths/directories.hpp"
#include "platform/paths/paths.hpp"

namespace kwenlo::paths {
namespace {

using enum BaseDirectory;

constexpr std::array<std::pair<std::string_view, BaseDirectory>, 23> kVariables{{
    {"$APPCACHE", AppCache}, {"$APPCONFIG", AppConfig},
    {"$APPDATA", AppData},   {"$APPLOCALDATA", AppLocalData},
    {"$APPLOG", AppLog},     {"$AUDIO", Audio},
    {"$CACHE", Cache},       {"$CONFIG", Config},
    {"$DATA", Data},         {"$DESKTOP", Desktop},
    {"$DOCUMENT", Document}, {"$DOWNLOAD", Download},
    {"$EXE", Executable},    {"$FONT", Font},
    {"$HOME", Home},         {"$LOCALDATA", LocalData},
    {"$PICTURE", Picture},   {"$PUBLIC", Public},
    {"$RESOURCE", Resource}, {"$RUNTIME", Runtime},
    {"$TEMP", Temp},         {"$TEMPLATE", Template},
    {"$VIDEO", Video},
}};

Result<std::filesystem::path> home() {
  const char* value = std::getenv("HOME");
  if (value == nullptr || value[0] != '/') return fail("could not resolve the home folder");
  return std::filesystem::path(value);
}

// An XDG base folder: the variable when it holds an absolute path, else its default below HOME.
Result<std::filesystem::path> xdg_base(const char* variable, const char* home_default) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return std::filesystem::path(value);
  auto base = home();
  if (!base) return base;
  return *base / home_default;
}

// A user folder of user-dirs.dirs: lines of the form XDG_DOWNLOAD_DIR="$HOME/Downloads".
// A folder that is not set, or set to the home folder itself (the way to switch one off), does
// not resolve; only the desktop falls back to ~/Desktop.
Result<std::filesystem::path> user_dir(std::string_view key) {
  auto base = home();
  if (!base) return base;
  auto config = xdg_base("XDG_CONFIG_HOME", ".config");
  std::optional<std::filesystem::path> found;
  // Read as a regular file only: a pipe in its place would stall the caller, the UI thread
  // among them.
  Result<std::vector<std::uint8_t>> contents = fail("no configuration folder");
  if (config) contents = fs::fs_read_file(*config / "user-dirs.dirs");
  if (contents) {
    std::istringstream file(std::string(contents->begin(), contents->end()));
    std::string line;
    while (std::getline(file, line)) {
      std::string_view text(line);
      if (!text.starts_with(key) || text.substr(key.size()).substr(0, 2) != "=\"") continue;
      text.remove_prefix(key.size() + 2);
      const auto end = text.find('"');
      if (end == std::string_view::npos) continue;
      text = text.substr(0, end);
      if (text.starts_with("$HOME")) {
        const std::string_view rest = text.substr(5);
        if (!rest.empty() && rest[0] != '/') continue;
        found = std::filesystem::path(base->string() + std::string(rest));
      } else if (text.starts_with('/')) {
        found = std::filesystem::path(text);
      }
    }
  }
  if (!found && key == "XDG_DESKTOP_DIR") found = *base / "Desktop";
  auto plain = [](const std::filesystem::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
  };
  if (!found || plain(*found) == plain(*base)) {
    return fail("the user folder is not set");
  }
  return *found;
}

Result<std::filesystem::path> executable_folder() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("could not resolve the executable's folder");
  return self.parent_path();
}

}  // namespace

std::optional<BaseDirectory> directory_variable(std::string_view component) {
  for (const auto& [name, directory] : kVariables) {
    if (name == component) return directory;
  }
  return std::nullopt;
}

Result<std::filesystem::path> resolve_directory(BaseDirectory directory,
                                                std::string_view identifier) {
  switch (directory) {
    case AppCache:
    case AppLocalData:
      return local_app_data_dir(identifier);  // the folder that holds hot-bundle
    case AppConfig:
    case AppData:
      return roaming_app_data_dir(identifier);
    case AppLog: {
      auto folder = local_app_data_dir(identifier);
      if (!folder) return folder;
      return *folder / "logs";
    }
    case Audio:
      return user_dir("XDG_MUSIC_DIR");
    case Cache:
      return xdg_base("XDG_CACHE_HOME", ".cache");
    case Config:
      return xdg_base("XDG_CONFIG_HOME", ".config");
    case Data:
    case LocalData:
      return xdg_base("XDG_DATA_HOME", ".local/share");
    case Desktop:
      return user_dir("XDG_DESKTOP_DIR");
    case Document:
      return user_dir("XDG_DOCUMENTS_DIR");
    case Download:
      return user_dir("XDG_DOWNLOAD_DIR");
    case Executable:
      return xdg_base("XDG_BIN_HOME", ".local/bin");
    case Font: {
      auto data = xdg_base("XDG_DATA_HOME", ".local/share");
      if (!data) return data;
      return *data / "fonts";
    }
    case Home:
      return home();
    case Picture:
      return user_dir("XDG_PICTURES_DIR");
    case Public:
      return user_dir("XDG_PUBLICSHARE_DIR");
    case Resource:
      return executable_folder();
    case Runtime: {
      const char* value = std::getenv("XDG_RUNTIME_DIR");
      if (value == nullptr || value[0] != '/') return fail("there is no runtime folder");
      return std::filesystem::path(value);
    }
    case Temp: {
      const char* value = std::getenv("TMPDIR");
      return std::filesystem::path(value != nullptr && value[0] == '/' ? value : "/tmp");
    }
    case Template:
      return user_dir("XDG_TEMPLATES_DIR");
    case Video:
      return user_dir("XDG_VIDEOS_DIR");
  }
  return fail("unknown folder");
}

}  // namespace kwenlo::paths
