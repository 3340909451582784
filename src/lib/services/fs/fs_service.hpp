#pragma once
// The page's file service: the commands `exists`, `mkdir`, `open`, `read_dir`, `read_file`,
// `read_text_file`, `read_text_file_lines`, `read_text_file_lines_next`, `write` and
// `write_file`. Every path of a call passes the gate first, which turns the page's text (and
// an optional base folder) into the place to act on or refuses it; the service then acts there
// only, walking below the place's trusted folder without following links. Bytes travel as
// base64 text.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/services/fs/resources.hpp"
#include "platform/fs/beneath.hpp"
#include "platform/shell/result.hpp"

namespace kwenlo::services::fs {

// What a call does at its path: writing is creating, replacing or truncating a file and making
// a folder.
enum class Access { Read, Write };

// The page's path and its optional base folder (a directory variable such as "$APPCACHE") to
// the place to act on, or the refusal text.
using PathGate = std::function<Result<kwenlo::fs::BeneathPath>(
    const std::string& path, const std::optional<std::string>& base_dir, Access access)>;

class FsService {
 public:
  // Runs one command for the page `owner`, its paths through `gate`; an unknown command
  // answers "Command {} not found".
  Result<Json> run(std::string_view command, const Json& args, const std::string& owner,
                   const PathGate& gate);
  // The whole file of `read_file` (arguments `path` and `options.baseDir`), for an answer that
  // carries bytes rather than base64 text.
  Result<std::vector<std::uint8_t>> read_file(const Json& args, const PathGate& gate);
  // The page went away: its open files and readers close.
  void release(const std::string& owner) { resources_.release(owner); }
  std::size_t open_resources(const std::string& owner) const { return resources_.count(owner); }

 private:
  Result<Json> open(const Json& args, const std::string& owner, const PathGate& gate);
  Result<Json> read_lines(const Json& args, const std::string& owner, const PathGate& gate);
  Result<Json> next_line(const Json& args, const std::string& owner);
  Result<Json> write(const Json& args, const std::string& owner);
  Result<Json> write_file(const Json& args, const PathGate& gate);

  ResourceTable resources_;
};

}  // namespace kwenlo::services::fs
