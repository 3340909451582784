#pragma once
// The application updater for the page. `check` asks the configured endpoints in turn for an
// update answer (no update on 204 or when the offered version is not newer); `download`
// streams the package with progress events to the page and verifies its minisign signature
// with the configured key before anything is done with it; `install` and
// `download_and_install` cannot start an installer on Linux and say so after verification.
// Both the check and the download go over HTTPS only, redirects included; the page's headers
// go only to the configured endpoint's origin; the package streams to a temporary file.
//
// The update answer is a JSON object of our own: {"version", "notes", "date", "url",
// "signature"}, the signature being the base64 text of the package's minisign signature file.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/services/net_common/page_args.hpp"
#include "lib/services/updater/package_file.hpp"
#include "lib/services/updater/update_endpoint.hpp"
#include "platform/net/http_client.hpp"

namespace kwenlo::services {

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of the minisign public-key file
  UpdateTarget target;
};

// The updater's settings from its configuration entry ({endpoints, pubkey, …}).
Result<UpdaterSettings> updater_settings(const Json& config, UpdateTarget target);

inline constexpr std::string_view kInstallUnsupported =
    "the update was downloaded and its signature verified, but installing it is not supported "
    "on Linux: install the package with the system's package manager";

class UpdaterService : public std::enable_shared_from_this<UpdaterService> {
 public:
  UpdaterService(net::NetLoop& loop, UpdaterSettings settings)
      : loop_(loop), settings_(std::move(settings)) {}

  void check(PageCall call);
  void download(PageCall call, std::shared_ptr<PageStream> progress);
  void install(PageCall call);
  void download_and_install(PageCall call, std::shared_ptr<PageStream> progress);
  void page_gone(const std::string& page);

  // Largest package accepted.
  static constexpr std::uint64_t kMaxPackageBytes = 1ull << 30;

 private:
  struct Update {
    std::string page;
    std::string version;
    std::string url;
    std::string signature;
    bool endpoint_origin = false;  // the package lies on the update server's own origin
    bool downloading = false;
    std::shared_ptr<PackageFile> verified;  // the package, once its signature has verified
    std::shared_ptr<net::HttpTransfer> transfer;
  };
  void check_endpoint(std::size_t index, net::HeaderList headers,
                      std::optional<std::uint32_t> timeout, std::string page,
                      std::shared_ptr<shell::Resolver> resolver, std::string last_error);
  void answer_check(const std::string& page, const net::Bytes& body,
                    const std::string& endpoint_origin,
                    const std::shared_ptr<shell::Resolver>& resolver);
  void start_download(PageCall call, std::shared_ptr<PageStream> progress, bool then_install);
  void read_package(std::uint64_t id, std::shared_ptr<net::HttpTransfer> transfer,
                    std::shared_ptr<PageStream> progress, std::shared_ptr<PackageFile> package,
                    std::shared_ptr<shell::Resolver> resolver, bool then_install);

  net::NetLoop& loop_;
  UpdaterSettings settings_;
  std::mutex lock_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Update> updates_;
};

}  // namespace kwenlo::services
