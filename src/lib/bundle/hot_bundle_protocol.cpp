#include "lib/bundle/hot_bundle_protocol.hpp"

#include <memory>

#include "lib/bundle/bundle_dirs.hpp"
#include "lib/bundle/hot_bundle_path.hpp"
#include "lib/bundle/media_types.hpp"
#include "platform/fs/fs.hpp"

namespace kwenlo::bundle {
namespace {

shell::SchemeResponse status_only(int status) {
  return shell::SchemeResponse{.status = status, .headers = {}, .body = {}};
}

}  // namespace

shell::SchemeResponse answer_hot_bundle_request(shell::App& app, std::string_view uri) {
  auto active = active_bundle_dir(app);
  if (!active) return status_only(404);  // no place for bundles: nothing is installed
  auto names = bundle_file_names(request_path(uri));
  if (!names) return status_only(403);
  std::filesystem::path file = *active;
  for (std::string_view name : *names) file /= name;
  if (!fs::fs_metadata(file)) return status_only(404);
  // A regular file only: a folder fails here, and a pipe or device would never end.
  auto opened = fs::ReadFile::open(file);
  if (!opened) return status_only(500);
  shell::SchemeResponse response{
      .status = 200,
      .headers = {{"content-type", std::string(mime_type_for_path(file.native()))}},
      .body = {}};
  response.file = std::make_shared<fs::ReadFile>(std::move(*opened));
  return response;
}

void serve_hot_bundle_request(shell::App& app, shell::SchemeRequest request,
                              shell::SchemeResponder responder) {
  // Looking the file up may wait on the disk: not on the thread that runs the window.
  auto held = std::make_shared<shell::SchemeResponder>(std::move(responder));
  app.spawn_async_task([&app, uri = std::move(request.uri), held] {
    held->respond(answer_hot_bundle_request(app, uri));
  });
}

}  // namespace kwenlo::bundle
