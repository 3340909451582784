// Requests of the app address and the preparation of HTML pages, from arbitrary bytes. The
// first byte picks what the rest is: a path below the app address, a whole request address, the
// text of a page, or a configured policy and a path. Nothing may crash, every request is
// answered, a page answer carries the policy and no placeholder, and the handler that keeps
// each page's policy answers byte for byte as a fresh one does.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../tools/assets/phf_build.hpp"
#include "lib/context/embedded_assets.hpp"
#include "platform/compress/brotli.hpp"
#include "platform/shell/app_address.hpp"
#include "platform/text/utf8.hpp"

namespace {

using namespace kwenlo;

// This is the policy configured in the shared context; `check` requires every HTML answer to carry
// it as a Content-Security-Policy header.
constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self' https://web.kwenlo.example; style-src 'self' "
    "'unsafe-inline'; img-src 'self' data: blob:; connect-src 'self' https://api.kwenlo.example";

// Two of the pages carry nonce attributes that must be filled in, and the about page holds a lone
// byte that is not valid UTF-8. The text given for "/fuzz.html" only occupies its key, because
// `FuzzPageAssets` answers that key with the input.
const std::map<std::string, std::string> kFiles = {
    {"/index.html",
     "<!doctype html><html><head><style nonce=\"KWENLO_STYLE_NONCE_VALUE\">p{}</style>"
     "<script>window.a=1</script><script>window.b=2</script></head><body></body></html>"},
    {"/nonces.html",
     "<script nonce=\"KWENLO_SCRIPT_NONCE_VALUE\">1</script><script nonce=\"KWENLO_SCRIPT_NONCE_VALUE\">2"
     "</script><style nonce=\"KWENLO_STYLE_NONCE_VALUE\"></style>"},
    {"/games/2048/index.html", "<!doctype html><title>2048</title>"},
    {"/games/2048/game.js", "console.log(2048)\n"},
    {"/about.html", "<title>about caf\xE9</title>"},
    {"/assets/main.js", "export const x = 1;\r\n"},
    {"/assets/style.css", "body { margin: 0 }"},
    {"/docs/read me.txt", "read me"},
    {"/fuzz.html", "stands for the page under test"},
};

// The table's storage, in slot order, kept for the process.
struct Table {
  // These are the Brotli streams, one per slot. The spans in `entries` point into them, which is
  // why `Table` lives once, in `table()`.
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<hash::PhfEntry<std::span<const std::uint8_t>>> entries;
  std::vector<hash::Displacement> displacements;
  std::vector<std::size_t> sizes;
  // The two script hashes fill `tables.script_hashes`. `index_hashes` is attached only to
  // "/index.html" in the pages table.
  std::vector<shell::CspHash> script_hashes{
      {shell::CspHash::Kind::Script, "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='"},
      {shell::CspHash::Kind::Script, "'sha256-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB='"}};
  std::vector<shell::CspHash> index_hashes{
      {shell::CspHash::Kind::Script, "'sha256-CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC='"}};
  std::vector<hash::PhfEntry<std::span<const shell::CspHash>>> pages;
  std::vector<hash::Displacement> page_displacements;
  app::AssetTables tables;

  // `build_phf` returns displacements and slots, where `slots[i]` is the index into `keys` of the
  // key placed in slot `i`.
  Table() {
    std::vector<std::string> keys;
    for (const auto& [key, text] : kFiles) keys.push_back(key);
    const auto layout = assetgen::build_phf(keys);
    displacements = layout.displacements;
    for (std::size_t index : layout.slots) {
      const std::string& text = kFiles.at(keys[index]);
      streams.push_back(compress::brotli_encode(
          std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 5));
      sizes.push_back(text.size());
    }
    // Spans are taken only after `streams` is complete, so no later `push_back` can move the bytes
    // they view. The keys view the map's own strings, which last for the process.
    for (std::size_t slot = 0; slot < layout.slots.size(); ++slot) {
      entries.push_back({kFiles.find(keys[layout.slots[slot]])->first, streams[slot]});
    }
    // "/fuzz.html" has an empty hash span.
    const std::vector<std::string> page_keys = {"/index.html", "/fuzz.html"};
    const auto page_layout = assetgen::build_phf(page_keys);
    page_displacements = page_layout.displacements;
    for (std::size_t index : page_layout.slots) {
      const bool index_page = page_keys[index] == "/index.html";
      pages.push_back({kFiles.find(page_keys[index])->first,
                       index_page ? std::span<const shell::CspHash>(index_hashes)
                                  : std::span<const shell::CspHash>()});
    }
    // `tables` holds only views into this object's members.
    tables = {.assets = {layout.hash_key, displacements, entries},
              .script_hashes = script_hashes,
              .pages = {page_layout.hash_key, page_displacements, pages},
              .decoded_sizes = sizes};
  }
};

// The table, with "/fuzz.html" answered by the page under test.
class FuzzPageAssets final : public shell::AssetProvider {
 public:
  // `page_` views the current input's bytes and is valid only during one call, so `get` copies it;
  // while `page_` is cleared, "/fuzz.html" reads as an empty page.
  explicit FuzzPageAssets(const app::AssetTables& tables) : inner_(tables) {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    if (key == "/fuzz.html") return std::vector<std::uint8_t>(page_.begin(), page_.end());
    return inner_.get(key);
  }
  void iterate(const std::function<void(std::string_view, std::span<const std::uint8_t>)>& visit)
      const override {
    inner_.iterate(visit);
  }
  std::vector<shell::CspHash> page_hashes(std::string_view key) const override {
    return inner_.page_hashes(key);
  }
  void set_page(std::span<const std::uint8_t> page) { page_ = page; }

