// Writes a synthetic frontend folder shaped like the real web application's build output:
// 525 files (305 scripts, 196 style sheets, 10 pages, 8 SVG, 2 PNG, 2 icons, 2 MP3), about
// 15.7 MB, with one main script of about 6.8 MB. Contents are deterministic pseudo-code that
// compresses about as well as minified code; some scripts use CR LF line ends.
//   kwenlo_synth_frontend OUT_DIR
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The main script size is exact. The other two totals are split by sizes(), which adds 64 bytes
// per file, so the real totals end slightly higher.
constexpr std::size_t kMainScriptSize = 6'800'000;
constexpr std::size_t kOtherScriptsSize = 7'000'000;  // over the other 304 scripts
constexpr std::size_t kStyleSize = 1'620'000;         // over the 196 style sheets

// A splitmix64 step, so the same seed gives the same sequence. below(n) reduces by modulo, so n
// must not be 0.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

// One generator is shared by every helper, so each file's contents depend on the order of all
// earlier draws. Reordering or adding a write changes every later file.
Rng rng(20240611);

std::string content_hash() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  // Eight characters from the 64-symbol alphabet, one draw each.
  for (int i = 0; i < 8; ++i) text += kAlphabet[rng.below(64)];
  return text;
}

const std::vector<std::string>& identifiers() {
  // Built once, on the first call: 4000 names of 1 to 5 characters, drawn from rng at whatever
  // point that call happens.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_$";
    for (int i = 0; i < 4000; ++i) {
      std::string name;
      const std::size_t length = 1 + rng.below(5);
      // sizeof minus 1 leaves out the terminating null, so it is never picked.
      for (std::size_t k = 0; k < length; ++k) name += kLetters[rng.below(sizeof kLetters - 1)];
      out.push_back(name);
    }
    return out;
  }();
  return names;
}

std::string word() {
  return identifiers()[rng.below(identifiers().size())];
}

// Appends randomly chosen, filled-in shapes line by line until the size is reached, then truncates
// to exactly size, which may cut a line or a CR LF pair.
std::string script_text(std::size_t size, bool crlf) {
  static const char* const kShapes[] = {
      "function {0}({1},{2}){{return {1}.map(({3})=>{3}.id==={2}?{{...{3},{4}:!0}}:{3})}}",
      "const {0}=({1})=>{1}&&typeof {1}===\"object\"?Object.keys({1}).length:0;",
      "export const {0}={{{1}:\"{2}\",{3}:[{4},{1}],{2}:null}};",
      "if({0}.{1}>{2}){{{3}.push({0});{4}({0},\"{1}\")}}else{{{3}.length=0}}",
      "async function {0}(){{const {1}=await {2}(\"/api/v1/{3}\");return {1}.{4}}}",
      "class {0} extends {1}{{constructor({2}){{super();this.{3}={2}||[]}}}}",
      "var {0}=new Map,{1}=[\"{2}\",\"{3}\",\"{4}\"];",
      "try{{{0}.{1}({2})}}catch({3}){{console.warn(\"{4}\",{3})}}",
  };
  std::string text;
  text.reserve(size + 256);
  while (text.size() < size) {
    std::string line = kShapes[rng.below(std::size(kShapes))];
    // Each placeholder gets one name that replaces every occurrence, so {1} used twice in a shape
    // stays the same identifier. The 3 passed to replace is the length of a mark such as {0}.
    for (int slot = 0; slot < 5; ++slot) {
      const std::string mark = "{" + std::to_string(slot) + "}";
      const std::string name = word();
      for (std::size_t at; (at = line.find(mark)) != std::string::npos;) line.replace(at, 3, name);
    }
    // Doubled braces are undone only after every placeholder is filled, so the fmt-style escapes
    // in the shapes end up as single braces.
    for (std::size_t at; (at = line.find("{{")) != std::string::npos;) line.replace(at, 2, "{");
    for (std::size_t at; (at = line.find("}}")) != std::string::npos;) line.replace(at, 2, "}");
    text += line;
    text += crlf ? "\r\n" : "\n";
  }
  text.resize(size);
  return text;
}

std::string style_text(std::size_t size) {
  std::string text;
  while (text.size() < size) {
    // Margins run from 0 to 31px and colors are 100000 plus 0..899998, so a color always has six
    // digits.
    text += "." + word() + "-" + word() + "{display:flex;margin:" + std::to_string(rng.below(32)) +
            "px;color:#" + std::to_string(100000 + rng.below(899999)) + "}\n";
  }
  text.resize(size);
  return text;
}

std::string binary(std::size_t size) {
  std::string bytes;
  // One draw per byte keeps its low 8 bits, giving data that barely compresses.
  for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(rng.next() & 0xff);
  return bytes;
}

std::string svg(std::size_t size) {
  std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\">";
  // The loop stops once the closing tag's 6 characters would reach size, so the result is at least
  // size long and can exceed it by up to one circle element.
  while (text.size() + 6 < size) {
    text += "<circle cx=\"" + std::to_string(rng.below(64)) + "\" cy=\"" +
            std::to_string(rng.below(64)) + "\" r=\"3\"/>";
  }
  return text + "</svg>";
}

std::string page(const std::string& title, const std::vector<std::string>& inline_scripts,
                 bool style_nonce, const std::vector<std::string>& sources) {
  std::string html =
      "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>" + title + "</title>\n";
  if (style_nonce) html += "<style nonce=\"KWENLO_STYLE_NONCE_VALUE\">body{margin:0}</style>\n";
  // Inline scripts come before module scripts in the head.
  for (const auto& script : inline_scripts) html += "<script>" + script + "</script>\n";
  for (const auto& src : sources) html += "<script type=\"module\" src=\"" + src + "\"></script>\n";
  return html + "</head><body><div id=\"app\"></div></body></html>\n";
}

