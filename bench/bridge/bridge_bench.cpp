// Page-to-host round trips through the project's command bridge against a bare GTK3 + WebKitGTK
// peer whose page posts to a script-message handler answered with the engine's reply API. Both
// run the same page workload (workload.cpp); the host times the arrivals of sequential calls,
// the page times calls in flight.
//
//   bridge_bench --shell | --peer     one run; prints one JSON line of figures
//   bridge_bench --summarize FILE     ratios of alternating runs: count, min, median
// run.sh runs both alternately under one Xvfb.
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "../common/bare_page.hpp"
#include "harness_support.hpp"
#include "platform/shell/channel.hpp"
#include "workload.hpp"

namespace kwenlo::bench {
namespace {

using Clock = std::chrono::steady_clock;
using shell::RawBytes;

// Arrival times of the calls of the marked phase, on the host's monotonic clock.
class Recorder {
 public:
  // Entering a phase other than "none" stamps the mark call itself, so the first interval runs
  // from the mark to the first arrival. With 2000 sequential pings, "seq" holds 2001 times and
  // yields 2000 intervals.
  void mark(const std::string& phase) {
    std::lock_guard guard(lock_);
    phase_ = phase;
    if (phase != "none") arrivals_[phase].push_back(Clock::now());
  }
  // Arrivals outside a marked phase are not recorded, such as the 300 warm-up pings and the
  // in-flight lanes. The page awaits each answer before its next call, so one interval spans one
  // full round trip.
  void arrived() {
    std::lock_guard guard(lock_);
    if (phase_ != "none") arrivals_[phase_].push_back(Clock::now());
  }
  // Intervals between consecutive arrivals, in microseconds, sorted.
  std::vector<double> intervals(const std::string& phase) {
    std::lock_guard guard(lock_);
    std::vector<double> out;
    // operator[] inserts an empty list for a phase that was never marked, so that phase yields no
    // intervals and its quantiles come out as 0.
    const auto& times = arrivals_[phase];
    for (std::size_t i = 1; i < times.size(); ++i) {
      out.push_back(std::chrono::duration<double, std::micro>(times[i] - times[i - 1]).count());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::mutex lock_;
  std::string phase_ = "none";
  std::map<std::string, std::vector<Clock::time_point>> arrivals_;
};

// Picks the element at floor(q·n), clamped to the last one. For 2000 intervals, q 0.5 gives index
// 1000 and q 0.99 gives index 1980; for 15 echo intervals the median is index 7. An empty list
// gives 0.
double quantile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * sorted.size()))];
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return quantile(values, 0.5);
}

// The figures of one run as one JSON line.
void print_figures(const std::string& side, Recorder& recorder, const Json& page,
                   const std::vector<double>& copy_ms) {
  const auto seq = recorder.intervals("seq");
  const auto echo = recorder.intervals("echo");
  // The in-flight rates come from the page's report and default to 0 when it sent none, as an
  // error report does. echo_ms turns the microsecond median into milliseconds.
  Json out{{"side", side},
           {"seq_p50_us", quantile(seq, 0.5)},
           {"seq_p99_us", quantile(seq, 0.99)},
           {"inflight8", page.value("inflight8", 0.0)},
           {"inflight64", page.value("inflight64", 0.0)},
           {"echo_ms", quantile(echo, 0.5) / 1000}};
  // The error is passed on so that summarize skips this run.
  if (page.contains("error")) out["error"] = page["error"];
  // Only the shell's page streams through a channel, so only shell lines carry channel_ms and
  // copy_ms. The peer passes an empty copy list.
  if (page.contains("channelMs")) {
    out["channel_ms"] = median(page["channelMs"].get<std::vector<double>>());
    out["copy_ms"] = median(copy_ms);
  }
  std::cout << out.dump() << std::endl;
}

RawBytes pattern(std::size_t size) {
  RawBytes bytes(size);
  // Byte i is i*131 cut to eight bits; byte 2, for example, is 262 mod 256 = 6. Since 131 is odd,
  // every run of 256 bytes holds all byte values.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131);
  return bytes;
}

