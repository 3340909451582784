// Build step: reads the permission catalogues written as JSON (one file per service), checks
// them and writes them out as C++ constants in their final order.
//
// A file holds: "service" (the service key), "command_pairs" (commands that get an "allow-"
// and a "deny-" entry each, "_" written "-"), optionally "permissions" (further entries, or
// entries that replace a pair's entry: {"identifier", "commands_allow", "commands_deny",
// "scope_allow": [{"path"|"url": pattern}]}), optionally "permission_sets" ({"identifier",
// "permissions"}), and "default" (the default set's members, in order). A member names an entry
// or set of the same catalogue, or "<service key>:<identifier>" of another one.
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;

struct Entry {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  std::optional<std::vector<std::pair<std::string, std::string>>> scope_allow;
};

struct Catalogue {
  std::vector<std::string> default_members;
  std::map<std::string, Entry> permissions;  // byte order
  std::map<std::string, std::vector<std::string>> sets;
};

[[noreturn]] void bad(const std::string& what) {
  throw std::runtime_error(what);
}

bool valid_identifier(const std::string& id) {
  if (id.empty() || id.front() == '-' || id.back() == '-') return false;
  for (char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

std::string hyphenated(std::string command) {
  for (char& c : command) {
    if (c == '_') c = '-';
  }
  return command;
}

std::vector<std::string> strings(const Json& doc, const char* key) {
  std::vector<std::string> out;
  if (!doc.contains(key)) return out;
  for (const auto& item : doc.at(key)) out.push_back(item.get<std::string>());
  return out;
}

std::pair<std::string, Catalogue> read_catalogue(const std::string& file) {
  std::ifstream in(file);
  if (!in) bad("cannot read " + file);
  const Json doc = Json::parse(in);
  const std::string key = doc.at("service").get<std::string>();
  Catalogue catalogue;
  for (const auto& command : strings(doc, "command_pairs")) {
    const std::string name = hyphenated(command);
    if (!catalogue.permissions.emplace("allow-" + name, Entry{{command}, {}, {}}).second ||
        !catalogue.permissions.emplace("deny-" + name, Entry{{}, {command}, {}}).second) {
      bad(fmt::format("{}: command {} twice", key, command));
    }
  }
  std::set<std::string> explicit_ids;
  for (const auto& item : doc.value("permissions", Json::array())) {
    const std::string id = item.at("identifier").get<std::string>();
    if (!explicit_ids.insert(id).second) bad(fmt::format("{}: entry {} twice", key, id));
    Entry entry{strings(item, "commands_allow"), strings(item, "commands_deny"), {}};
    if (item.contains("scope_allow")) {
      entry.scope_allow.emplace();
      for (const auto& value : item.at("scope_allow")) {
        if (!value.is_object() || value.size() != 1)
          bad(fmt::format("{}: bad value in {}", key, id));
        entry.scope_allow->emplace_back(value.begin().key(), value.begin()->get<std::string>());
      }
    }
    catalogue.permissions.insert_or_assign(id, std::move(entry));  // may replace a pair's entry
  }
  for (const auto& item : doc.value("permission_sets", Json::array())) {
    const std::string id = item.at("identifier").get<std::string>();
    if (catalogue.permissions.contains(id) ||
        !catalogue.sets.emplace(id, strings(item, "permissions")).second) {
      bad(fmt::format("{}: set {} clashes", key, id));
    }
  }
  catalogue.default_members = strings(doc, "default");
  for (const auto& [id, entry] : catalogue.permissions) {
    if (!valid_identifier(id)) bad(fmt::format("{}: bad identifier {}", key, id));
  }
  return {key, std::move(catalogue)};
}

void check_references(const std::map<std::string, Catalogue>& table) {
  auto exists = [&](const Catalogue& own, const std::string& member) {
    if (own.permissions.contains(member) || own.sets.contains(member)) return true;
    const auto colon = member.rfind(':');
    if (colon == std::string::npos) return false;
    auto other = table.find(member.substr(0, colon));
    if (other == table.end()) return false;
    const std::string id = member.substr(colon + 1);
    return id == "default" || other->second.permissions.contains(id) ||
           other->second.sets.contains(id);
  };
  for (const auto& [key, catalogue] : table) {
    for (const auto& member : catalogue.default_members) {
      if (!exists(catalogue, member))
        bad(fmt::format("{}: default member {} unknown", key, member));
    }
    for (const auto& [id, members] : catalogue.sets) {
      for (const auto& member : members) {
        if (!exists(catalogue, member))
          bad(fmt::format("{}: member {} of {} unknown", key, member, id));
      }
    }
  }
}

std::string literal(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Emits each distinct list once and hands back its name ("{}" for an empty list).
class Emitter {
 public:
  std::string list(const std::vector<std::string>& items) {
    if (items.empty()) return "{}";
    auto [found, inserted] = lists_.try_emplace(items, fmt::format("l{}", lists_.size()));
    if (inserted) {
      std::string body;
      for (const auto& item : items) body += literal(item) + ", ";
      out += fmt::format("constexpr std::string_view {}[] = {{{}}};\n", found->second, body);
    }
    return found->second;
  }
  std::string scope(const std::vector<std::pair<std::string, std::string>>& values) {
    if (values.empty()) return "{}";
    const std::string name = fmt::format("v{}", scopes_++);
    std::string body;
    for (const auto& [member, pattern] : values) {
      body += fmt::format("{{{}, {}}}, ", literal(member), literal(pattern));
    }
    out += fmt::format("constexpr ScopeValue {}[] = {{{}}};\n", name, body);
    return name;
  }
  std::string out;

 private:
  std::map<std::vector<std::string>, std::string> lists_;
  int scopes_ = 0;
};

std::string emit(const std::map<std::string, Catalogue>& table) {
  Emitter e;
  std::string catalogues;
  int index = 0;
  for (const auto& [key, catalogue] : table) {
    std::string permissions;
    for (const auto& [id, entry] : catalogue.permissions) {
      const std::string scope = entry.scope_allow ? e.scope(*entry.scope_allow) : "{}";
      permissions += fmt::format("    {{{}, {}, {}, {}, {}}},\n", literal(id), e.list(entry.allow),
                                 e.list(entry.deny), entry.scope_allow ? "true" : "false", scope);
    }
    std::string sets;
    for (const auto& [id, members] : catalogue.sets) {
      sets += fmt::format("    {{{}, {}}},\n", literal(id), e.list(members));
    }
    std::string permissions_name = "{}";
    if (!permissions.empty()) {
      permissions_name = fmt::format("p{}", index);
      e.out +=
          fmt::format("constexpr Permission {}[] = {{\n{}}};\n", permissions_name, permissions);
    }
    std::string sets_name = "{}";
    if (!sets.empty()) {
      sets_name = fmt::format("s{}", index);
      e.out += fmt::format("constexpr PermissionSet {}[] = {{\n{}}};\n", sets_name, sets);
    }
    catalogues += fmt::format("    {{{}, {}, {}, {}}},\n", literal(key),
                              e.list(catalogue.default_members), permissions_name, sets_name);
    ++index;
  }
  return fmt::format(
      "// Generated by kwenlo_catalogue_gen from capabilities/catalogues/*.json; do not edit.\n"
      "#include \"lib/context/catalogue_data.hpp\"\n\n"
      "namespace kwenlo::app::catalogue_data {{\nnamespace {{\n\n{}\n"
      "constexpr Catalogue kTable[] = {{\n{}}};\n\n}}  // namespace\n\n"
      "const std::span<const Catalogue> kCatalogues = kTable;\n\n"
      "}}  // namespace kwenlo::app::catalogue_data\n",
      e.out, catalogues);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT.cpp CATALOGUE.json...\n", argv[0]);
    return 2;
  }
  try {
    std::map<std::string, Catalogue> table;
    for (int i = 2; i < argc; ++i) {
      auto [key, catalogue] = read_catalogue(argv[i]);
      if (!table.emplace(key, std::move(catalogue)).second) bad("service " + key + " twice");
    }
    check_references(table);
    const std::string text = emit(table);
    std::ofstream out(argv[1], std::ios::binary);
    out << text;
    if (!out) bad(std::string("cannot write ") + argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "catalogue data: %s\n", e.what());
    return 1;
  }
  return 0;
}
