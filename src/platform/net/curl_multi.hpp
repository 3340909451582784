#pragma once
// libcurl's multi interface driven by a GLib main context: one GSource watches every socket
// curl asks for and wakes for curl's timer, so that all transfers run on the network thread
// without a thread of their own. Transfers are known by an id; each one's handle, with what
// curl reads from while it runs (header list, body, error buffer), belongs to the multi from
// `add` until it is removed or done. GLib has no such glue and libcurl leaves the event loop to
// its user, hence this file. Network thread only.
#include <curl/curl.h>
#include <glib.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kwenlo::net {

// One transfer's handle and what it points into. Freed only once curl has let go of it.
struct CurlEasy {
  CurlEasy();
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;
  virtual ~CurlEasy();

  CURL* handle = nullptr;
  curl_slist* headers = nullptr;
  std::shared_ptr<const std::vector<std::uint8_t>> body;
  std::array<char, CURL_ERROR_SIZE> error{};
};

struct CurlLimits {
  long per_host = 6;
  long total = 256;
};

class CurlMulti {
 public:
  // The GSource's dispatch function (for its table only).
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer);
  // Called once when a transfer ends by itself, with curl's result and the transfer's handle
  // (freed right after), outside curl's callbacks.
  using Done = std::function<void(CURLcode, CurlEasy&)>;

  CurlMulti(GMainContext* context, CurlLimits limits);
  CurlMulti(const CurlMulti&) = delete;
  CurlMulti& operator=(const CurlMulti&) = delete;
  ~CurlMulti();

  // Starts the transfer; the id stays valid until `done` or `remove`.
  std::uint64_t add(std::unique_ptr<CurlEasy> easy, Done done);
  // Stops the transfer and frees its handle; `done` is not called. Allowed inside curl's
  // callbacks (the removal then waits until curl has returned). Unknown ids are ignored.
  void remove(std::uint64_t id);
  // Lets a transfer that paused itself (its write callback answered CURL_WRITEFUNC_PAUSE) go
  // on; what curl held back may arrive at once, inside this call.
  void resume(std::uint64_t id);

 private:
  struct Entry {
    std::unique_ptr<CurlEasy> easy;
    Done done;
  };
  static int on_socket(CURL* easy, curl_socket_t socket, int what, void* self, void* tag);
  static int on_timer(CURLM* multi, long timeout_ms, void* self);
  void act(curl_socket_t socket, int events);
  void finish_done();
  void drop(std::uint64_t id);

  CURLM* multi_ = nullptr;
  GSource* source_ = nullptr;
  std::map<curl_socket_t, gpointer> sockets_;  // the source's tag of each watched socket
  std::map<std::uint64_t, Entry> transfers_;
  std::map<CURL*, std::uint64_t> ids_;
  std::uint64_t next_id_ = 1;
  int inside_curl_ = 0;                   // depth of calls into curl now running
  std::vector<std::uint64_t> to_remove_;  // asked for while inside curl
};

}  // namespace kwenlo::net