// The plain copy that moving 50 MB is measured against: a fresh buffer filled from another.
std::vector<double> time_plain_copies(const RawBytes& source) {
  std::vector<double> ms;
  // Makes five copies, as many as the page's channel transfers, each into a newly allocated
  // buffer. Reading the last byte afterwards puts the copy to use.
  for (int i = 0; i < 5; ++i) {
    const auto t0 = Clock::now();
    RawBytes copy(source.begin(), source.end());
    const auto t1 = Clock::now();
    if (copy.back() != source.back()) std::abort();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return ms;
}

// --- The project's bridge -------------------------------------------------------------------

int run_shell(int argc, char** argv) {
  Recorder recorder;
  // Buffers made before the page starts, so that the channel's figure holds only its own work.
  std::mutex ready_lock;
  // Five prepared buffers, one per stream call. A call that finds the list empty sends an empty
  // buffer.
  std::vector<RawBytes> ready;
  const RawBytes source = pattern(kChannelBytes);
  for (int i = 0; i < 5; ++i) ready.push_back(source);
  const std::vector<double> copy_ms = time_plain_copies(source);

  shell::HostBuilder description;
  description.host_set_command_dispatcher([&](shell::App& app, shell::CommandCall& call) {
    auto* args = std::get_if<Json>(&call.args);
    if (call.name == "ping") {
      // The arrival is stamped before the answer goes back, so the next arrival closes one round
      // trip.
      recorder.arrived();
      command_respond(call, nullptr);
    } else if (call.name == "echo") {
      recorder.arrived();
      // The 1 MB string is moved out of the arguments into the answer rather than copied.
      command_respond(call, std::move((*args)["data"]));
    } else if (call.name == "mark") {
      recorder.mark((*args)["phase"].get<std::string>());
      command_respond(call, nullptr);
    } else if (call.name == "stream") {
      auto channel = shell::channel_arg(call, "onData");
      if (!channel) {
        // A missing or unusable onData argument is answered with its error and still counts as
        // handled.
        command_respond(call, fail(channel.error()));
        return true;
      }
      RawBytes bytes;
      {
        std::lock_guard guard(ready_lock);
        if (!ready.empty()) {
          // Moving a prepared 50 MB buffer keeps allocation and filling out of the time the page
          // measures.
          bytes = std::move(ready.back());
          ready.pop_back();
        }
      }
      // The command is answered before the bytes are sent. The page's timer stops on the channel's
      // first message, not on this answer.
      command_respond(call, nullptr);
      (*channel)->send_bytes(std::move(bytes));
    } else if (call.name == "report") {
      print_figures("shell", recorder, *args, copy_ms);
      command_respond(call, nullptr);
      app.exit(0);
    } else {
      return false;
    }
    return true;
  });
  description.host_register_async_scheme(
      "bench", [](shell::App&, shell::SchemeRequest, shell::SchemeResponder responder) {
        // Every request to the bench scheme gets the same page. Its call goes through the
        // project's IPC object, and it streams through a channel.
        const std::string page = workload_page(
            "const call = (cmd, args) => window.__KWENLO_IPC__.invoke(cmd, args);", true);
        responder.respond({.status = 200,
                           .headers = {{"Content-Type", "text/html; charset=utf-8"}},
                           .body = {page.begin(), page.end()}});
      });
  shell::WindowConfig window;
  window.title = "Bridge benchmark";
  window.url = "bench://localhost/index.html";
  return guitest::build_and_run(argc, argv, std::move(description),
                                guitest::make_context({window}, {}), {}, 300);
}

// --- The bare peer ----------------------------------------------------------------------------

struct Peer {
  Recorder recorder;
  // Stays 3 unless a report arrives, so a page that never reports makes run_peer return 3.
  int exit_code = 3;
};

gboolean on_peer_message(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer data) {
  auto& peer = *static_cast<Peer*>(data);
  // The page sends JSON.stringify({ cmd, args }), so the 13-character prefix {"cmd":"ping" or
  // {"cmd":"echo" identifies the hot commands without parsing. The text is owned here and freed
  // with g_free at the end.
  char* text = jsc_value_to_string(value);
  JSCContext* context = jsc_value_get_context(value);
  JSCValue* answer = nullptr;
  // The peer reads the command's name where the page puts it and answers without parsing.
  if (std::strncmp(text, "{\"cmd\":\"ping\"", 13) == 0) {
    peer.recorder.arrived();
    answer = jsc_value_new_string(context, "null");
  } else if (std::strncmp(text, "{\"cmd\":\"echo\"", 13) == 0) {
    peer.recorder.arrived();
    // Echo returns the whole message text unparsed. The page parses it and takes args.data, so the
    // 1 MB travels back inside the JSON it came in.
    answer = jsc_value_new_string(context, text);
  } else {
    Json message = Json::parse(text, nullptr, false);
    const std::string cmd = message.value("cmd", "");
    if (cmd == "mark") peer.recorder.mark(message["args"]["phase"].get<std::string>());
    if (cmd == "report") {
      print_figures("peer", peer.recorder, message["args"], {});
      peer.exit_code = 0;
      gtk_main_quit();
    }
    answer = jsc_value_new_string(context, "null");
  }
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  g_free(text);
  return TRUE;
}

int run_peer(int argc, char** argv) {
  gtk_init(&argc, &argv);
  Peer peer;
  // The page's call posts to the peer handler and parses the text answer. Channel streaming is off
  // on this side.
  webkit_web_context_register_uri_scheme(
      webkit_web_context_get_default(), "bench",
      [](WebKitURISchemeRequest* request, gpointer) {
        const std::string page = workload_page(
            "const call = (cmd, args) => window.webkit.messageHandlers.peer"
            ".postMessage(JSON.stringify({ cmd, args })).then((t) => {\n"
            "  const v = JSON.parse(t); return cmd === 'echo' ? v.args.data : v; });",
            false);
        // g_bytes_new copies the page, so the stream does not depend on the local string. The
        // local stream and bytes references are dropped once the request is finished.
        GBytes* bytes = g_bytes_new(page.data(), page.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page.size()),
                                         "text/html");
        g_object_unref(stream);
        g_bytes_unref(bytes);
      },
      nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Registered in the default script world with reply support, so each postMessage promise
  // resolves with the value on_peer_message returns.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "peer", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::peer", G_CALLBACK(on_peer_message),
                   &peer);
  run_bare_page(content, "bench://localhost/index.html", 300);
  return peer.exit_code;
}

