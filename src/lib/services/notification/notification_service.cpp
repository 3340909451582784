/*
 * Implements the notification commands on top of a notification bus that is opened on first use.
 * `run` dispatches by command name, `show` builds a bus message from a page's options, and `close`
 * withdraws one. Shown notifications are kept in `active_` under their page-visible id, together
 * with the bus's `Delivered` handle, so action, close and server-gone events can be matched back
 * and forwarded to the registered listeners. `lock_` guards the bus, ids, action types, active
 * entries and listeners, while `channels_lock_` orders the reads and rewrites of the channels file
 * in the channel commands.
 */
#include "lib/services/notification/notification_service.hpp"

#include <fmt/format.h>

#include <limits>

#include "platform/fs/atomic_write.hpp"
#include "platform/fs/fs.hpp"
#include "platform/shell/command_args.hpp"

namespace kwenlo::services::notification {
namespace {

using shell::NullWording;

// A command's argument error, in the command bridge's words.
struct Args {
  // Held by reference: an `Args` must not outlive the command text or the arguments it was built
  // from.
  const std::string& command;
  const Json& args;

  std::unexpected<std::string> error(std::string_view key, std::string_view detail) const {
    return fail(shell::invalid_args_text(key, command, detail));
  }
  // Never fails. It gives null when the arguments are not an object or lack the key, and the
  // `Result` type lets `required` chain on it.
  Result<const Json*> find(std::string_view key) const {
    if (!args.is_object()) return nullptr;
    auto found = args.find(key);
    return found == args.end() ? nullptr : &*found;
  }
  Result<const Json*> required(std::string_view key, Json::value_t type,
                               std::string_view expected) const {
    auto found = find(key);
    // Dereferencing the `Result` is sound because `find` always holds a value.
    if (*found == nullptr) return error(key, shell::missing_key_detail(command, key));
    // The type must match exactly; for example, an array where a map is wanted is an invalid-type
    // error.
    if ((*found)->type() != type) {
      return error(key, shell::invalid_type_detail(**found, expected, NullWording::Null));
    }
    return found;
  }
};

// A field of an object argument: absent, or of the expected kind.
Result<std::optional<std::string>> optional_text_field(const Args& a, std::string_view key,
                                                       const Json& object, const char* field) {
  // Callers have already checked that `object` is a JSON object.
  auto found = object.find(field);
  // A null field counts as absent.
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) {
    return a.error(key,
                   fmt::format("field `{}`: {}", field,
                               shell::invalid_type_detail(*found, "a string", NullWording::Null)));
  }
  return found->get<std::string>();
}

// Unsigned values above the int64 maximum and floats give nullopt. Example: 2^63 is rejected,
// while 2^63 - 1 passes.
std::optional<std::int64_t> integer_of(const Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() <=
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  return std::nullopt;
}

}  // namespace

std::shared_ptr<NotificationService> NotificationService::create(Options options) {
  // Callers get the service only through a shared pointer, which `weak_from_this` in `bus()`
  // needs.
  return std::make_shared<NotificationService>(Made{}, std::move(options));
}

Result<notify::NotificationBus*> NotificationService::bus() {
  // The lock is held across `open`, so concurrent first calls open only one bus. A failed open is
  // not kept, so the next call tries again.
  std::lock_guard guard(lock_);
  if (bus_) return bus_.get();
  // The events hold the service weakly: the bus's thread must not keep it alive.
  std::weak_ptr<NotificationService> weak = weak_from_this();
  notify::BusEvents events;
  events.action_invoked = [weak](const notify::Delivered& delivered, const std::string& key) {
    if (auto self = weak.lock()) self->on_action(delivered, key);
  };
  events.closed = [weak](const notify::Delivered& delivered, notify::CloseReason reason) {
    if (auto self = weak.lock()) self->on_closed(delivered, reason);
  };
  events.server_gone = [weak](const std::string& server) {
    if (auto self = weak.lock()) self->on_server_gone(server);
  };
  auto opened = notify::NotificationBus::open(std::move(events), options_.call_timeout);
  if (!opened) return fail(opened.error());
  bus_ = std::move(*opened);
  return bus_.get();
}

// A bus that cannot be opened counts the same as no server.
bool NotificationService::server_present() {
  auto connected = bus();
  return connected && (*connected)->find_server().has_value();
}

