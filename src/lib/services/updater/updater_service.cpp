/*
 * Handles the page's updater calls. A check walks the configured endpoints one by one until one of
 * them answers, then records the offer under a fresh id. A download of that id streams the package
 * into a temporary file and verifies its minisign signature before marking it verified. The shared
 * state is updates_ and next_id_, guarded by lock_, and every asynchronous callback holds only a
 * weak pointer to the service and stops quietly once the service is gone. A download needs an id
 * that a check gave to the same page, and install needs that download to have verified.
 */
#include "lib/services/updater/updater_service.hpp"

#include <fmt/format.h>

#include "lib/services/updater/update_answer.hpp"
#include "platform/crypto/minisign.hpp"
#include "platform/shell/config.hpp"

namespace kwenlo::services {
namespace {

// Reads a whole (small) body, then calls back.
void read_all(std::shared_ptr<net::HttpTransfer> transfer, std::shared_ptr<net::Bytes> into,
              std::function<void(Result<void>)> done) {
  // The collected answer is capped at 1,048,576 bytes: with 1,040,000 bytes held, a 65,536-byte
  // chunk would make 1,105,536, so the transfer is cancelled and the read fails.
  constexpr std::size_t kMaxAnswer = 1 << 20;
  // Reads up to 64 KiB at a time and calls itself again from the callback after each stored chunk;
  // an empty chunk marks the end of the body and reports success.
  transfer->read(64 * 1024, [transfer, into, done = std::move(done)](Result<net::Bytes> chunk) {
    if (!chunk) return done(fail(chunk.error()));
    if (chunk->empty()) return done({});
    if (into->size() + chunk->size() > kMaxAnswer) {
      transfer->cancel();
      return done(fail("the update answer is larger than 1 MiB"));
    }
    into->insert(into->end(), chunk->begin(), chunk->end());
    read_all(transfer, into, done);
  });
}

// Used both for ids never issued and for ids of another page, so a page cannot tell the two apart.
std::string unknown_update(std::uint64_t id) {
  return fmt::format("unknown update id {}", id);
}

// The updater's traffic stays on HTTPS, redirects included.
Result<void> https_only(const std::string& url) {
  // Only the scheme prefix is tested, case-sensitively; the same function is also handed to each
  // transfer, which the class comment ties to redirects.
  if (url.starts_with("https://")) return {};
  return fail(fmt::format("the updater uses HTTPS only: {}", url));
}

std::string origin_of(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return {};
  std::string origin = fmt::format("{}://{}:{}", gtk::text_of(g_uri_get_scheme(uri)),
                                   gtk::text_of(g_uri_get_host(uri)), g_uri_get_port(uri));
  g_uri_unref(uri);
  return origin;
}

}  // namespace

// Missing keys fall back to defaults: no endpoints gives an empty list, which check then refuses,
// and no pubkey gives an empty text, which is only parsed as a key when a download finishes. Any
// wrongly typed value fails the whole configuration.
Result<UpdaterSettings> updater_settings(const Json& config, UpdateTarget target) {
  UpdaterSettings settings;
  settings.target = std::move(target);
  if (!config.is_object()) return fail("the updater has no configuration");
  const Json endpoints = config.value("endpoints", Json::array());
  if (!endpoints.is_array()) return fail("the updater's endpoints are not a list");
  for (const Json& e : endpoints) {
    if (!e.is_string()) return fail("an updater endpoint is not a text");
    settings.endpoints.push_back(e.get<std::string>());
  }
  const Json pubkey = config.value("pubkey", Json(""));
  if (!pubkey.is_string()) return fail("the updater's public key is not a text");
  settings.pubkey = pubkey.get<std::string>();
  return settings;
}

// The first invalid argument is answered, headers before timeout; the resolver moves into a shared
// pointer because several endpoint attempts and their callbacks may need to answer it.
void UpdaterService::check(PageCall call) {
  auto headers = headers_arg(call, "headers");
  auto timeout = optional_u32_arg(call, "timeout");
  if (!headers || !timeout) {
    call.resolver.respond(fail(!headers ? headers.error() : timeout.error()));
    return;
  }
  // Without this test the walk would fail at once with an empty last error, so this case gets its
  // own text.
  if (settings_.endpoints.empty()) {
    call.resolver.respond(fail("the updater has no endpoint configured"));
    return;
  }
  auto resolver = std::make_shared<shell::Resolver>(std::move(call.resolver));
  check_endpoint(0, std::move(*headers), *timeout, call.page, resolver, "");
}

// Asks the endpoints in order; the first that answers decides, a failing one passes to the next.
void UpdaterService::check_endpoint(std::size_t index, net::HeaderList headers,
                                    std::optional<std::uint32_t> timeout, std::string page,
                                    std::shared_ptr<shell::Resolver> resolver,
                                    std::string last_error) {
  // Past the last endpoint, the error of the last endpoint tried is reported. For example, a
  // plain-http endpoint followed by one answering 500 ends with the server's 500 text.
  if (index >= settings_.endpoints.size()) {
    resolver->respond(fail(fmt::format("could not check for an update: {}", last_error)));
    return;
  }
  net::HttpRequest request;
  request.url = fill_endpoint(settings_.endpoints[index], settings_.target);
  // An endpoint that is not HTTPS once its placeholders are filled is skipped like a failing one,
  // and its error is carried forward.
  if (auto secure = https_only(request.url); !secure) {
    check_endpoint(index + 1, std::move(headers), timeout, std::move(page), std::move(resolver),
                   secure.error());
    return;
  }
  // The headers are copied, not moved, because the same list must reach the next endpoint if this
  // one fails.
  request.headers = headers;
  request.headers.emplace_back("Accept", "application/json");
  request.headers_to_first_origin_only = true;
  request.timeout_ms = timeout;
  // Taken before the request is moved away; answer_check compares the package URL's origin against
  // it.
  const std::string endpoint_origin = origin_of(request.url);
  auto transfer = net::HttpTransfer::start(loop_, std::move(request), https_only);
  auto weak = weak_from_this();
  // The callback copies the index, headers, page and resolver so that it can start the next
  // attempt after this call has returned.
  transfer->head([=](Result<net::HttpHead> head) {
    auto self = weak.lock();
    if (!self) return;
    // Cancels this transfer before moving on, so it does not go on reading.
    auto next = [&](std::string error) {
      transfer->cancel();
      self->check_endpoint(index + 1, headers, timeout, page, resolver, std::move(error));
    };
    if (!head) return next(head.error());
    // A 204 means there is no update: the page gets null and the remaining endpoints are not
    // asked.
    if (head->status == 204) {
      transfer->cancel();
      resolver->respond(Json(nullptr));
      return;
    }
    // Any status other than 200 and 204 passes to the next endpoint, with the status in the error.
    if (head->status != 200) {
      return next(fmt::format("the update server answered {} {}", head->status, head->status_text));
    }
    auto body = std::make_shared<net::Bytes>();
    read_all(transfer, body, [=](Result<void> read) {
      auto self = weak.lock();
      if (!self) return;
      // A body that fails to read or exceeds 1 MiB also passes to the next endpoint.
      if (!read) {
        self->check_endpoint(index + 1, headers, timeout, page, resolver, read.error());
        return;
      }
      // Once a body is read the walk ends here: even an answer that does not parse fails the check
      // without trying further endpoints.
      self->answer_check(page, *body, endpoint_origin, resolver);
    });
  });
}

void UpdaterService::answer_check(const std::string& page, const net::Bytes& body,
                                  const std::string& endpoint_origin,
                                  const std::shared_ptr<shell::Resolver>& resolver) {
  auto offer = read_update_answer(body, settings_.target.current_version);
  // An unreadable answer fails the check, while an answer with no newer version answers null.
  if (!offer || !*offer) {
    resolver->respond(offer ? Result<Json>(Json(nullptr)) : Result<Json>(fail(offer.error())));
    return;
  }
  UpdateOffer& o = **offer;
  std::uint64_t id = 0;
  {
    // Ids come from next_id_, starting at 1 and rising, so each offer gets a new id even when the
    // same version is offered twice.
    std::lock_guard guard(lock_);
    id = next_id_++;
    // The last field is true only when the package has the same scheme, host and port as the
    // endpoint; start_download sends the page's headers only then.
    updates_.emplace(
        id, Update{page, o.version, o.url, o.signature, origin_of(o.url) == endpoint_origin});
  }
  // The page gets the id but not the package URL or signature, which stay in updates_.
  resolver->respond(Json{{"id", id},
                         {"currentVersion", settings_.target.current_version},
                         {"version", o.version},
                         {"notes", std::move(o.notes)},
                         {"date", std::move(o.date)}});
}

void UpdaterService::download(PageCall call, std::shared_ptr<PageStream> progress) {
  start_download(std::move(call), std::move(progress), false);
}

void UpdaterService::download_and_install(PageCall call, std::shared_ptr<PageStream> progress) {
  start_download(std::move(call), std::move(progress), true);
}

// Arguments are checked in the order id, headers, timeout, and the first failure is answered.
void UpdaterService::start_download(PageCall call, std::shared_ptr<PageStream> progress,
                                    bool then_install) {
  auto id = id_arg(call, "id");
  auto headers = headers_arg(call, "headers");
  auto timeout = optional_u32_arg(call, "timeout");
  if (!id || !headers || !timeout) {
    call.resolver.respond(fail(!id ? id.error() : !headers ? headers.error() : timeout.error()));
    return;
  }
  net::HttpRequest request;
  request.headers = std::move(*headers);
  request.headers_to_first_origin_only = true;
  request.timeout_ms = *timeout;
  std::shared_ptr<net::HttpTransfer> transfer;
  {
    std::lock_guard guard(lock_);
    auto found = updates_.find(*id);
    // An id issued to another page is answered as unknown, just like an id that was never issued.
    if (found == updates_.end() || found->second.page != call.page) {
      call.resolver.respond(fail(unknown_update(*id)));
      return;
    }
    // Only one download of an update runs at a time; the flag is cleared on each ending path.
    if (found->second.downloading) {
      call.resolver.respond(fail("the update is already being downloaded"));
      return;
    }
    found->second.downloading = true;
    // A new download discards an earlier verified package, so install refuses until this one
    // verifies as well.
    found->second.verified.reset();
    request.url = found->second.url;
    // The page's headers are meant for the update server, not for a package host elsewhere.
    if (!found->second.endpoint_origin) request.headers.clear();
    // The transfer is started and stored while the lock is held, so a page_gone that runs
    // afterwards finds it and cancels it.
    transfer = net::HttpTransfer::start(loop_, std::move(request), https_only);
    found->second.transfer = transfer;
  }
  auto resolver = std::make_shared<shell::Resolver>(std::move(call.resolver));
  auto weak = weak_from_this();
  const std::uint64_t update = *id;
  transfer->head([=](Result<net::HttpHead> head) {
    auto self = weak.lock();
    if (!self) return;
    // Clears the downloading flag if the entry still exists, then cancels the transfer, closes the
    // progress stream and fails the call.
    auto give_up = [&](std::string error) {
      {
        std::lock_guard guard(self->lock_);
        auto found = self->updates_.find(update);
        if (found != self->updates_.end()) found->second.downloading = false;
      }
      transfer->cancel();
      progress->close();
      resolver->respond(fail(std::move(error)));
    };
    if (!head) return give_up(fmt::format("could not download the update: {}", head.error()));
    // Any 2xx status is accepted here, unlike the check, which requires exactly 200.
    if (head->status < 200 || head->status > 299) {
      return give_up(fmt::format("could not download the update: the server answered {} {}",
                                 head->status, head->status_text));
    }
    // A declared length over 1,073,741,824 bytes is refused before any body is read; when no
    // length is declared, the size is checked chunk by chunk in read_package.
    if (head->content_length &&
        static_cast<std::uint64_t>(*head->content_length) > kMaxPackageBytes) {
      return give_up("the update package is larger than 1 GiB");
    }
    // The page hears Started before any Progress event, with contentLength null when the server
    // declared none.
    progress->send(Json{
        {"event", "Started"},
        {"data",
         {{"contentLength", head->content_length ? Json(*head->content_length) : Json(nullptr)}}}});
    auto package = PackageFile::create();
    if (!package) return give_up(package.error());
    self->read_package(update, transfer, progress, *package, resolver, then_install);
  });
}

void UpdaterService::read_package(std::uint64_t id, std::shared_ptr<net::HttpTransfer> transfer,
                                  std::shared_ptr<PageStream> progress,
                                  std::shared_ptr<PackageFile> package,
                                  std::shared_ptr<shell::Resolver> resolver, bool then_install) {
  auto weak = weak_from_this();
  // Reads 256 KiB at a time and calls itself again after each stored chunk, so chunks are appended
  // in order.
  transfer->read(256 * 1024, [=](Result<net::Bytes> chunk) {
    auto self = weak.lock();
    if (!self) return;
    // Every ending goes through finish. It clears the entry's downloading flag and transfer, or
    // turns the outcome into a failure if page_gone erased the entry meanwhile.
    auto finish = [&](Result<void> outcome) {
      std::string signature;
      {
        std::lock_guard guard(self->lock_);
        auto found = self->updates_.find(id);
        if (found == self->updates_.end()) {
          outcome = fail("the update was dropped");
        } else {
          found->second.downloading = false;
          found->second.transfer.reset();
          signature = found->second.signature;
        }
      }
      // The signature is checked over all stored bytes with the configured key, outside lock_.
      // Only then is the package stored in verified, after looking the entry up again, since it
      // may have been erased during the check.
      if (outcome) {
        // Nothing is done with the package before its signature has verified.
        auto key = crypto::minisign_public_key(self->settings_.pubkey);
        if (!key) {
          outcome = fail(key.error());
        } else if (auto verified = package->with_bytes([&](std::span<const std::uint8_t> bytes) {
                     return crypto::minisign_verify(*key, signature, bytes);
                   });
                   !verified) {
          outcome = fail(verified.error());
        } else {
          std::lock_guard guard(self->lock_);
          auto found = self->updates_.find(id);
          if (found != self->updates_.end()) found->second.verified = package;
        }
      }
      // Finished is sent only on success, while the stream is closed on every path.
      if (outcome) progress->send(Json{{"event", "Finished"}});
      progress->close();
      if (!outcome) {
        resolver->respond(fail(outcome.error()));
      } else if (then_install) {
        resolver->respond(fail(std::string(kInstallUnsupported)));
      } else {
        resolver->respond(Json(nullptr));
      }
    };
    if (!chunk)
      return finish(fail(fmt::format("could not download the update: {}", chunk.error())));
    // An empty chunk is the end of the body, so the download goes on to verification.
    if (chunk->empty()) return finish({});
    // Example: 1,073,610,752 bytes stored plus a 262,144-byte chunk makes 1,073,872,896, which is
    // over the 1 GiB limit, so the transfer is cancelled and the download fails.
    if (package->size() + chunk->size() > kMaxPackageBytes) {
      transfer->cancel();
      return finish(fail("the update package is larger than 1 GiB"));
    }
    if (auto stored = package->append(*chunk); !stored) {
      transfer->cancel();
      return finish(fail(stored.error()));
    }
    // Each Progress event carries the size of that chunk, not the running total.
    progress->send(Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk->size()}}}});
    self->read_package(id, transfer, progress, package, resolver, then_install);
  });
}

// Answers unknown, not yet verified, or kInstallUnsupported; no outcome starts an installer.
void UpdaterService::install(PageCall call) {
  auto id = id_arg(call, "id");
  if (!id) {
    call.resolver.respond(fail(id.error()));
    return;
  }
  std::lock_guard guard(lock_);
  auto found = updates_.find(*id);
  if (found == updates_.end() || found->second.page != call.page) {
    call.resolver.respond(fail(unknown_update(*id)));
  } else if (!found->second.verified) {
    call.resolver.respond(fail("the update has not been downloaded and verified"));
  } else {
    call.resolver.respond(fail(std::string(kInstallUnsupported)));
  }
}

void UpdaterService::page_gone(const std::string& page) {
  std::vector<std::shared_ptr<net::HttpTransfer>> dropped;
  {
    std::lock_guard guard(lock_);
    for (auto it = updates_.begin(); it != updates_.end();) {
      if (it->second.page == page) {
        if (it->second.transfer) dropped.push_back(std::move(it->second.transfer));
        it = updates_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The transfers are cancelled after lock_ is released. A download whose read callback still runs
  // then finds its entry gone and ends with "the update was dropped".
  for (auto& transfer : dropped) transfer->cancel();
}

}  // namespace kwenlo::services
