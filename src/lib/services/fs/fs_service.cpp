/*
 * Runs the page's file commands by name: each one reads its arguments, sends its path through the
 * caller's gate marked as a read or a write, and calls the platform file functions on the place
 * the gate returns. `open` and `read_text_file_lines` store an open file or a line reader in the
 * resource table under the calling page and answer its id; `write` and `read_text_file_lines_next`
 * later find that resource by id. Argument errors, gate refusals and file errors all come back as
 * the call's failure text unchanged.
 */
#include "lib/services/fs/fs_service.hpp"

#include <fmt/format.h>

#include "platform/shell/service_args.hpp"
#include "platform/fs/file_ops.hpp"
#include "platform/fs/fs.hpp"
#include "platform/text/base64.hpp"

namespace kwenlo::services::fs {
namespace {

namespace pfs = kwenlo::fs;

// One `read_dir` entry as the page sees it: its name and the three kind flags exactly as the
// platform reported them.
Json dir_entry_json(const pfs::DirEntry& entry) {
  return Json{{"name", entry.name},
              {"isDirectory", entry.is_directory},
              {"isFile", entry.is_file},
              {"isSymlink", entry.is_symlink}};
}

// Reads `path` and the optional `options.baseDir`, then hands both to the gate with the access the
// command needs; an argument error stops the call before the gate runs.
Result<pfs::BeneathPath> path_arg(std::string_view command, const Json& args, const PathGate& gate,
                                  Access access) {
  shell::ArgReader in(command, args);
  auto path = in.text("path");
  if (!path) return fail(path.error());
  // The result holds an optional: an absent baseDir reaches the gate as no base folder, so the
  // path is taken as given.
  auto base = in.optional_text("options", "baseDir");
  if (!base) return fail(base.error());
  return gate(*path, *base, access);
}

}  // namespace

Result<Json> FsService::run(std::string_view command, const Json& args, const std::string& owner,
                            const PathGate& gate) {
  if (command == "exists") {
    auto path = path_arg(command, args, gate, Access::Read);
    if (!path) return fail(path.error());
    auto exists = pfs::fs_exists(*path);
    if (!exists) return fail(exists.error());
    return Json(*exists);
  }
  // A write, so the bundle guard applies; `recursive` defaults to false, and `mode` goes on still
  // optional, leaving an absent mode to `fs_mkdir`.
  if (command == "mkdir") {
    auto path = path_arg(command, args, gate, Access::Write);
    if (!path) return fail(path.error());
    shell::ArgReader in(command, args);
    auto recursive = in.optional_bool("options", "recursive");
    if (!recursive) return fail(recursive.error());
    auto mode = in.optional_u32("options", "mode");
    if (!mode) return fail(mode.error());
    auto made = pfs::fs_mkdir(*path, recursive->value_or(false), *mode);
    if (!made) return fail(made.error());
    return Json(nullptr);
  }
  // `open` reads its flags before its path, because the flags decide whether the gate checks a
  // read or a write.
  if (command == "open") return open(args, owner, gate);
  if (command == "read_dir") {
    auto path = path_arg(command, args, gate, Access::Read);
    if (!path) return fail(path.error());
    auto entries = pfs::fs_read_dir(*path);
    if (!entries) return fail(entries.error());
    Json out = Json::array();
    for (const auto& entry : *entries) out.push_back(dir_entry_json(entry));
    return out;
  }
  // Through `run` the whole file answers as base64 text; the plugin's channel form calls
  // `read_file` below directly and sends raw bytes instead.
  if (command == "read_file") {
    auto bytes = read_file(args, gate);
    if (!bytes) return fail(bytes.error());
    return Json(text::base64_encode(*bytes));
  }
  if (command == "read_text_file") {
    auto path = path_arg(command, args, gate, Access::Read);
    if (!path) return fail(path.error());
    auto content = pfs::fs_read_to_string(*path);
    if (!content) return fail(content.error());
    return Json(std::move(*content));
  }
  // These two pairs split one job across calls: the first call opens the resource and answers an
  // id, and the follow-up commands take no gate because they only reach resources the same page
  // already opened.
  if (command == "read_text_file_lines") return read_lines(args, owner, gate);
  if (command == "read_text_file_lines_next") return next_line(args, owner);
  if (command == "write") return write(args, owner);
  if (command == "write_file") return write_file(args, gate);
  return fail(fmt::format("Command {} not found", command));
}

// Shared by `run` and the channel form, so both check the path the same way.
Result<std::vector<std::uint8_t>> FsService::read_file(const Json& args, const PathGate& gate) {
  auto path = path_arg("read_file", args, gate, Access::Read);
  if (!path) return fail(path.error());
  return pfs::fs_read(*path);
}

Result<Json> FsService::open(const Json& args, const std::string& owner, const PathGate& gate) {
  constexpr std::string_view command = "open";
  shell::ArgReader in(command, args);
  // Only checks that `path` is text, so a bad path fails before any flag error; the gate reads it
  // again once the access is known.
  if (auto path = in.text("path"); !path) return fail(path.error());
  pfs::OpenOptions options;
  struct Flag {
    const char* key;
    bool* target;
  };
  // Each option key with the field it sets; an absent flag leaves its field false.
  const Flag flags[] = {{"read", &options.read},         {"write", &options.write},
                        {"append", &options.append},     {"truncate", &options.truncate},
                        {"create", &options.create},     {"createNew", &options.create_new}};
  bool any = false;
  for (const auto& flag : flags) {
    auto value = in.optional_bool("options", flag.key);
    if (!value) return fail(value.error());
    *flag.target = value->value_or(false);
    // Presence counts, not value: `{ read: false }` alone still sets `any`, so the read default
    // below is not applied.
    any = any || value->has_value();
  }
  // No access named at all: open for reading, the least a file can be opened for.
  if (!any) options.read = true;
  auto mode = in.optional_u32("options", "mode");
  if (!mode) return fail(mode.error());
  options.mode = *mode;
  // Any flag that can create or change the file makes the gate check a write, so the bundle guard
  // applies; `{ read: true, create: true }` is a write although `write` is false.
  const bool writes =
      options.write || options.append || options.truncate || options.create || options.create_new;
  auto path = path_arg(command, args, gate, writes ? Access::Write : Access::Read);
  if (!path) return fail(path.error());
  auto file = pfs::fs_open(*path, options);
  if (!file) return fail(file.error());
  // `add` fails once the page already holds kPerOwner (256) resources, and the call then answers
  // that failure instead of an id.
  auto id = resources_.add(owner, std::move(*file));
  if (!id) return fail(id.error());
  return Json(*id);
}

Result<Json> FsService::read_lines(const Json& args, const std::string& owner,
                                   const PathGate& gate) {
  auto path = path_arg("read_text_file_lines", args, gate, Access::Read);
  if (!path) return fail(path.error());
  // Opened read-only whatever the page asks, and wrapped as a line reader, so `write` on this id
  // fails.
  auto file = pfs::fs_open(*path, pfs::OpenOptions{.read = true});
  if (!file) return fail(file.error());
  auto id = resources_.add(owner, pfs::LineReader(std::move(*file)));
  if (!id) return fail(id.error());
  return Json(*id);
}

Result<Json> FsService::next_line(const Json& args, const std::string& owner) {
  shell::ArgReader in("read_text_file_lines_next", args);
  auto id = in.u32("rid");
  if (!id) return fail(id.error());
  auto resource = resources_.get(owner, *id);
  if (!resource) return fail(resource.error());
  // Declared outside the block so that the removal below runs after the resource's own lock is let
  // go.
  Result<std::optional<std::string>> line;
  {
    // Serialises this read with any other call on the same id; the shared pointer from `get` keeps
    // the resource alive even if it is removed meanwhile.
    std::lock_guard guard((*resource)->lock);
    auto* reader = std::get_if<pfs::LineReader>(&(*resource)->held);
    if (reader == nullptr) return fail(fmt::format("resource {} is not a line reader", *id));
    line = reader->next();
  }
  // A reader is done at the end of its file (or on a read error): it closes itself.
  if (!line || !line->has_value()) resources_.remove(owner, *id);
  if (!line) return fail(line.error());
  // End of file answers null: on a two-line file the third call answers null and the id is unknown
  // from then on.
  return line->has_value() ? Json(std::move(**line)) : Json(nullptr);
}

Result<Json> FsService::write(const Json& args, const std::string& owner) {
  shell::ArgReader in("write", args);
  auto id = in.u32("rid");
  if (!id) return fail(id.error());
  auto data = in.bytes("data");
  if (!data) return fail(data.error());
  auto resource = resources_.get(owner, *id);
  if (!resource) return fail(resource.error());
  // Held across the write, so two writes on one id never interleave.
  std::lock_guard guard((*resource)->lock);
  auto* file = std::get_if<pfs::OpenFile>(&(*resource)->held);
  // A line-reader id lands here too, and is refused rather than written.
  if (file == nullptr) return fail(fmt::format("resource {} is not an open file", *id));
  auto written = file->write(*data);
  if (!written) return fail(written.error());
  return Json(*written);
}

Result<Json> FsService::write_file(const Json& args, const PathGate& gate) {
  constexpr std::string_view command = "write_file";
  shell::ArgReader in(command, args);
  auto data = in.bytes("data");
  if (!data) return fail(data.error());
  // Unlike `mkdir`'s `recursive`, an absent `create` means true (see the call below).
  auto create = in.optional_bool("options", "create");
  if (!create) return fail(create.error());
  auto mode = in.optional_u32("options", "mode");
  if (!mode) return fail(mode.error());
  // The path is checked after data and options, so argument errors are reported before path
  // refusals.
  auto path = path_arg(command, args, gate, Access::Write);
  if (!path) return fail(path.error());
  auto written = pfs::fs_write_atomic(*path, *data, create->value_or(true), *mode);
  if (!written) return fail(written.error());
  return Json(nullptr);
}

}  // namespace kwenlo::services::fs