Result<Json> NotificationService::run(const std::string& command, const Json& args) {
  const Args a{command, args};
  // The permission commands answer from whether a server is found now; nothing is stored or asked
  // of the user.
  if (command == "is_permission_granted") return Json(server_present());
  if (command == "request_permission" || command == "permission_state" ||
      command == "check_permissions") {
    return Json(server_present() ? "granted" : "denied");
  }
  if (command == "notify" || command == "show") {
    auto options = a.required("options", Json::value_t::object, "a map");
    if (!options) return fail(options.error());
    return show(**options, command, "options");
  }
  if (command == "batch") {
    auto list = a.required("notifications", Json::value_t::array, "a sequence");
    if (!list) return fail(list.error());
    // Every item is checked before any is shown, so one malformed item shows nothing. A `show`
    // failure later still returns its error after the earlier items are already on screen.
    for (const auto& item : **list) {
      if (!item.is_object()) {
        return a.error("notifications",
                       shell::invalid_type_detail(item, "a map", NullWording::Null));
      }
    }
    Json ids = Json::array();
    for (const auto& item : **list) {
      auto shown = show(item, command, "notifications");
      if (!shown) return fail(shown.error());
      ids.push_back(*shown);
    }
    return ids;
  }
  if (command == "cancel" || command == "remove_active") {
    // The ids are parsed before the bus is touched, and a parse error gets the `notifications`
    // argument wording.
    auto ids = ids_of(args, "notifications");
    if (!ids) return a.error("notifications", ids.error());
    auto connected = bus();
    if (!connected) return fail(connected.error());
    // Nothing of ours is on screen without a server: its notifications went with it.
    if (!(*connected)->server()) return fail(notify::kNoServerText);
    // Stops at the first failing close. Ids not in `active_` succeed as no-ops.
    for (auto id : *ids) {
      if (auto closed = close(id); !closed) return fail(closed.error());
    }
    return Json(nullptr);
  }
  if (command == "get_active") {
    std::lock_guard guard(lock_);
    Json list = Json::array();
    for (const auto& [id, shown] : active_) list.push_back(shown.notification);
    return list;
  }
  // Nothing is ever scheduled, so the pending list is always empty.
  if (command == "get_pending") return Json::array();
  if (command == "register_action_types") return register_action_types(args);
  if (command == "create_channel") return create_channel(args);
  if (command == "delete_channel") return delete_channel(args);
  if (command == "list_channels") return list_channels();
  return fail(fmt::format("Command {} not found", command));
}

Result<Json> NotificationService::show(const Json& options, const std::string& command,
                                       const std::string& key) {
  const Args a{command, options};
  auto title = optional_text_field(a, key, options, "title");
  if (!title) return fail(title.error());
  // The title is required; a null title counts as missing.
  if (!*title) return a.error(key, shell::missing_field_detail("title"));
  auto body = optional_text_field(a, key, options, "body");
  if (!body) return fail(body.error());
  auto icon = optional_text_field(a, key, options, "icon");
  if (!icon) return fail(icon.error());
  auto action_type = optional_text_field(a, key, options, "actionTypeId");
  if (!action_type) return fail(action_type.error());
  auto channel = optional_text_field(a, key, options, "channelId");
  if (!channel) return fail(channel.error());
  std::optional<std::int64_t> wanted_id;
  // A null `id` counts as absent, and the next counter value is used instead.
  if (auto id = options.find("id"); id != options.end() && !id->is_null()) {
    wanted_id = integer_of(*id);
    if (!wanted_id) {
      return a.error(key, fmt::format("field `id`: {}",
                                      shell::invalid_type_detail(*id, "i64", NullWording::Null)));
    }
  }
  bool silent = false;
  // A `silent` that is not a boolean is ignored and the sound stays on.
  if (auto s = options.find("silent"); s != options.end() && s->is_boolean())
    silent = s->get<bool>();

  notify::Message message;
  message.app_name = options_.app_name;
  // Without an icon of its own, the notification uses the application's icon.
  message.app_icon = icon->value_or(options_.app_icon);
  message.summary = **title;
  message.body = body->value_or("");
  message.text_hints["desktop-entry"] = options_.desktop_entry;
  message.suppress_sound = silent;
  // A click on the notification itself comes back as the action "default".
  message.actions.push_back({"default", ""});
  {
    std::lock_guard guard(lock_);
    // An unknown action type fails before anything is sent. A known type's actions follow
    // "default".
    if (*action_type) {
      auto found = action_types_.find(**action_type);
      if (found == action_types_.end()) {
        return fail(fmt::format("action type {} is not registered", **action_type));
      }
      message.actions.insert(message.actions.end(), found->second.begin(), found->second.end());
    }
  }
  if (*channel) {
    // The channel is read from the file at each show. Only a `sound` key that is present and null
    // silences it; a missing key does not.
    auto channels = load_channels();
    auto found = channels.find(**channel);
    if (found == channels.end()) return fail(fmt::format("channel {} not found", **channel));
    // A channel without sound keeps its notifications quiet.
    if (auto sound = found->second.find("sound");
        sound != found->second.end() && sound->is_null()) {
      message.suppress_sound = true;
    }
  }

  auto connected = bus();
  if (!connected) return fail(connected.error());
  std::int64_t id = 0;
  {
    std::lock_guard guard(lock_);
    // A page-chosen id does not advance the counter. Example: with `next_id_` at 3, a show without
    // an id gets 3 and the counter moves to 4, while a show with id 10 gets 10 and the counter
    // stays at 4.
    id = wanted_id.value_or(next_id_);
    if (!wanted_id) ++next_id_;
    // Showing an id again replaces the notification on screen.
    if (auto old = active_.find(id); old != active_.end()) message.replaces = old->second.delivered;
  }
  // The bus is called without `lock_` held.
  auto delivered = (*connected)->notify(message);
  if (!delivered) return fail(delivered.error());
  Json shown = options;
  shown["id"] = id;
  std::lock_guard guard(lock_);
  // A server that has left already took the notification with it.
  if ((*connected)->gone(delivered->server)) {
    active_.erase(id);
  } else {
    // Overwrites any earlier entry with this id.
    active_[id] = Shown{*delivered, std::move(shown)};
  }
  return Json(id);
}

