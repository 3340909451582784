// The built-in permission catalogues and capability table: counts, orders and the odd entries,
// then the rule for one call on the program's real guard.
#include <gtest/gtest.h>

#include "lib/context/access_tables.hpp"
#include "lib/context/build_settings.hpp"
#include "lib/context/context_builder.hpp"
#include "platform/scope/placement.hpp"
#include "platform/scope/scope_kinds.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_shell.hpp"

namespace kwenlo::app {
namespace {

using Strings = std::vector<std::string>;

// Collects the keys of any ordered map in iteration order. The tests use it to check the byte
// order of service and permission identifiers.
template <class Map>
std::vector<typename Map::key_type> keys_of(const Map& map) {
  std::vector<typename Map::key_type> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

// Looks up one permission by service and identifier. at throws when either is missing, which fails
// the test.
const shell::PermissionEntry& entry(const shell::CatalogueTable& table, const char* service,
                                    const char* id) {
  return table.at(service).permissions.at(id);
}

TEST(Catalogues, CountsAndServiceOrder) {
  // The catalogue table is keyed by service and iterated in byte order. That is why "core" comes
  // before "core:app", and the list below is that sort order.
  const auto table = make_catalogue_table();
  EXPECT_EQ(keys_of(table), (Strings{"clipboard-manager",
                                     "core",
                                     "core:app",
                                     "core:event",
                                     "core:image",
                                     "core:menu",
                                     "core:path",
                                     "core:resources",
                                     "core:tray",
                                     "core:webview",
                                     "core:window",
                                     "device-info",
                                     "fs",
                                     "http",
                                     "notification",
                                     "opener",
                                     "os",
                                     "process",
                                     "shell",
                                     "updater",
                                     "websocket",
                                     "window-state"}));
  // Totals across all services. Every catalogue must have a default set named default with an
  // empty description and no global scope schema. Each permission's identifier must equal its key
  // and carry no description, platform list or deny scope.
  std::size_t permissions = 0;
  std::size_t sets = 0;
  for (const auto& [key, catalogue] : table) {
    permissions += catalogue.permissions.size();
    sets += catalogue.permission_sets.size();
    ASSERT_TRUE(catalogue.default_permission) << key;
    EXPECT_EQ(catalogue.default_permission->identifier, "default");
    EXPECT_EQ(catalogue.default_permission->description, "");
    EXPECT_FALSE(catalogue.global_scope_schema) << key;
    for (const auto& [id, permission] : catalogue.permissions) {
      EXPECT_EQ(permission.identifier, id);
      EXPECT_FALSE(permission.description || permission.platforms || permission.scope.deny) << id;
    }
    for (const auto& [id, set] : catalogue.permission_sets) EXPECT_EQ(set.identifier, id);
  }
  // 585 is the sum of the per-service sizes listed next:
  // 12+0+30+8+10+44+16+2+24+36+156+10+140+10+32+7+16+4+10+8+4+6. The 151 sets all belong to fs, as
  // FileSystemEntriesAndSets checks.
  EXPECT_EQ(permissions, 585u);
  EXPECT_EQ(sets, 151u);
  // Most services count an even number of entries, matching allow and deny entries per command.
  // opener has 7, so at least one of its entries, allow-default-urls, is not part of a pair.
  const std::pair<const char*, std::size_t> sizes[] = {{"clipboard-manager", 12},
                                                       {"core", 0},
                                                       {"core:app", 30},
                                                       {"core:event", 8},
                                                       {"core:image", 10},
                                                       {"core:menu", 44},
                                                       {"core:path", 16},
                                                       {"core:resources", 2},
                                                       {"core:tray", 24},
                                                       {"core:webview", 36},
                                                       {"core:window", 156},
                                                       {"device-info", 10},
                                                       {"fs", 140},
                                                       {"http", 10},
                                                       {"notification", 32},
                                                       {"opener", 7},
                                                       {"os", 16},
                                                       {"process", 4},
                                                       {"shell", 10},
                                                       {"updater", 8},
                                                       {"websocket", 4},
                                                       {"window-state", 6}};
  for (const auto& [key, size] : sizes) EXPECT_EQ(table.at(key).permissions.size(), size) << key;
}

TEST(Catalogues, CommandPairsOrdersAndDefaultSets) {
  const auto table = make_catalogue_table();
  // Byte order: a shorter identifier that begins a longer one first, "-" before letters.
  const auto& event = keys_of(table.at("core:event").permissions);
  EXPECT_EQ(event, (Strings{"allow-emit", "allow-emit-to", "allow-listen", "allow-unlisten",
                            "deny-emit", "deny-emit-to", "deny-listen", "deny-unlisten"}));
  // core:window shows the byte rule. allow-set-size comes before allow-set-size-constraints (a
  // prefix comes first), which comes before allow-set-skip-taskbar because 'i' < 'k'.
  // allow-set-max-size comes before allow-set-maximizable because '-' < 'i'.
  const auto window = keys_of(table.at("core:window").permissions);
  auto at = [&](const char* id) { return std::find(window.begin(), window.end(), id); };
  EXPECT_LT(at("allow-set-size"), at("allow-set-size-constraints"));
  EXPECT_LT(at("allow-set-size-constraints"), at("allow-set-skip-taskbar"));
  EXPECT_LT(at("allow-set-max-size"), at("allow-set-maximizable"));
  EXPECT_LT(at("allow-is-maximizable"), at("allow-is-maximized"));
  // Because every allow- identifier sorts before deny-, index 77 is the last allow entry and 78
  // the first deny entry of the 156.
  EXPECT_EQ(window.front(), "allow-activity-name");
  EXPECT_EQ(window[77], "allow-unminimize");
  EXPECT_EQ(window[78], "deny-activity-name");
  // Identifiers use hyphens, but command names keep underscores. allow-internal-toggle-maximize
  // allows internal_toggle_maximize, and no identifier is spelled with an underscore, as
  // allow-fetch_cancel_body shows.
  EXPECT_EQ(entry(table, "core:window", "allow-internal-toggle-maximize").commands_allow,
            Strings{"internal_toggle_maximize"});
  EXPECT_EQ(entry(table, "http", "deny-fetch-cancel-body").commands_deny,
            Strings{"fetch_cancel_body"});
  EXPECT_FALSE(table.at("http").permissions.contains("allow-fetch_cancel_body"));
  // The shell-version command sits between supports_multiple_windows and version.
  const auto app_entries = keys_of(table.at("core:app").permissions);
  // Indices 12 to 14 place allow-toolkit-version between supports-multiple-windows and version in
  // byte order.
  EXPECT_EQ(app_entries[12], "allow-supports-multiple-windows");
  EXPECT_EQ(app_entries[13], "allow-toolkit-version");
  EXPECT_EQ(app_entries[14], "allow-version");

  // Members of a service's default set, in declared order rather than sorted order.
  auto members = [&](const char* key) -> const Strings& {
    return table.at(key).default_permission->permissions;
  };
  EXPECT_EQ(members("clipboard-manager"), Strings{});
  // The core default set names other services' defaults as "service:default". The loop checks that
  // each service part, the text before the last colon (for example "core:path" from
  // "core:path:default"), is a key of the table.
  EXPECT_EQ(members("core"),
            (Strings{"core:path:default", "core:event:default", "core:window:default",
                     "core:webview:default", "core:app:default", "core:image:default",
                     "core:resources:default", "core:menu:default", "core:tray:default"}));
  for (const auto& member : members("core")) {
    EXPECT_TRUE(table.contains(member.substr(0, member.rfind(':')))) << member;
  }
  EXPECT_EQ(members("core:app")[0], "allow-version");
  EXPECT_EQ(members("core:app")[2], "allow-toolkit-version");
  EXPECT_EQ(members("core:path")[0], "allow-resolve-directory");
  EXPECT_EQ(members("core:path")[1], "allow-resolve");
  // core:window's default set has 28 members ending in allow-internal-toggle-maximize. os has 7
  // members and leaves out allow-hostname.
  EXPECT_EQ(members("core:window").size(), 28u);
  EXPECT_EQ(members("core:window").back(), "allow-internal-toggle-maximize");
  EXPECT_EQ(members("device-info").front(), "allow-get-device-info");
  EXPECT_EQ(members("os").size(), 7u);
  EXPECT_EQ(std::count(members("os").begin(), members("os").end(), "allow-hostname"), 0);
  EXPECT_EQ(members("shell"), Strings{"allow-open"});
  EXPECT_EQ(members("opener"),
            (Strings{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
  EXPECT_EQ(members("http"), (Strings{"allow-fetch", "allow-fetch-cancel", "allow-fetch-send",
                                      "allow-fetch-read-body", "allow-fetch-cancel-body"}));
  EXPECT_EQ(members("notification").front(), "allow-is-permission-granted");
  EXPECT_EQ(members("notification").back(), "allow-permission-state");
  // The fs default set holds two permissions and also names deny-default, which is one of the fs
  // permission sets.
  EXPECT_EQ(members("fs"), (Strings{"create-app-specific-dirs", "read-app-specific-dirs-recursive",
                                    "deny-default"}));

  // allow-default-urls grants no command; it carries only an allow scope of four URL patterns.
  // CapabilityTable later reuses that list as the opener global scope.
  const auto& urls = entry(table, "opener", "allow-default-urls");
  EXPECT_TRUE(urls.commands_allow.empty() && urls.commands_deny.empty());
  ASSERT_TRUE(urls.scope.allow);
  EXPECT_EQ(Json(*urls.scope.allow), Json::parse(R"([{"url":"mailto:*"},{"url":"tel:*"},
                                                     {"url":"http://*"},{"url":"https://*"}])"));
}

TEST(Catalogues, FileSystemEntriesAndSets) {
  const auto table = make_catalogue_table();
  const auto& fs = table.at("fs");
  EXPECT_EQ(fs.permissions.begin()->first, "allow-copy-file");
  EXPECT_EQ(fs.permissions.rbegin()->first, "write-files");
  // An allow entry may list several commands, write_file with open and write, while its deny twin
  // lists only the named command.
  EXPECT_EQ(entry(table, "fs", "allow-write-file").commands_allow,
            (Strings{"write_file", "open", "write"}));
  EXPECT_EQ(entry(table, "fs", "deny-write-file").commands_deny, Strings{"write_file"});
  EXPECT_EQ(entry(table, "fs", "allow-read-text-file-lines").commands_allow,
            (Strings{"read_text_file_lines", "read_text_file_lines_next"}));
  EXPECT_EQ(entry(table, "fs", "deny-read-text-file-lines").commands_deny,
            Strings{"read_text_file_lines"});
  // Some entries list scope-* keys in commands_allow next to real commands. These keys reach the
  // capability table as command keys such as plugin:fs|scope-app-index, which ProgramRule shows
  // are not found as commands.
  EXPECT_EQ(entry(table, "fs", "create-app-specific-dirs").commands_allow,
            (Strings{"mkdir", "scope-app-index"}));
  EXPECT_EQ(entry(table, "fs", "read-app-specific-dirs-recursive").commands_allow.back(),
            "scope-app-recursive");
  // Kinds: 52 pure command pairs, and 88 others.
  std::size_t scoped = 0;
  // Counts the fs entries that carry an allow scope.
  for (const auto& [id, permission] : fs.permissions) scoped += permission.scope.allow ? 1 : 0;
  EXPECT_EQ(scoped, 75u);  // `scope` itself has no values
  // The entry named scope has no commands and no scope values.
  const auto& scope = entry(table, "fs", "scope");
  EXPECT_TRUE(!scope.scope.allow && scope.commands_allow.empty() && scope.commands_deny.empty());
  EXPECT_EQ(Json(*entry(table, "fs", "scope-appcache-index").scope.allow),
            Json::parse(R"([{"path":"$APPCACHE"}])"));
  const auto& app = *entry(table, "fs", "scope-app").scope.allow;
  ASSERT_EQ(app.size(), 10u);
  EXPECT_EQ(app[0], Json({{"path", "$APPCONFIG"}}));
  EXPECT_EQ(app[1], Json({{"path", "$APPCONFIG/*"}}));
  EXPECT_EQ(app[9], Json({{"path", "$APPLOG/*"}}));
  EXPECT_EQ(Json(*entry(table, "fs", "scope-video-recursive").scope.allow),
            Json::parse(R"([{"path":"$VIDEO"},{"path":"$VIDEO/**"}])"));
  // The two deny-webview-data entries hold no commands and no scope here, yet the deny-default set
  // groups them.
  for (const char* empty : {"deny-webview-data-linux", "deny-webview-data-windows"}) {
    const auto& e = entry(table, "fs", empty);
    EXPECT_TRUE(e.commands_allow.empty() && e.commands_deny.empty() && !e.scope.allow) << empty;
  }

  // All 151 sets have exactly two members and an empty description, and no set name repeats a
  // permission identifier. The shown ones pair an operation group with a scope entry, for example
  // allow-app-read = read-all + scope-app.
  ASSERT_EQ(fs.permission_sets.size(), 151u);
  EXPECT_EQ(fs.permission_sets.begin()->first, "allow-app-meta");
  EXPECT_EQ(fs.permission_sets.at("allow-app-read").permissions,
            (Strings{"read-all", "scope-app"}));
  EXPECT_EQ(fs.permission_sets.at("allow-download-meta").permissions,
            (Strings{"read-meta", "scope-download-index"}));
  EXPECT_EQ(fs.permission_sets.at("allow-log-write-recursive").permissions,
            (Strings{"write-all", "scope-log-recursive"}));
  EXPECT_EQ(fs.permission_sets.at("deny-default").permissions,
            (Strings{"deny-webview-data-linux", "deny-webview-data-windows"}));
  for (const auto& [id, set] : fs.permission_sets) {
    EXPECT_EQ(set.permissions.size(), 2u) << id;
    EXPECT_EQ(set.description, "") << id;
    EXPECT_FALSE(fs.permissions.contains(id)) << id;
  }
  EXPECT_FALSE(fs.permission_sets.contains("write-files"));
}

TEST(CapabilityTable, KeysGrantsAndScopes) {
  // 102 allowed keys of the form plugin:<service>|<command>, no denied keys, and own_command_check
  // unset.
  const auto table = make_capability_table();
  EXPECT_EQ(table.allowed_commands.size(), 102u);
  EXPECT_TRUE(table.denied_commands.empty());
  EXPECT_FALSE(table.own_command_check);
  // Renders a key's grants as text, one ';'-terminated segment per grant: local or remote, then
  // window and webview globs each followed by a comma, then the scope id when present. For
  // example, a local grant for windows * and main, webviews * and main, and scope 3 gives "local
  // w=*,main, v=*,main, s=3;".
  auto summary = [](const std::vector<shell::CommandGrant>& grants) {
    std::string text;
    for (const auto& g : grants) {
      text += g.local ? "local w=" : "remote w=";
      for (const auto& p : g.windows) text += p.glob() + ",";
      text += " v=";
      for (const auto& p : g.webviews) text += p.glob() + ",";
      text += g.scope_id ? " s=" + std::to_string(*g.scope_id) : "";
      text += ";";
    }
    return text;
  };
  // Default expectation: one local grant for window and webview patterns * and main. Event
  // listen/unlisten, the updater commands and process restart get main_only instead: window main
  // and no webview pattern.
  const std::string common = "local w=*,main, v=*,main,;";
  const std::string main_only = "local w=main, v=;";
  std::map<std::string, std::string> expected;
  for (const auto& [key, grants] : table.allowed_commands) expected[key] = common;
  for (const char* key : {"plugin:event|listen", "plugin:event|unlisten", "plugin:updater|check",
                          "plugin:updater|download", "plugin:updater|download_and_install",
                          "plugin:updater|install", "plugin:process|restart"}) {
    expected[key] = main_only;
  }
  // The four notification commands carry two identical grants, which ProgramRule sees as grants 2
  // for notify.
  for (const char* command : {"is_permission_granted", "notify", "request_permission", "show"}) {
    expected[std::string("plugin:notification|") + command] = common + common;
  }
  // Eight keys carry scope ids 1 to 8: the five http fetch commands, opener open_path, and
  // websocket connect and send.
  const std::pair<const char*, int> scoped[] = {{"plugin:http|fetch", 1},
                                                {"plugin:http|fetch_cancel", 2},
                                                {"plugin:http|fetch_send", 3},
                                                {"plugin:http|fetch_read_body", 4},
                                                {"plugin:http|fetch_cancel_body", 5},
                                                {"plugin:opener|open_path", 6},
                                                {"plugin:websocket|connect", 7},
                                                {"plugin:websocket|send", 8}};
  for (const auto& [key, id] : scoped) {
    expected[key] = "local w=*,main, v=*,main, s=" + std::to_string(id) + ";";
  }
  for (const auto& [key, grants] : table.allowed_commands) {
    EXPECT_EQ(summary(grants), expected[key]) << key;
  }
  // Spot checks: scope-* keys from fs entries appear as command keys, while resolve_directory,
  // shell open, hostname, fs remove and process exit are not granted at all.
  for (const char* key :
       {"plugin:app|toolkit_version", "plugin:fs|scope-app-index", "plugin:fs|scope-app-recursive",
        "plugin:window|set_overlay_icon", "plugin:clipboard-manager|write_text"}) {
    EXPECT_TRUE(table.allowed_commands.contains(key)) << key;
  }
  for (const char* key :
       {"plugin:path|resolve_directory", "plugin:shell|open", "plugin:window-state|filename",
        "plugin:os|hostname", "plugin:fs|remove", "plugin:process|exit"}) {
    EXPECT_FALSE(table.allowed_commands.contains(key)) << key;
  }

  // The http list allows https only, under the API and CDN hosts, any subdomain of the service
  // domain, and two fixed host patterns. The socket list allows ws and wss to the API host,
  // localhost and 127.0.0.1.
  const std::string api = settings::kApiHost;
  const Json http = {{{"url", "https://" + api + "/**"}},
                     {{"url", std::string("https://") + settings::kCdnHost + "/**"}},
                     {{"url", std::string("https://*.") + settings::kServiceDomain + "/**"}},
                     {{"url", "https://*.s3.*.amazonaws.com/**"}},
                     {{"url", "https://api.github.com/**"}}};
  const Json socket = {{{"url", "wss://" + api + "/**"}}, {{"url", "ws://" + api + "/**"}},
                       {{"url", "wss://localhost/**"}},   {{"url", "ws://localhost/**"}},
                       {{"url", "wss://127.0.0.1/**"}},   {{"url", "ws://127.0.0.1/**"}}};
  // command_scopes is keyed by the ids the grants reference. Ids 1 to 5 share the http list, 6
  // allows everything under $APPCACHE, 7 and 8 share the socket list, and none has deny values.
  EXPECT_EQ(keys_of(table.command_scopes), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  for (std::uint64_t id = 1; id <= 8; ++id) {
    const auto& values = table.command_scopes.at(id);
    EXPECT_EQ(Json(values.allow), id <= 5   ? http
                                  : id == 6 ? Json::parse(R"([{"path":"$APPCACHE/**"}])")
                                            : socket)
        << id;
    EXPECT_TRUE(values.deny.empty());
  }
  // Only fs and opener have global scopes. The opener one equals the allow-default-urls list from
  // the catalogue.
  EXPECT_EQ(keys_of(table.global_scopes), (Strings{"fs", "opener"}));
  EXPECT_EQ(Json(table.global_scopes.at("fs").allow), Json::parse(R"([{"path":"$APPCACHE/**"}])"));
  EXPECT_EQ(
      Json(table.global_scopes.at("opener").allow),
      Json(*make_catalogue_table().at("opener").permissions.at("allow-default-urls").scope.allow));
}

// The program's guard on the test shell, with stand-ins for the services whose scopes matter.
class ProgramRule : public ::testing::Test {
 protected:
  // Builds the real context from the embedded assets. It then registers one handler for fs, http,
  // notification, opener and updater that reports how many grants the guard passed and, when a
  // target is given, whether the scope admits it.
  ProgramRule() {
    app_ = std::make_unique<testing::TestApp>(build_context(embedded_assets()));
    auto scoped_service = [](shell::ServiceCall call) {
      // For fs and open_path, the target is placed in a PathScope built with the app identifier.
      // For other commands with a target, it is matched against a UrlScope. Without a target only
      // the grant count is answered, but fs still reports allowed.
      const Json* args = std::get_if<Json>(&call.args());
      const std::string target = args ? args->value("target", "") : "";
      Json seen{{"grants", call.grants().size()}};
      if (call.service() == "fs" || call.command() == "open_path") {
        auto placed = scope::place_path(
            call.scope(scope::PathScope{call.app().context().config.identifier}), target);
        seen["allowed"] = placed.has_value();
      } else if (!target.empty()) {
        seen["allowed"] = scope::url_allowed(call.scope(scope::UrlScope{}), target);
      }
      call.respond(seen);
    };
    for (const auto& [name, commands] :
         std::vector<std::pair<std::string, Strings>>{{"fs", {"read_file", "scope-x"}},
                                                      {"http", {"fetch"}},
                                                      {"notification", {"notify"}},
                                                      {"opener", {"open_path", "open_url"}},
                                                      {"updater", {"check"}}}) {
      description_.host_add_plugin(
          shell::Plugin{.name = name, .commands = commands, .handler = scoped_service});
    }
    // The only own command here is sync_tray_state, which answers "synced" so that the guard's
    // rule for own commands can be observed. Any other name returns false and is left to the
    // shell.
    description_.host_set_command_dispatcher([](shell::App&, shell::CommandCall& call) {
      if (call.name != "sync_tray_state") return false;
      command_respond(call, Json("synced"));
      return true;
    });
  }

  std::string call(const std::string& name, Json args = Json::object(), std::string window = "main",
                   bool local = true) {
    auto answer = testing::call_command(
        description_, *app_, name, std::move(args),
        {.window = window,
         .webview = window,
         .origin = {.local = local, .url = local ? "" : "https://remote.test/"}});
    return answer ? answer->dump() : "error: " + answer.error();
  }

  testing::TempDir data_;
  // Declared before the constructor body builds app_, so the context sees XDG_DATA_HOME pointing
  // at the temporary folder when it resolves path variables.
  testing::ScopedEnv data_env_{"XDG_DATA_HOME", data_.path().string()};
  shell::HostBuilder description_;
  std::unique_ptr<testing::TestApp> app_;
};

TEST_F(ProgramRule, CasesOfOneCall) {
  const std::string cache = (data_.path() / settings::kIdentifier).string();
  const std::string api = settings::kApiHost;
  // Each case gives a command key, arguments, a window label, whether the page is local, and the
  // expected text. A settings window matches only the * grants, so main-only keys fail there.
  // Remote pages are refused for host and own commands alike. A granted but unregistered service,
  // or a key that is no command, gives a not-found error. Keys match case-sensitively, and the
  // scope checks decide allowed.
  const struct {
    const char* name;
    std::string command;
    Json args;
    std::string window;
    bool local;
    std::string expected;
  } cases[] = {
      {"fs from a window labelled settings", "plugin:fs|read_file", Json::object(), "settings",
       true, R"({"allowed":false,"grants":1})"},
      {"updater from settings", "plugin:updater|check", Json::object(), "settings", true,
       "error: Command plugin:updater|check not allowed by ACL"},
      {"updater from main", "plugin:updater|check", Json::object(), "main", true,
       R"({"grants":1})"},
      {"listen from settings", "plugin:event|listen", Json{{"event", "e"}, {"handler", 1}},
       "settings", true, "error: Command plugin:event|listen not allowed by ACL"},
      {"listen from main", "plugin:event|listen", Json{{"event", "e"}, {"handler", 1}}, "main",
       true, "1"},
      {"remote page, host command", "plugin:fs|read_file", Json::object(), "main", false,
       "error: Command plugin:fs|read_file not allowed by ACL"},
      {"remote page, own command", "sync_tray_state", Json::object(), "main", false,
       "error: Command sync_tray_state not allowed by ACL"},
      {"own command, local page", "sync_tray_state", Json::object(), "main", true, R"("synced")"},
      {"granted, service not registered", "plugin:device-info|get_device_info", Json::object(),
       "main", true, "error: plugin device-info not found"},
      {"granted key that is no command", "plugin:fs|scope-app-index", Json::object(), "main", true,
       "error: Command scope-app-index not found"},
      {"key in other case", "plugin:FS|read_file", Json::object(), "main", true,
       "error: Command plugin:FS|read_file not allowed by ACL"},
      {"path service", "plugin:path|resolve_directory", Json::object(), "main", true,
       "error: Command plugin:path|resolve_directory not allowed by ACL"},
      {"notify: both grants, no scope", "plugin:notification|notify", Json::object(), "main", true,
       R"({"grants":2})"},
      {"fetch to the API host", "plugin:http|fetch", Json{{"target", "https://" + api + "/v1"}},
       "main", true, R"({"allowed":true,"grants":1})"},
      {"fetch over plain http", "plugin:http|fetch", Json{{"target", "http://" + api + "/v1"}},
       "main", true, R"({"allowed":false,"grants":1})"},
      {"fetch to another host", "plugin:http|fetch", Json{{"target", "https://other.test/"}},
       "main", true, R"({"allowed":false,"grants":1})"},
      {"open_url with a file address", "plugin:opener|open_url",
       Json{{"target", "file:///etc/passwd"}}, "main", true, R"({"allowed":false,"grants":1})"},
      {"open_url with mailto", "plugin:opener|open_url", Json{{"target", "mailto:a@b.test"}},
       "main", true, R"({"allowed":true,"grants":1})"},
      {"fs in the bundle folder", "plugin:fs|read_file",
       Json{{"target", cache + "/hot-bundle/current/index.html"}}, "main", true,
       R"({"allowed":true,"grants":1})"},
      {"fs outside the cache folder", "plugin:fs|read_file", Json{{"target", "/etc/passwd"}},
       "main", true, R"({"allowed":false,"grants":1})"},
      {"fs stepping out with ..", "plugin:fs|read_file", Json{{"target", cache + "/../x"}}, "main",
       true, R"({"allowed":false,"grants":1})"},
      {"open_path in the cache folder", "plugin:opener|open_path",
       Json{{"target", cache + "/a.png"}}, "main", true, R"({"allowed":true,"grants":1})"},
  };
  // Answers are compared as dumped JSON text, so strings keep their quotes and errors carry the
  // "error: " prefix.
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.command, c.args, c.window, c.local), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kwenlo::app
