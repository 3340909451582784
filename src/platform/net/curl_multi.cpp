/*
 * Runs libcurl's multi interface on a GLib main context through one GSource, whose table holds
 * only a dispatch function. curl's socket callback adds, changes or drops that source's unix fds,
 * and its timer callback sets the source's ready time. Dispatch turns ready fds and an expired
 * timer into curl_multi_socket_action calls. After each call into curl, finished transfers are
 * read from curl's message queue and passed to their done callbacks. A depth counter marks calls
 * into curl, so a removal asked for during one is queued until curl has returned.
 */
#include "platform/net/curl_multi.hpp"

#include <new>
#include <utility>

namespace kwenlo::net {
namespace {

// GSource comes first, so the GSource* that GLib allocates with this struct's size can be cast
// back to reach self.
struct MultiSource {
  GSource base;
  CurlMulti* self;
};

// The source's table; GLib takes it as non-const but never writes to it.
const GSourceFuncs kSourceFuncs = {nullptr, nullptr, &CurlMulti::dispatch,
                                   nullptr, nullptr, nullptr};

// Maps GLib's poll result to curl's select bits; for example, G_IO_IN|G_IO_ERR gives
// CURL_CSELECT_IN|CURL_CSELECT_ERR.
int curl_events(GIOCondition condition) {
  int events = 0;
  // A hang-up is read as such by curl: it finds the end of the stream.
  if ((condition & (G_IO_IN | G_IO_HUP)) != 0) events |= CURL_CSELECT_IN;
  if ((condition & G_IO_OUT) != 0) events |= CURL_CSELECT_OUT;
  if ((condition & G_IO_ERR) != 0) events |= CURL_CSELECT_ERR;
  return events;
}

}  // namespace

CurlEasy::CurlEasy() : handle(curl_easy_init()) {
  // After construction, handle is never null.
  if (handle == nullptr) throw std::bad_alloc();
}

CurlEasy::~CurlEasy() {
  curl_easy_cleanup(handle);
  curl_slist_free_all(headers);
}

CurlMulti::CurlMulti(GMainContext* context, CurlLimits limits) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
  if (multi_ == nullptr) throw std::bad_alloc();
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlMulti::on_socket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlMulti::on_timer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, limits.per_host);
  curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, limits.total);
  // One transfer per connection, HTTP/2 included: curl 7.88 holds a whole HTTP/2 connection
  // still while one of its streams is paused for a slow reader, which would stall every other
  // request to that host behind a body the page has not read yet.
  curl_multi_setopt(multi_, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));

  // The block is sized for MultiSource, so the self field after the GSource fits.
  source_ = g_source_new(const_cast<GSourceFuncs*>(&kSourceFuncs), sizeof(MultiSource));
  reinterpret_cast<MultiSource*>(source_)->self = this;
  g_source_set_name(source_, "curl multi");
  g_source_attach(source_, context);
}

CurlMulti::~CurlMulti() {
  // Each handle leaves the multi before its CurlEasy is freed and before curl_multi_cleanup; no
  // done callback runs here.
  for (auto& [id, entry] : transfers_) curl_multi_remove_handle(multi_, entry.easy->handle);
  transfers_.clear();
  curl_multi_cleanup(multi_);
  g_source_destroy(source_);
  g_source_unref(source_);
  curl_global_cleanup();
}

std::uint64_t CurlMulti::add(std::unique_ptr<CurlEasy> easy, Done done) {
  // Ids start at 1, so 0 is never handed out.
  const std::uint64_t id = next_id_++;
  CURL* handle = easy->handle;
  transfers_.emplace(id, Entry{std::move(easy), std::move(done)});
  ids_.emplace(handle, id);
  // The add counts as a call into curl, so a remove reached from inside it is queued.
  ++inside_curl_;
  curl_multi_add_handle(multi_, handle);
  --inside_curl_;
  return id;
}

void CurlMulti::remove(std::uint64_t id) {
  auto found = transfers_.find(id);
  if (found == transfers_.end()) return;
  // With done cleared, a queued removal never reports an end, even if curl finishes the transfer
  // before drop runs.
  found->second.done = nullptr;
  if (inside_curl_ > 0) {
    to_remove_.push_back(id);
    return;
  }
  drop(id);
}