Result<void> NotificationService::close(std::int64_t id) {
  notify::Delivered delivered;
  {
    std::lock_guard guard(lock_);
    auto found = active_.find(id);
    // Closing an unknown id succeeds without touching the bus.
    if (found == active_.end()) return {};  // not ours, or already gone
    delivered = found->second.delivered;
  }
  auto connected = bus();
  if (!connected) return fail(connected.error());
  auto closed = (*connected)->close(delivered);
  // A server that did not answer may still show it: it stays known, to be closed again.
  if (closed || closed.error() != notify::kNoAnswerText) {
    std::lock_guard guard(lock_);
    if (auto found = active_.find(id);
        found != active_.end() && found->second.delivered == delivered) {
      active_.erase(found);
    }
  }
  // The bus's close result is returned even when the entry was already removed.
  return closed;
}

Result<std::vector<std::int64_t>> NotificationService::ids_of(const Json& args, const char* key) {
  // Arguments that are not an object give the same missing-field error as an absent key.
  auto list = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || list == args.end()) {
    return fail(fmt::format("missing field `{}`", key));
  }
  if (!list->is_array())
    return fail(shell::invalid_type_detail(*list, "a sequence", NullWording::Null));
  std::vector<std::int64_t> ids;
  for (const auto& item : *list) {
    // Either a bare id or a notification as `get_active` answers it.
    const Json& value = item.is_object() && item.contains("id") ? item.at("id") : item;
    auto id = integer_of(value);
    if (!id) return fail(shell::invalid_type_detail(value, "i64", NullWording::Null));
    ids.push_back(*id);
  }
  return ids;
}

Result<Json> NotificationService::register_action_types(const Json& args) {
  const std::string command = "register_action_types";
  const Args a{command, args};
  auto types = a.required("types", Json::value_t::array, "a sequence");
  if (!types) return fail(types.error());
  std::map<std::string, std::vector<notify::Action>> parsed;
  for (const auto& type : **types) {
    // All types are checked before any is stored, so a bad entry registers none of them. Types
    // already registered under other ids are kept, while a repeated id, even within one list,
    // keeps the last one.
    if (!type.is_object() || !type.contains("id") || !type["id"].is_string() ||
        !type.contains("actions") || !type["actions"].is_array()) {
      return a.error("types", "each action type needs a text `id` and a sequence `actions`");
    }
    std::vector<notify::Action> actions;
    for (const auto& action : type["actions"]) {
      if (!action.is_object() || !action.contains("id") || !action["id"].is_string() ||
          !action.contains("title") || !action["title"].is_string() ||
          action["id"].get<std::string>() == "default") {
        return a.error("types",
                       "each action needs a text `id` other than \"default\" and a text `title`");
      }
      actions.push_back({action["id"].get<std::string>(), action["title"].get<std::string>()});
    }
    parsed[type["id"].get<std::string>()] = std::move(actions);
  }
  std::lock_guard guard(lock_);
  for (auto& [id, actions] : parsed) action_types_[id] = std::move(actions);
  return Json(nullptr);
}

std::map<std::string, Json> NotificationService::load_channels() {
  std::map<std::string, Json> channels;
  // A missing or unreadable file, text that is not a JSON object, and entries that are not objects
  // all read as no channels.
  auto text = fs::fs_read_text_file(options_.channels_file);
  if (!text) return channels;
  // With exceptions off, invalid JSON parses to a discarded value, which is not an object.
  Json root = Json::parse(*text, nullptr, false);
  if (!root.is_object()) return channels;
  for (auto& [id, channel] : root.items()) {
    if (channel.is_object()) channels[id] = channel;
  }
  return channels;
}

