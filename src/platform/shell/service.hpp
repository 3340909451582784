#pragma once
// A host service as the shell sees it: its name, its commands and the handler that receives
// every call of the page that the access guard let through, with the grants that matched and
// views of its scopes.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell/app.hpp"
#include "platform/shell/channel.hpp"
#include "platform/shell/command.hpp"
#include "platform/shell/scope_view.hpp"

namespace kwenlo::shell {

// One granted call of a service. Move-only; it may be kept and answered later from any thread.
// Answer exactly once, through `respond` or a resolver taken with `take_resolver`; a call
// dropped unanswered is rejected on its own.
class ServiceCall {
 public:
  ServiceCall(App& app, const AccessGuard* guard, CommandCall call, std::string service,
              std::string command, std::vector<CommandGrant> grants)
      : app_(&app),
        guard_(guard),
        call_(std::move(call)),
        service_(std::move(service)),
        command_(std::move(command)),
        grants_(std::move(grants)) {}
  ServiceCall(ServiceCall&&) noexcept = default;
  ServiceCall& operator=(ServiceCall&&) noexcept = default;

  App& app() const { return *app_; }
  const std::string& service() const { return service_; }  // "fs"
  const std::string& command() const { return command_; }  // "read_file"
  const std::string& window_label() const { return call_.window_label; }
  const std::string& webview_label() const { return call_.webview_label; }
  const Origin& origin() const { return call_.origin; }
  // The arguments: a JSON value (an empty object when none came), or raw bytes.
  const std::variant<Json, RawBytes>& args() const { return call_.args; }
  // The grants of the call's key that matched, in table order.
  const std::vector<CommandGrant>& grants() const { return grants_; }

  // The call's command scope: the values of every scope id of the matched grants, in grant
  // order, as entries of `kind`.
  template <class Kind>
  ScopeView<typename Kind::Entry> command_scope(const Kind& kind) const {
    ScopeView<typename Kind::Entry> view;
    if (guard_ == nullptr) return view;
    for (const auto& grant : grants_) {
      if (grant.scope_id) view.add(scope_entries(*guard_, ScopeRef{grant.scope_id, {}}, kind));
    }
    return view;
  }
  // The service's global scope (no entries when the table has none for it).
  template <class Kind>
  ScopeView<typename Kind::Entry> global_scope(const Kind& kind) const {
    ScopeView<typename Kind::Entry> view;
    if (guard_ != nullptr) view.add(scope_entries(*guard_, ScopeRef{std::nullopt, service_}, kind));
    return view;
  }
  // Both together, command scope first: what a scoped command is tested against.
  template <class Kind>
  ScopeView<typename Kind::Entry> scope(const Kind& kind) const {
    return command_scope(kind).with(global_scope(kind));
  }

  // The argument `key` as the sending end of a page's response channel (see channel.hpp).
  Result<std::shared_ptr<Channel>> channel_arg(std::string_view key) const {
    return shell::channel_arg(call_, key);
  }

  void respond(Result<Json> answer) { call_.resolver.respond(std::move(answer)); }
  Resolver take_resolver() { return std::move(call_.resolver); }

 private:
  App* app_;
  const AccessGuard* guard_;
  CommandCall call_;
  std::string service_;
  std::string command_;
  std::vector<CommandGrant> grants_;
};

// Receives the call on the thread of the bridge (the UI thread under GTK): quick work may
// answer at once; anything that waits moves the call to a task (`App::spawn_async_task`).
using ServiceHandler = std::function<void(ServiceCall)>;
// The page of a webview went away (a new document, or the webview closed): the service drops
// what it holds for that page (open files, requests, sockets). Called on the UI thread; it must
// not block.
using PageGoneHandler = std::function<void(const std::string& webview_label)>;

// A host service: its name (the page addresses it as "plugin:<name>|<command>"), the
// commands it offers and its settings.
struct Plugin {
  std::string name;
  std::vector<std::string> commands;
  Json settings = Json::object();
  ServiceHandler handler;  // none: every command answers "Command … not found"
  PageGoneHandler page_gone;
  // A script the shell adds to every local page (every frame with a local address) before the
  // page's own scripts, where that page may call at least one of the service's commands.
  std::string page_hook;
};

}  // namespace kwenlo::shell