void CurlMulti::resume(std::uint64_t id) {
  auto found = transfers_.find(id);
  if (found == transfers_.end()) return;
  ++inside_curl_;
  curl_easy_pause(found->second.easy->handle, CURLPAUSE_CONT);
  --inside_curl_;
  // Data released by the unpause can end the transfer inside curl_easy_pause, so queued removals
  // and ended transfers are handled afterwards.
  finish_done();
}

void CurlMulti::drop(std::uint64_t id) {
  auto found = transfers_.find(id);
  if (found == transfers_.end()) return;
  ++inside_curl_;
  curl_multi_remove_handle(multi_, found->second.easy->handle);
  --inside_curl_;
  // ids_ is keyed by the handle, so it is erased while the CurlEasy still exists; erasing the
  // entry then frees the CurlEasy.
  ids_.erase(found->second.easy->handle);
  transfers_.erase(found);
}

int CurlMulti::on_socket(CURL*, curl_socket_t socket, int what, void* data, void*) {
  auto* self = static_cast<CurlMulti*>(data);
  auto found = self->sockets_.find(socket);
  if (what == CURL_POLL_REMOVE) {
    if (found != self->sockets_.end()) {
      g_source_remove_unix_fd(self->source_, found->second);
      self->sockets_.erase(found);
    }
    return 0;
  }
  // Errors and hang-ups are always watched; read and write are added as curl asks. A new socket
  // gets a new tag, and a known one has its tag modified.
  int condition = G_IO_ERR | G_IO_HUP;
  if ((what & CURL_POLL_IN) != 0) condition |= G_IO_IN;
  if ((what & CURL_POLL_OUT) != 0) condition |= G_IO_OUT;
  if (found == self->sockets_.end()) {
    self->sockets_.emplace(
        socket, g_source_add_unix_fd(self->source_, socket, static_cast<GIOCondition>(condition)));
  } else {
    g_source_modify_unix_fd(self->source_, found->second, static_cast<GIOCondition>(condition));
  }
  return 0;
}

int CurlMulti::on_timer(CURLM*, long timeout_ms, void* data) {
  auto* self = static_cast<CurlMulti*>(data);
  // A negative timeout disarms the timer; 250 ms becomes now plus 250000 monotonic microseconds.
  g_source_set_ready_time(self->source_,
                          timeout_ms < 0 ? -1 : g_get_monotonic_time() + timeout_ms * 1000);
  return 0;
}

gboolean CurlMulti::dispatch(GSource* source, GSourceFunc, gpointer) {
  CurlMulti* self = reinterpret_cast<MultiSource*>(source)->self;
  // Sockets first, as polled; acting on one may close or open others.
  std::vector<std::pair<curl_socket_t, int>> ready;
  for (const auto& [socket, tag] : self->sockets_) {
    const int events = curl_events(g_source_query_unix_fd(source, tag));
    if (events != 0) ready.emplace_back(socket, events);
  }
  const gint64 due = g_source_get_ready_time(source);
  // The ready time is cleared before acting, so a new timeout that curl sets during the action is
  // kept.
  const bool timer = due >= 0 && g_source_get_time(source) >= due;
  if (timer) g_source_set_ready_time(source, -1);
  for (const auto& [socket, events] : ready) self->act(socket, events);
  if (timer) self->act(CURL_SOCKET_TIMEOUT, 0);
  return G_SOURCE_CONTINUE;
}

void CurlMulti::act(curl_socket_t socket, int events) {
  int running = 0;
  ++inside_curl_;
  curl_multi_socket_action(multi_, socket, events, &running);
  --inside_curl_;
  finish_done();
}

void CurlMulti::finish_done() {
  for (std::uint64_t id : std::exchange(to_remove_, {})) drop(id);
  // Gathered first: removing a handle drops its queued messages.
  std::vector<std::pair<std::uint64_t, CURLcode>> ended;
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    auto id = ids_.find(message->easy_handle);
    if (id != ids_.end()) ended.emplace_back(id->second, message->data.result);
  }
  for (const auto& [id, result] : ended) {
    auto found = transfers_.find(id);
    if (found == transfers_.end()) continue;
    // The entry is taken out of the maps before done runs, so done may add or remove transfers;
    // the CurlEasy is freed when the entry leaves scope.
    Entry entry = std::move(found->second);
    transfers_.erase(found);
    ids_.erase(entry.easy->handle);
    ++inside_curl_;
    curl_multi_remove_handle(multi_, entry.easy->handle);
    --inside_curl_;
    if (entry.done) entry.done(result, *entry.easy);
  }
}

}  // namespace kwenlo::net
