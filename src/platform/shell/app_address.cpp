#include "platform/shell/app_address.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypto/system_random.hpp"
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
  const std::size_t first = text.find('%');
  if (first == std::string_view::npos) return std::string(text);  // the usual path
  std::string out;
  out.reserve(text.size());
  out.append(text.substr(0, first));
  for (std::size_t i = first; i < text.size(); ++i) {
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

// The first place of `a` or `b` in `text` (npos: none). find_first_of would call memchr once
// per character, which showed in the cost of an answer.
std::size_t first_of(std::string_view text, char a, char b, std::size_t from = 0) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == a || text[i] == b) return i;
  }
  return std::string_view::npos;
}

// "/" and the path's components joined by "/"; "/" and "\" both separate, empty components and
// "." vanish, ".." stays (and so names no entry).
std::string make_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = first_of(path, '/', '\\', start);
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

struct Directive {
  std::string name;
  std::vector<std::string> sources;
  // Where the answer's nonces go: before the source with this index (none: no nonce here).
  std::optional<std::size_t> nonce_slot;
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

// A directive that gets nonces or hashes: created if missing, 'self' added if missing, then the
// place of the nonces, then the hashes.
void extend_directive(std::vector<Directive>& policy, std::string_view name, bool with_nonces,
                      const std::vector<std::string_view>& hashes) {
  if (!with_nonces && hashes.empty()) return;
  auto it = std::find_if(policy.begin(), policy.end(),
                         [&](const Directive& d) { return d.name == name; });
  if (it == policy.end()) {
    policy.push_back(Directive{.name = std::string(name), .sources = {}, .nonce_slot = {}});
    it = std::prev(policy.end());
  }
  auto& sources = it->sources;
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) {
    sources.emplace_back("'self'");
  }
  if (with_nonces) it->nonce_slot = sources.size();
  for (std::string_view hash : hashes) sources.emplace_back(hash);
}

}  // namespace

// The joined policy of one page, with the places where the nonce sources of its script-src and
// style-src directives go (" 'nonce-N'" each), in text order.
struct AppAddress::Policy {
  HeaderTemplate header;
  std::array<bool, 2> place_is_script{};  // of each place, in text order
  std::size_t places = 0;

  Policy(std::string text, std::vector<std::size_t> offsets, std::array<bool, 2> script,
         std::size_t count)
      : header(std::move(text), std::move(offsets)), place_is_script(script), places(count) {}
};

namespace {

std::shared_ptr<const AppAddress::Policy> join_policy(const std::vector<Directive>& directives) {
  std::string text;
  std::vector<std::size_t> offsets;
  std::array<bool, 2> script{};
  for (const auto& directive : directives) {
    if (!text.empty()) text += "; ";
    text += directive.name;
    for (std::size_t i = 0; i <= directive.sources.size(); ++i) {
      if (directive.nonce_slot == i && offsets.size() < script.size()) {
        script[offsets.size()] = directive.name == "script-src";
        offsets.push_back(text.size());
      }
      if (i == directive.sources.size()) break;
      text += ' ';
      text += directive.sources[i];
    }
  }
  const std::size_t count = offsets.size();
  return std::make_shared<const AppAddress::Policy>(std::move(text), std::move(offsets), script,
                                                    count);
}

// A nonce as decimal digits, without a heap allocation.
struct Decimal {
  std::array<char, 20> digits;
  std::size_t length;
  std::string_view view() const { return {digits.data(), length}; }
};

// A placeholder found in the page text, and the nonce written in its place.
struct Placeholder {
  std::size_t at;
  std::size_t length;
  bool script;
  Decimal nonce;
};

// The placeholders of a page: the usual handful held in place, more in a vector.
class Placeholders {
 public:
  void push_back(const Placeholder& placeholder) {
    if (many_.empty() && count_ < few_.size()) {
      few_[count_++] = placeholder;
      return;
    }
    if (many_.empty()) many_.assign(few_.begin(), few_.begin() + count_);
    many_.push_back(placeholder);
  }
  std::span<Placeholder> all() {
    return many_.empty() ? std::span(few_.data(), count_) : std::span(many_);
  }

 private:
  std::array<Placeholder, 8> few_;
  std::size_t count_ = 0;
  std::vector<Placeholder> many_;
};

// Every placeholder of both kinds, in text order, in one pass. Both begin with the same
// character, which occurs nowhere else in either, so no placeholder can overlap another: taking
// each where it starts is the same as replacing one kind after the other.
void find_placeholders(std::string_view text, Placeholders& found) {
  static_assert(kScriptNoncePlaceholder.front() == kStyleNoncePlaceholder.front());
  for (std::size_t at = text.find(kScriptNoncePlaceholder.front()); at != std::string_view::npos;
       at = text.find(kScriptNoncePlaceholder.front(), at)) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with(kScriptNoncePlaceholder)) {
      found.push_back({at, kScriptNoncePlaceholder.size(), true});
      at += kScriptNoncePlaceholder.size();
    } else if (rest.starts_with(kStyleNoncePlaceholder)) {
      found.push_back({at, kStyleNoncePlaceholder.size(), false});
      at += kStyleNoncePlaceholder.size();
    } else {
      ++at;
    }
  }
}