Result<void> NotificationService::store_channels(const std::map<std::string, Json>& channels) {
  Json root = Json::object();
  for (const auto& [id, channel] : channels) root[id] = channel;
  // Invalid UTF-8 in stored strings is replaced rather than making the dump throw.
  return fs::fs_replace_file(options_.channels_file,
                             root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

Result<Json> NotificationService::create_channel(const Json& args) {
  const std::string command = "create_channel";
  const Args a{command, args};
  auto channel = a.required("channel", Json::value_t::object, "a map");
  if (!channel) return fail(channel.error());
  auto id = optional_text_field(a, "channel", **channel, "id");
  if (!id) return fail(id.error());
  // An empty id is treated as missing.
  if (!*id || (*id)->empty()) return a.error("channel", shell::missing_field_detail("id"));
  auto name = optional_text_field(a, "channel", **channel, "name");
  if (!name) return fail(name.error());
  if (!*name) return a.error("channel", shell::missing_field_detail("name"));
  std::lock_guard guard(channels_lock_);
  auto channels = load_channels();
  // The whole channel object is stored as the page sent it, fields beyond `id` and `name`
  // included.
  channels[**id] = **channel;  // creating an existing channel updates it
  if (auto stored = store_channels(channels); !stored) return fail(stored.error());
  return Json(nullptr);
}

Result<Json> NotificationService::delete_channel(const Json& args) {
  const std::string command = "delete_channel";
  const Args a{command, args};
  auto id = a.required("id", Json::value_t::string, "a string");
  if (!id) return fail(id.error());
  std::lock_guard guard(channels_lock_);
  auto channels = load_channels();
  // `erase` returns 0 when no channel had this id.
  if (channels.erase((*id)->get<std::string>()) == 0) {
    return fail(fmt::format("channel {} not found", (*id)->get<std::string>()));
  }
  if (auto stored = store_channels(channels); !stored) return fail(stored.error());
  return Json(nullptr);
}

Json NotificationService::list_channels() {
  std::lock_guard guard(channels_lock_);
  Json list = Json::array();
  // Only the channel objects are listed; the keys they were stored under are dropped.
  for (const auto& [id, channel] : load_channels()) list.push_back(channel);
  return list;
}

void NotificationService::add_listener(const std::string& webview, Listener listener) {
  std::lock_guard guard(lock_);
  // A webview may register several listeners, and each one receives every message.
  listeners_[webview].push_back(std::move(listener));
}

void NotificationService::page_gone(const std::string& webview) {
  std::lock_guard guard(lock_);
  // Drops every listener of that webview at once.
  listeners_.erase(webview);
}

void NotificationService::on_action(const notify::Delivered& delivered, const std::string& key) {
  Json message;
  {
    std::lock_guard guard(lock_);
    for (const auto& [id, shown] : active_) {
      // The loop does not stop at a match, so if several entries share a delivery, the last one
      // sets the message.
      if (shown.delivered != delivered) continue;
      message = Json{{"type", "action"}, {"actionId", key}, {"notification", shown.notification}};
    }
  }
  // The message is built under the lock and delivered after it is released.
  if (!message.is_null()) deliver(message);
}

void NotificationService::on_closed(const notify::Delivered& delivered,
                                    notify::CloseReason reason) {
  Json message;
  {
    std::lock_guard guard(lock_);
    for (auto it = active_.begin(); it != active_.end(); ++it) {
      if (it->second.delivered != delivered) continue;
      // Only a dismissal is reported to the page. Any other close reason just forgets the entry.
      if (reason == notify::CloseReason::Dismissed) {
        message = Json{{"type", "dismissed"}, {"notification", it->second.notification}};
      }
      active_.erase(it);
      break;
    }
  }
  if (!message.is_null()) deliver(message);
}

void NotificationService::on_server_gone(const std::string& server) {
  std::lock_guard guard(lock_);
  // Every entry of that server is forgotten without telling the listeners.
  std::erase_if(active_,
                [&](const auto& entry) { return entry.second.delivered.server == server; });
}

void NotificationService::deliver(const Json& message) {
  // The listeners are copied under the lock and called without it, so a listener may call methods
  // that take `lock_`. Every webview's listeners receive each message.
  std::vector<Listener> targets;
  {
    std::lock_guard guard(lock_);
    for (const auto& [webview, listeners] : listeners_) {
      targets.insert(targets.end(), listeners.begin(), listeners.end());
    }
  }
  for (const auto& listener : targets) listener(message);
}

}  // namespace kwenlo::services::notification
