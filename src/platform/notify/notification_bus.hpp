#pragma once
// The desktop's notification server (org.freedesktop.Notifications) on the session bus, spoken
// to with GDBus directly: libnotify would add nothing but a second idea of which notifications
// exist. Each command waits at most one call timeout, however many calls it makes, and a server
// that let one call go unanswered gets no further wait until it answers again. The server is
// followed by its name on the bus: a notification belongs to the server that showed it, so the
// ids of a server that took over the name are never taken for earlier ones. The server's
// signals arrive on a thread of this object's own, whatever loop the rest of the program runs.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.hpp"

namespace kwenlo::notify {

// The texts of a command that found no server, or one that did not answer.
inline constexpr const char* kNoServerText = "no notification server is running on the session bus";
inline constexpr const char* kNoAnswerText = "the notification server did not answer in time";

struct Action {
  std::string key;    // what the server reports back when it is chosen
  std::string label;  // what the user sees
};

// A notification as a server took it: the server's unique name on the bus and its id there.
// Ids are the server's own: a server that starts again numbers from the start.
struct Delivered {
  std::string server;
  std::uint32_t id = 0;
  bool operator==(const Delivered&) const = default;
};

struct Message {
  std::string app_name;
  std::string app_icon;
  // Plain text. A server that advertises "body-markup" reads the body as markup: it gets the
  // body escaped.
  std::string summary;
  std::string body;
  std::vector<Action> actions;
  std::map<std::string, std::string> text_hints;  // "desktop-entry", "image-path", …
  bool suppress_sound = false;
  // The notification this one replaces on screen, if that server still shows it.
  std::optional<Delivered> replaces;
  std::int32_t expire_ms = -1;  // the server's default
};

// Why the server closed a notification, as its protocol numbers it.
enum class CloseReason : std::uint32_t { Expired = 1, Dismissed = 2, Closed = 3, Undefined = 4 };

struct BusEvents {
  std::function<void(const Delivered& notification, const std::string& action_key)> action_invoked;
  std::function<void(const Delivered& notification, CloseReason reason)> closed;
  // The server left the name (it ended, or another took over): what it showed is gone with it.
  std::function<void(const std::string& server)> server_gone;
};

class NotificationBus {
 public:
  // Connects to the session bus. Fails when there is none (no address, nothing listening).
  static Result<std::unique_ptr<NotificationBus>> open(BusEvents events,
                                                       std::chrono::milliseconds call_timeout);
  virtual ~NotificationBus() = default;

  // The server that holds the name now; none when no server runs.
  virtual std::optional<std::string> server() = 0;
  // Whether a server left the name; unique names are never used again.
  virtual bool gone(const std::string& server) = 0;
  // The server that holds the name, started by the bus when none runs and one can be started.
  virtual Result<std::string> find_server() = 0;
  virtual Result<Delivered> notify(const Message& message) = 0;
  // Closes a notification on the server that showed it.
  virtual Result<void> close(const Delivered& notification) = 0;
};

// The text with the characters that markup gives a meaning (&, <, >) written as entities.
std::string escape_markup(std::string_view text);

}  // namespace kwenlo::notify