void write(const fs::path& root, const std::string& key, const std::string& bytes) {
  // The key starts with /, which is stripped here, because joining root with an absolute path
  // would replace root.
  const fs::path path = root / key.substr(1);
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "kwenlo_synth_frontend: cannot write %s\n", path.c_str());
    // Any write failure ends the process at once with status 1.
    std::exit(1);
  }
}

// Splits `total` over `count` files with a long tail: a few large ones, many small.
std::vector<std::size_t> sizes(std::size_t count, std::size_t total) {
  std::vector<double> weights;
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // u runs from 0.001 to 1, so u cubed plus 0.02 gives weights from about 0.02 to 1.02. Before
    // the 64-byte floor, the largest share is about 51 times the smallest.
    const double u = static_cast<double>(rng.below(1000) + 1) / 1000.0;
    weights.push_back(u * u * u + 0.02);
    sum += weights.back();
  }
  std::vector<std::size_t> out;
  // Each share is floored to whole bytes and then 64 is added, so no file is empty.
  for (double w : weights)
    out.push_back(static_cast<std::size_t>(w / sum * static_cast<double>(total)) + 64);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kwenlo_synth_frontend OUT_DIR\n");
    return 2;
  }
  const fs::path root = argv[1];
  // Clearing the folder first keeps files from earlier runs out of the output.
  fs::remove_all(root);

  // /assets/: 289 scripts (the first is the main script), 187 style sheets, a logo, a sound.
  const std::string main_script = "/assets/index-" + content_hash() + ".js";
  write(root, main_script, script_text(kMainScriptSize, false));
  const auto script_sizes = sizes(304, kOtherScriptsSize);
  std::size_t next_script = 0;
  auto other_script = [&](const std::string& key) {
    // Every 16th script from index 5 (5, 21, 37, ...) uses CR LF line ends.
    const bool crlf = next_script % 16 == 5;
    write(root, key, script_text(script_sizes[next_script++], crlf));
  };
  // Chunks 1 to 288, plus the main script, make 289 scripts under /assets/.
  for (int i = 1; i < 289; ++i)
    other_script("/assets/chunk" + std::to_string(i) + "-" + content_hash() + ".js");
  const auto style_sizes = sizes(196, kStyleSize);
  std::size_t next_style = 0;
  auto style = [&](const std::string& key) {
    write(root, key, style_text(style_sizes[next_style++]));
  };
  for (int i = 0; i < 187; ++i)
    style("/assets/style" + std::to_string(i) + "-" + content_hash() + ".css");
  write(root, "/assets/logo-" + content_hash() + ".png", binary(24'000));
  write(root, "/assets/call-" + content_hash() + ".mp3", binary(64'000));
  write(root, "/sounds/new-message.mp3", binary(18'000));

  // The root: the application page with five inline scripts, a developer page, icons.
  write(root, "/index.html",
        page("Synthetic",
             {"window.__a=1;", "window.__b=2;\nwindow.__c=3;", "(function(){})();",
              "var t=Date.now();", "console.log('boot');"},
             true, {main_script}));
  write(root, "/dev-bootstrap.html", page("Developer", {"window.__dev=true;"}, true, {}));
  write(root, "/favicon.ico", binary(15'000));
  write(root, "/logo.png", binary(30'000));
  write(root, "/vite.svg", svg(1'500));

  // /games/: a shared folder and one folder per game.
  for (int i = 0; i < 6; ++i)
    write(root, "/games/assets/cover-" + std::to_string(i) + ".svg", svg(4'000));
  // The 187 style sheets in /assets/, these two, and the seven games that have a style sheet use
  // up the 196 precomputed style sizes.
  style("/games/assets/css/theme.css");
  style("/games/assets/css/common.css");
  write(root, "/games/assets/icon.ico", binary(9'000));
  // These 4 shared scripts and the 12 game scripts below bring the other scripts to 288 + 4 + 12 =
  // 304.
  for (const char* name : {"messages", "bridge", "sdk", "loader"}) {
    other_script(std::string("/games/assets/") + name + ".js");
  }
  struct Game {
    const char* name;
    std::vector<const char*> scripts;
    bool style;
    bool svg;
  };
  const Game games[] = {
      {"2048", {"game", "tiles"}, true, false},    {"demo-tap", {}, false, false},
      {"demo-vue", {"app"}, true, false},          {"gomoku", {"game", "ai"}, true, false},
      {"minesweeper", {"game"}, true, false},      {"snake", {"game", "sounds"}, true, true},
      {"tetris", {"game", "pieces"}, true, false}, {"worldcup", {"game", "teams"}, true, false},
  };
  for (const Game& game : games) {
    const std::string dir = std::string("/games/") + game.name + "/";
    std::vector<std::string> sources;
    for (const char* script : game.scripts) {
      sources.push_back(dir + script + ".js");
      other_script(sources.back());
    }
    // Only demo-tap gets an inline script and the style element.
    const bool tap = std::string(game.name) == "demo-tap";
    write(root, dir + "index.html",
          page(game.name,
               tap ? std::vector<std::string>{"document.title='tap';"} : std::vector<std::string>{},
               tap, sources));
    if (game.style) style(dir + "style.css");
    if (game.svg) write(root, dir + "board.svg", svg(2'000));
  }
  // Checks that the layout used exactly the 304 precomputed script sizes and the 196 style sizes.
  if (next_script != 304 || next_style != 196) {
    std::fprintf(stderr, "kwenlo_synth_frontend: made %zu scripts and %zu style sheets\n",
                 next_script + 1, next_style);
    return 1;
  }
  return 0;
}
