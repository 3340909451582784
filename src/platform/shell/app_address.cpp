#include "platform/shell/app_address.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/process/panic.hpp"
#include "platform/text/utf8.hpp"

namespace kwenlo::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes the byte XX; a "%" without two hexadecimal digits stays as written.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "/" and the path's components joined by "/"; "/" and "\" both separate, empty components and
// "." vanish, ".." stays (and so names no entry).
std::string make_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

std::uint64_t random_u64() {
  std::uint64_t value = 0;
  auto* out = reinterpret_cast<unsigned char*>(&value);
  std::size_t filled = 0;
  while (filled < sizeof value) {
    const ssize_t n = getrandom(out + filled, sizeof value - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      process::panic(fmt::format("the system's random source failed: {} (os error {})",
                                 std::strerror(errno), errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  return value;
}

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::vector<Directive> split_policy(std::string_view policy) {
  std::vector<Directive> directives;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view text = policy.substr(start, end - start);
    start = end + 1;
    const auto first = text.find_first_not_of(" \t\r\n\f");
    if (first == std::string_view::npos) continue;  // an empty directive says nothing
    text = text.substr(first, text.find_last_not_of(" \t\r\n\f") - first + 1);
    Directive directive;
    std::size_t word_start = 0;
    bool named = false;
    while (word_start <= text.size()) {
      std::size_t word_end = text.find(' ', word_start);
      if (word_end == std::string_view::npos) word_end = text.size();
      std::string word(text.substr(word_start, word_end - word_start));
      if (!named) {
        directive.name = std::move(word);
        named = true;
      } else {
        directive.sources.push_back(std::move(word));
      }
      word_start = word_end + 1;
    }
    directives.push_back(std::move(directive));
  }
  return directives;
}

std::string join_policy(const std::vector<Directive>& directives) {
  std::string out;
  for (const auto& directive : directives) {
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const auto& source : directive.sources) {
      out += ' ';
      out += source;
    }
  }
  return out;
}

// Replaces each placeholder, from the start, by its own fresh nonce; returns the nonces.
std::vector<std::uint64_t> replace_nonces(std::string& text, std::string_view placeholder) {
  std::vector<std::uint64_t> nonces;
  std::size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    const std::uint64_t nonce = random_u64();
    const std::string written = std::to_string(nonce);
    text.replace(at, placeholder.size(), written);
    at += written.size();
    nonces.push_back(nonce);
  }
  return nonces;
}

void extend_directive(std::vector<Directive>& policy, std::string_view name,
                      const std::vector<std::uint64_t>& nonces,
                      const std::vector<std::string_view>& hashes) {
  if (nonces.empty() && hashes.empty()) return;
  auto it = std::find_if(policy.begin(), policy.end(),
                         [&](const Directive& d) { return d.name == name; });
  if (it == policy.end()) {
    policy.push_back(Directive{.name = std::string(name), .sources = {}});
    it = std::prev(policy.end());
  }
  auto& sources = it->sources;
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) {
    sources.emplace_back("'self'");
  }
  for (std::uint64_t nonce : nonces) sources.push_back(fmt::format("'nonce-{}'", nonce));
  for (std::string_view hash : hashes) sources.emplace_back(hash);
}

SchemeResponse prepare_page(const AppContext& context, const std::string& key,
                            const std::vector<std::uint8_t>& bytes) {
  std::string text =
      text::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  const SecurityConfig& security = context.config.app.security;
  std::vector<Directive> policy = split_policy(security.csp);

  const std::vector<CspHash> hashes = context.assets->page_hashes(key);
  std::vector<std::string_view> script_hashes;
  std::vector<std::string_view> style_hashes;
  for (const auto& hash : hashes) {
    (hash.kind == CspHash::Kind::Script ? script_hashes : style_hashes).push_back(hash.text);
  }

  if (!security.dangerous_disable_asset_csp_modification) {
    extend_directive(policy, "script-src", replace_nonces(text, kScriptNoncePlaceholder),
                     script_hashes);
    extend_directive(policy, "style-src", replace_nonces(text, kStyleNoncePlaceholder),
                     style_hashes);
  }

  SchemeResponse response;
  response.status = 200;
  response.headers = {{"Content-Type", "text/html; charset=utf-8"},
                      {"Content-Security-Policy", join_policy(policy)}};
  response.body.assign(text.begin(), text.end());
  return response;
}

std::string_view media_type(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
      {".ogg", "audio/ogg"},
      {".mp4", "video/mp4"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  const auto dot = key.rfind('.');
  const auto slash = key.rfind('/');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(key.substr(dot));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [suffix, type] : kTypes) {
      if (ext == suffix) return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace

SchemeResponse answer_app_request(const AppContext& context, std::string_view scheme,
                                  std::string_view uri) {
  std::string_view text = uri.substr(0, uri.find_first_of("?#"));
  const std::string prefix = std::string(scheme) + "://localhost";
  std::string_view raw_path = text.starts_with(prefix) ? text.substr(prefix.size()) : "";
  if (raw_path.ends_with('/')) raw_path.remove_suffix(1);
  std::string path = text::utf8_lossy(percent_decode(raw_path));
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  const std::array<std::string, 4> candidates{path, path + ".html", path + "/index.html",
                                              "index.html"};
  for (const auto& candidate : candidates) {
    std::string key = make_key(candidate);
    auto bytes = context.assets->get(key);
    if (!bytes) continue;
    if (key.ends_with(".html")) return prepare_page(context, key, *bytes);
    SchemeResponse response;
    response.status = 200;
    response.headers = {{"Content-Type", std::string(media_type(key))}};
    response.body = std::move(*bytes);
    return response;
  }
  return SchemeResponse{.status = 404, .headers = {}, .body = {}};
}

}  // namespace kwenlo::shell