// --- Summary ----------------------------------------------------------------------------------

void print_ratio(const std::string& what, std::vector<double> ratios) {
  // An empty list prints nothing. After sorting, the first element is the minimum.
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  std::cout << fmt::format("{:<44} runs {:>2}  min {:.3f}  median {:.3f}\n", what, ratios.size(),
                           ratios.front(), quantile(ratios, 0.5));
}

int summarize(const char* path) {
  std::ifstream in(path);
  std::vector<Json> shell_runs;
  std::vector<Json> peer_runs;
  for (std::string line; std::getline(in, line);) {
    // Parsing without exceptions gives a non-object for a malformed line. Such a line is skipped,
    // like a run that reported an error.
    Json run = Json::parse(line, nullptr, false);
    if (!run.is_object() || run.contains("error")) {
      std::cout << "skipped: " << line << "\n";
      continue;
    }
    (run["side"] == "shell" ? shell_runs : peer_runs).push_back(run);
  }
  // The i-th shell run is paired with the i-th peer run in file order. Surplus runs of the longer
  // side are left out of these ratios.
  const std::size_t pairs = std::min(shell_runs.size(), peer_runs.size());
  std::map<std::string, std::vector<double>> ratios;
  for (std::size_t i = 0; i < pairs; ++i) {
    const Json& s = shell_runs[i];
    const Json& p = peer_runs[i];
    // Each ratio is oriented so that a value above 1 means the bridge is slower: times are bridge
    // over peer, and rates in calls/s are peer over bridge.
    auto shell_over_peer = [&](const char* key) {
      return s[key].get<double>() / p[key].get<double>();
    };
    auto peer_over_shell = [&](const char* key) {
      return p[key].get<double>() / s[key].get<double>();
    };
    ratios["sequential round trip p50 (bridge/peer)"].push_back(shell_over_peer("seq_p50_us"));
    ratios["sequential round trip p99 (bridge/peer)"].push_back(shell_over_peer("seq_p99_us"));
    ratios["8 in flight, calls/s (peer/bridge)"].push_back(peer_over_shell("inflight8"));
    ratios["64 in flight, calls/s (peer/bridge)"].push_back(peer_over_shell("inflight64"));
    ratios["1 MB echoed, median (bridge/peer)"].push_back(shell_over_peer("echo_ms"));
  }
  // The channel ratio needs no peer, so it uses every shell run, paired or not.
  for (const Json& s : shell_runs) {
    ratios["50 MB through a channel (channel/plain copy)"].push_back(s["channel_ms"].get<double>() /
                                                                     s["copy_ms"].get<double>());
  }
  std::cout << fmt::format("{} alternating pairs; ratio 1.0 = as fast as the peer\n", pairs);
  for (auto& [what, values] : ratios) print_ratio(what, values);
  // These medians cover every valid run of each side, not only the paired ones.
  std::vector<double> seq_shell, seq_peer, echo_shell, echo_peer, channel_ms, copy_ms;
  for (const Json& s : shell_runs) {
    seq_shell.push_back(s["seq_p50_us"]);
    echo_shell.push_back(s["echo_ms"]);
    channel_ms.push_back(s["channel_ms"]);
    copy_ms.push_back(s["copy_ms"]);
  }
  for (const Json& p : peer_runs) {
    seq_peer.push_back(p["seq_p50_us"]);
    echo_peer.push_back(p["echo_ms"]);
  }
  std::cout << fmt::format(
      "medians: round trip bridge {:.0f} us, peer {:.0f} us; 1 MB echo bridge {:.1f} ms, peer "
      "{:.1f} ms; 50 MB channel {:.1f} ms, plain copy {:.1f} ms\n",
      median(seq_shell), median(seq_peer), median(echo_shell), median(echo_peer),
      median(channel_ms), median(copy_ms));
  // Exits 1 when not a single pair could be formed.
  return pairs > 0 ? 0 : 1;
}

}  // namespace
}  // namespace kwenlo::bench

int main(int argc, char** argv) {
  using namespace kwenlo::bench;
  const std::string mode = argc > 1 ? argv[1] : "";
  // Only argv[0] is passed on, so the mode flag never reaches the toolkit's initialization.
  if (mode == "--shell") return run_shell(1, argv);
  if (mode == "--peer") return run_peer(1, argv);
  if (mode == "--summarize" && argc > 2) return summarize(argv[2]);
  std::cerr << "usage: bridge_bench --shell | --peer | --summarize FILE\n";
  return 2;
}