Decimal decimal(std::uint64_t value) {
  Decimal out{};
  out.length = static_cast<std::size_t>(
      std::to_chars(out.digits.data(), out.digits.data() + out.digits.size(), value).ptr -
      out.digits.data());
  return out;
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

void system_nonces(std::span<std::uint64_t> out) {
  crypto::system_random(std::as_writable_bytes(out));
}

void BatchedSystemNonces::operator()(std::span<std::uint64_t> out) {
  std::lock_guard lock(mutex_);
  for (auto& value : out) {
    if (used_ == batch_.size()) {
      system_nonces(batch_);
      used_ = 0;
    }
    value = batch_[used_];
    batch_[used_++] = 0;  // handed out: not kept
  }
}

AppAddress::AppAddress(const AppContext& context, std::string_view scheme, NonceSource nonces)
    : context_(context), prefix_(std::string(scheme) + "://localhost"), nonces_(std::move(nonces)) {
  if (!nonces_) {
    nonces_ = [batched = std::make_shared<BatchedSystemNonces>()](std::span<std::uint64_t> out) {
      (*batched)(out);
    };
  }
}

AppAddress::~AppAddress() = default;

const AppAddress::Page* AppAddress::known_page(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const auto found = pages_.find(key);
  return found == pages_.end() ? nullptr : &found->second;
}

std::shared_ptr<const AppAddress::Policy> AppAddress::make_policy(std::string_view key,
                                                                  bool script_nonces,
                                                                  bool style_nonces) const {
  const SecurityConfig& security = context_.config.app.security;
  std::vector<Directive> directives = split_policy(security.csp);
  if (!security.dangerous_disable_asset_csp_modification) {
    std::vector<std::string_view> script_hashes;
    std::vector<std::string_view> style_hashes;
    const std::vector<CspHash> hashes = context_.assets->page_hashes(key);
    for (const auto& hash : hashes) {
      (hash.kind == CspHash::Kind::Script ? script_hashes : style_hashes).push_back(hash.text);
    }
    extend_directive(directives, "script-src", script_nonces, script_hashes);
    extend_directive(directives, "style-src", style_nonces, style_hashes);
  }
  return join_policy(directives);
}

SchemeResponse AppAddress::prepare_page(const std::string& key,
                                        std::vector<std::uint8_t> bytes) const {
  // The same page as at its first answer unless the table changed, which it never does; its
  // size stands guard all the same.
  const Page* known = known_page(key);
  if (known != nullptr && known->size != bytes.size()) known = nullptr;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const bool valid = known ? known->valid_utf8 : text::utf8_valid(text);
  std::string repaired;
  if (!valid) {
    repaired = text::utf8_lossy(text);
    text = repaired;
  }
  const bool modify = !context_.config.app.security.dangerous_disable_asset_csp_modification;
  Placeholders found;
  if (modify) find_placeholders(text, found);
  const std::span<Placeholder> placeholders = found.all();

  // The nonces of this answer: the script ones in page order, then the style ones. Up to a
  // handful (the usual page) without a heap allocation.
  std::size_t script_count = 0;
  for (const auto& placeholder : placeholders) script_count += placeholder.script ? 1 : 0;
  std::array<std::uint64_t, 8> few;
  std::vector<std::uint64_t> many;
  std::span<std::uint64_t> numbers(few.data(), placeholders.size());
  if (placeholders.size() > few.size()) {
    many.resize(placeholders.size());
    numbers = many;
  }
  if (!numbers.empty()) nonces_(numbers);
  {
    std::size_t next_script = 0;
    std::size_t next_style = script_count;
    for (auto& placeholder : placeholders) {
      placeholder.nonce = decimal(numbers[placeholder.script ? next_script++ : next_style++]);
    }
  }

  const bool script_nonces = script_count > 0;
  const bool style_nonces = placeholders.size() > script_count;
  const Policy* policy = nullptr;
  std::shared_ptr<const Policy> made;
  if (known && known->script_nonces == script_nonces && known->style_nonces == style_nonces) {
    policy = known->policy.get();
  } else {
    made = make_policy(key, script_nonces, style_nonces);
    policy = made.get();
    // A page's record, once kept, never changes: a pointer to it stays good without the lock.
    std::lock_guard lock(mutex_);
    pages_.try_emplace(key, Page{.size = bytes.size(),
                                 .valid_utf8 = valid,
                                 .script_nonces = script_nonces,
                                 .style_nonces = style_nonces,
                                 .policy = made});
  }
  // The nonce sources of each place of the policy, " 'nonce-N'" for each of its nonces: up to a
  // handful on the stack, more in a buffer of their own.
  constexpr std::size_t kSourceMax = 29;  // " 'nonce-", 20 digits, "'"
  std::array<char, 8 * kSourceMax> few_sources;
  std::string many_sources;
  char* sources = few_sources.data();
  if (placeholders.size() > few.size()) {
    many_sources.resize(placeholders.size() * kSourceMax);
    sources = many_sources.data();
  }
  std::array<std::string_view, 2> parts{};
  for (std::size_t place = 0; place < policy->places; ++place) {
    char* const begin = sources;
    for (const auto& placeholder : placeholders) {
      if (placeholder.script != policy->place_is_script[place]) continue;
      for (const std::string_view piece :
           {std::string_view(" 'nonce-"), placeholder.nonce.view(), std::string_view("'")}) {
        std::memcpy(sources, piece.data(), piece.size());
        sources += piece.size();
      }
    }
    parts[place] = std::string_view(begin, static_cast<std::size_t>(sources - begin));
  }

  // The content type's text is shared too: one allocation less per answer.
  static const HeaderText kHtmlType(
      std::make_shared<const std::string>("text/html; charset=utf-8"));
  SchemeResponse response;
  response.status = 200;
  response.headers.reserve(2);
  response.headers.emplace_back("Content-Type", kHtmlType);
  response.headers.emplace_back("Content-Security-Policy",
                                policy->header.fill(std::span(parts.data(), policy->places)));
  if (repaired.empty()) {
    // Each nonce is no longer than its placeholder: the text only moves towards its start, in
    // the decoded buffer itself.
    static_assert(kScriptNoncePlaceholder.size() >=
                  std::numeric_limits<std::uint64_t>::digits10 + 1);
    static_assert(kStyleNoncePlaceholder.size() >=
                  std::numeric_limits<std::uint64_t>::digits10 + 1);
    std::uint8_t* data = bytes.data();
    std::size_t to = placeholders.empty() ? bytes.size() : placeholders.front().at;
    for (std::size_t i = 0; i < placeholders.size(); ++i) {
      const std::string_view nonce = placeholders[i].nonce.view();
      std::memcpy(data + to, nonce.data(), nonce.size());
      to += nonce.size();
      const std::size_t from = placeholders[i].at + placeholders[i].length;
      const std::size_t end = i + 1 < placeholders.size() ? placeholders[i + 1].at : bytes.size();
      std::memmove(data + to, data + from, end - from);
      to += end - from;
    }
    bytes.resize(to);
    response.body = std::move(bytes);
    return response;
  }
  // A repaired text: each placeholder replaced by its nonce, written straight into a new buffer.
  std::size_t size = text.size();
  for (std::size_t i = 0; i < placeholders.size(); ++i) {
    size = size - placeholders[i].length + placeholders[i].nonce.length;
  }
  std::vector<std::uint8_t>& body = response.body;
  body.resize(size);
  std::uint8_t* out = body.data();
  auto append = [&out](std::string_view part) {
    if (part.empty()) return;
    std::memcpy(out, part.data(), part.size());
    out += part.size();
  };
  std::size_t from = 0;
  for (std::size_t i = 0; i < placeholders.size(); ++i) {
    append(text.substr(from, placeholders[i].at - from));
    append(placeholders[i].nonce.view());
    from = placeholders[i].at + placeholders[i].length;
  }
  append(text.substr(from));
  return response;
}

SchemeResponse AppAddress::answer(std::string_view uri) const {
  std::string_view text = uri.substr(0, first_of(uri, '?', '#'));
  std::string_view raw_path = text.starts_with(prefix_) ? text.substr(prefix_.size()) : "";
  if (raw_path.ends_with('/')) raw_path.remove_suffix(1);
  std::string path = percent_decode(raw_path);
  if (!text::utf8_valid(path)) path = text::utf8_lossy(path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  for (int step = 0; step < 4; ++step) {
    std::string key = make_key(step == 0   ? path
                               : step == 1 ? path + ".html"
                               : step == 2 ? path + "/index.html"
                                           : std::string("index.html"));
    auto bytes = context_.assets->get(key);
    if (!bytes) continue;
    if (key.ends_with(".html")) return prepare_page(key, std::move(*bytes));
    SchemeResponse response;
    response.status = 200;
    response.headers = {{"Content-Type", std::string(media_type(key))}};
    response.body = std::move(*bytes);
    return response;
  }
  return SchemeResponse{.status = 404, .headers = {}, .body = {}};
}

SchemeResponse answer_app_request(const AppContext& context, std::string_view scheme,
                                  std::string_view uri) {
  return AppAddress(context, scheme).answer(uri);
}

}  // namespace kwenlo::shell
