#pragma once
// The desktop's notification server (org.freedesktop.Notifications) on the session bus, spoken
// to with GDBus directly: libnotify would add nothing but a second idea of which notifications
// exist. Every call has a bounded timeout, so a server that hangs cannot stall a caller for
// long. The server's signals (an action chosen, a notification closed) arrive on a thread of
// this object's own, whatever loop the rest of the program runs.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/result.hpp"

namespace kwenlo::notify {

struct Action {
  std::string key;    // what the server reports back when it is chosen
  std::string label;  // what the user sees
};

struct Message {
  std::string app_name;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::vector<Action> actions;
  std::map<std::string, std::string> text_hints;  // "desktop-entry", "image-path", …
  bool suppress_sound = false;
  std::uint32_t replaces_id = 0;
  std::int32_t expire_ms = -1;  // the server's default
};

// Why the server closed a notification, as its protocol numbers it.
enum class CloseReason : std::uint32_t { Expired = 1, Dismissed = 2, Closed = 3, Undefined = 4 };

struct BusEvents {
  std::function<void(std::uint32_t id, const std::string& action_key)> action_invoked;
  std::function<void(std::uint32_t id, CloseReason reason)> closed;
};

struct ServerInfo {
  std::string name;
  std::string vendor;
  std::string version;
  std::string spec_version;
};

class NotificationBus {
 public:
  // Connects to the session bus. Fails when there is none (no address, nothing listening).
  static Result<std::unique_ptr<NotificationBus>> open(BusEvents events);
  virtual ~NotificationBus() = default;

  // Fails when no notification server answers (none running and none to start).
  virtual Result<ServerInfo> server_information() = 0;
  virtual Result<std::vector<std::string>> capabilities() = 0;
  // The server's id of the notification.
  virtual Result<std::uint32_t> notify(const Message& message) = 0;
  virtual Result<void> close(std::uint32_t id) = 0;
};

}  // namespace kwenlo::notify
