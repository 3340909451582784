// Build step: turns every file of a frontend folder into the program's asset table.
//   kwenlo_asset_table --input DIR --out-dir DIR --name NAME [--quality 0..11] [--threads N]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <thread>

#include "emit_table.hpp"
#include "inline_scripts.hpp"
#include "script_hash.hpp"

namespace {

using namespace kwenlo::assetgen;

struct Options {
  std::string input;
  std::string out_dir;
  std::string name;
  int quality = 11;
  // hardware_concurrency may return 0, so the default is clamped to 1..4.
  unsigned threads = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
};

// Accepts only a-z, 0-9 and _, since the name becomes part of generated symbol names such as
// kwenlo_<name>_assets_blob.
bool identifier(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

Options parse(int argc, char** argv) {
  Options options;
  // Arguments are read as flag and value pairs. With an even argc a flag is left without a value:
  // prog --input gives argc 2, the loop reads nothing, and the check below rejects it.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const char* value = argv[i + 1];
    // A flag may repeat, and the last value wins. atoi turns a non-number into 0, so a bad
    // --quality becomes 0 and a bad --threads becomes 1.
    if (flag == "--input")
      options.input = value;
    else if (flag == "--out-dir")
      options.out_dir = value;
    else if (flag == "--name")
      options.name = value;
    else if (flag == "--quality")
      options.quality = std::atoi(value);
    else if (flag == "--threads")
      options.threads = static_cast<unsigned>(std::max(1, std::atoi(value)));
    else
      throw std::runtime_error("unknown option " + std::string(flag));
  }
  if (argc % 2 == 0 || options.input.empty() || options.out_dir.empty() ||
      !identifier(options.name) || options.quality < 0 || options.quality > 11) {
    throw std::runtime_error(
        "usage: kwenlo_asset_table --input DIR --out-dir DIR --name NAME(a-z0-9_) "
        "[--quality 0..11] [--threads N]");
  }
  return options;
}

// A view over the bytes with no copy, valid only while the file stays in the model.
std::string_view text_of(const SourceFile& file) {
  return {reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()};
}

TableModel make_model(const Options& options) {
  TableModel model;
  model.name = options.name;
  model.files = read_asset_folder(options.input);
  compress_all(model.files, options.quality, options.threads);

  std::vector<std::string> keys;
  for (const auto& file : model.files) keys.push_back(file.key);
  model.assets = build_phf(keys);

  std::vector<std::string> page_keys;
  // Walking slots instead of files puts the script hashes in table order.
  for (std::size_t index : model.assets.slots) {
    const SourceFile& file = model.files[index];
    if (file.key.ends_with(".js")) model.script_hashes.push_back(script_file_sha256(text_of(file)));
  }
  // Pages are collected in key order, and page_hashes gets an entry for each page even when it has
  // no inline scripts, so pages, page_keys and page_hashes stay aligned by index.
  for (std::size_t i = 0; i < model.files.size(); ++i) {
    if (!model.files[i].key.ends_with(".html")) continue;
    model.pages.push_back(i);
    page_keys.push_back(model.files[i].key);
    auto& hashes = model.page_hashes.emplace_back();
    for (const auto& script : inline_scripts(text_of(model.files[i]))) {
      hashes.push_back(csp_sha256(script));
    }
  }
  // page_map slots index page_keys, which matches pages index for index.
  model.page_map = build_phf(page_keys);
  return model;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parse(argc, argv);
    const TableModel model = make_model(options);
    emit_table(model, options.out_dir);
    std::size_t raw = 0;
    std::size_t stored = 0;
    for (const auto& file : model.files) {
      raw += file.bytes.size();
      stored += file.compressed.size();
    }
    std::printf("asset table %s: %zu files, %zu bytes, %zu compressed, %zu scripts, %zu pages\n",
                options.name.c_str(), model.files.size(), raw, stored, model.script_hashes.size(),
                model.pages.size());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kwenlo_asset_table: %s\n", error.what());
    return 1;
  }
}