 private:
  app::EmbeddedAssets inner_;
  std::span<const std::uint8_t> page_;
};

const Table& table() {
  static const Table instance;
  return instance;
}

shell::AppContext make_context(std::string_view policy) {
  shell::AppContext context;
  context.config.app.security.csp = std::string(policy);
  context.assets = std::make_unique<FuzzPageAssets>(table().tables);
  return context;
}

// Nonces 1, 2, 3, … from `next`.
shell::NonceSource counting(std::uint64_t& next) {
  // The counter is captured by reference, so it must outlive the handler. Each nonce asked for
  // takes the next number: with `next` at 1, two nonces are 1 and 2, and `next` becomes 3.
  return [&next](std::span<std::uint64_t> out) {
    for (auto& value : out) value = next++;
  };
}

// Every answer must have status 200 and at least one header. Only answers whose first header value
// is the HTML type are checked further: exactly two headers, the second named
// Content-Security-Policy, a body that is valid UTF-8, and no placeholder left in it.
void check(const shell::SchemeResponse& response) {
  if (response.status != 200 || response.headers.empty()) std::abort();
  if (response.headers[0].second != "text/html; charset=utf-8") return;
  if (response.headers.size() != 2 || response.headers[1].first != "Content-Security-Policy") {
    std::abort();
  }
  const std::string_view body(reinterpret_cast<const char*>(response.body.data()),
                              response.body.size());
  if (!text::utf8_valid(body)) std::abort();
  if (body.find(shell::kScriptNoncePlaceholder) != std::string_view::npos ||
      body.find(shell::kStyleNoncePlaceholder) != std::string_view::npos) {
    std::abort();
  }
}

bool same(const shell::SchemeResponse& a, const shell::SchemeResponse& b) {
  return a.status == b.status && a.headers == b.headers && a.body == b.body;
}

// Answers `uri` with the kept handler and with a fresh one, from the same nonces.
void answer_both(const shell::AppContext& context, const shell::AppAddress& kept,
                 std::uint64_t& next, std::string_view uri) {
  // The kept handler answers first. A fresh handler then replays from the same starting number and
  // must produce the same answer and use the same number of nonces: if `next` goes from 4 to 6,
  // `again` must also reach 6.
  const std::uint64_t first = next;
  const auto response = kept.answer(uri);
  check(response);
  std::uint64_t again = first;
  const shell::AppAddress fresh(context, "kwenlo", counting(again));
  if (!same(response, fresh.answer(uri)) || again != next) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The statics last across inputs, so the kept handler carries its state from earlier inputs
  // while each fresh one starts new. `next` is declared before `kept` because `counting` captures
  // it.
  static shell::AppContext context = make_context(kPolicy);
  static std::uint64_t next = 1;
  static const shell::AppAddress kept(context, "kwenlo", counting(next));
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // The cast holds because `make_context` always installs a `FuzzPageAssets`.
  auto& assets = static_cast<FuzzPageAssets&>(*context.assets);
  // Clearing the page first drops the view of an earlier input's bytes.
  assets.set_page({});
  switch (data[0] % 4) {
    case 0:  // a path below the app address
      answer_both(context, kept, next, "kwenlo://localhost" + rest);
      break;
    case 1:  // a whole request address
      answer_both(context, kept, next, rest);
      break;
    case 2:  // the text of a page
      // This view into `data` stays valid until the function returns.
      assets.set_page(std::span(data + 1, size - 1));
      answer_both(context, kept, next, "kwenlo://localhost/fuzz.html");
      break;
    default: {  // a configured policy, then a path
      const auto newline = rest.find('\n');
      const shell::AppContext configured = make_context(std::string_view(rest).substr(0, newline));
      std::uint64_t own = 1;
      const shell::AppAddress handler(configured, "kwenlo", counting(own));
      const std::string uri =
          "kwenlo://localhost" + (newline == std::string::npos ? "" : rest.substr(newline + 1));
      answer_both(configured, handler, own, uri);
      break;
    }
  }
  return 0;
}
