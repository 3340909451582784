#include "emit_table.hpp"

#include <fmt/format.h>

#include <fstream>
#include <stdexcept>

namespace kwenlo::assetgen {
namespace {

// A C++ string literal; bytes other than printable ASCII as three-digit octal escapes, which
// cannot swallow a following character the way hexadecimal escapes do.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += ch;
    } else {
      out += fmt::format("\\{:03o}", c);
    }
  }
  return out + "\"";
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string displacements(std::string_view name, const PhfLayout& layout) {
  if (layout.displacements.empty()) return "";
  std::string out = fmt::format("constinit const hash::Displacement {}[] = {{\n", name);
  for (const auto& d : layout.displacements) out += fmt::format("    {{{}u, {}u}},\n", d.d1, d.d2);
  return out + "};\n";
}

std::string span_of(std::string_view array, bool empty) {
  return empty ? "{}" : std::string(array);
}

}  // namespace

void emit_table(const TableModel& model, const std::filesystem::path& out_dir) {
  std::filesystem::create_directories(out_dir);
  const std::string base = model.name + "_assets";
  const std::string blob_symbol = "kwenlo_" + model.name + "_assets_blob";
  const std::filesystem::path bin_path = std::filesystem::absolute(out_dir / (base + ".bin"));

  // The blob in table order, so iterating the table reads memory front to back.
  std::string blob;
  std::vector<std::size_t> offsets(model.files.size());
  for (std::size_t index : model.assets.slots) {
    offsets[index] = blob.size();
    const auto& stored = model.files[index].compressed;
    blob.append(stored.begin(), stored.end());
  }
  const std::size_t blob_size = blob.size();
  if (blob.empty()) blob.push_back('\0');  // an object must have a size
  write_file(bin_path, blob);

  std::string incbin_path;
  for (char c : bin_path.string()) {
    if (c == '"' || c == '\\') incbin_path += '\\';
    incbin_path += c;
  }
  write_file(out_dir / (base + ".S"), fmt::format("  .section .rodata\n"
                                                  "  .balign 16\n"
                                                  "  .global {0}\n"
                                                  "  .type {0}, @object\n"
                                                  "{0}:\n"
                                                  "  .incbin \"{1}\"\n"
                                                  "  .size {0}, .-{0}\n"
                                                  "  .section .note.GNU-stack,\"\",@progbits\n",
                                                  blob_symbol, incbin_path));

  write_file(out_dir / (base + ".hpp"),
             fmt::format("#pragma once\n"
                         "// Generated from a frontend folder by the asset table build step.\n"
                         "#include \"lib/context/embedded_assets.hpp\"\n\n"
                         "namespace kwenlo::generated {{\n\n"
                         "extern const app::AssetTables {}_asset_tables;\n\n"
                         "}}  // namespace kwenlo::generated\n",
                         model.name));

  std::string cpp = fmt::format(
      "// Generated from a frontend folder by the asset table build step; do not edit.\n"
      "#include \"{0}.hpp\"\n\n"
      "extern \"C\" const unsigned char {1}[{2}];\n\n"
      "namespace kwenlo::generated {{\n"
      "namespace {{\n\n"
      "using shell::CspHash;\n"
      "constexpr auto kScript = CspHash::Kind::Script;\n\n",
      base, blob_symbol, blob.size());

  cpp += displacements("kAssetDisplacements", model.assets);
  if (!model.assets.slots.empty()) {
    cpp += "constinit const hash::PhfEntry<std::span<const std::uint8_t>> kAssetEntries[] = {\n";
    for (std::size_t index : model.assets.slots) {
      const auto& file = model.files[index];
      cpp += fmt::format("    {{{}, {{{} + {}, {}}}}},\n", literal(file.key), blob_symbol,
                         offsets[index], file.compressed.size());
    }
    cpp += "};\n";
    // The decoded length of each entry, in the same order: get() makes its buffer that large
    // at once instead of growing it from the compressed length.
    cpp += "constinit const std::size_t kDecodedSizes[] = {\n";
    for (std::size_t index : model.assets.slots) {
      cpp += fmt::format("    {}u,\n", model.files[index].bytes.size());
    }
    cpp += "};\n";
  }
  if (!model.script_hashes.empty()) {
    cpp += "constinit const CspHash kScriptHashes[] = {\n";
    for (const auto& text : model.script_hashes)
      cpp += fmt::format("    {{kScript, {}}},\n", literal(text));
    cpp += "};\n";
  }
  for (std::size_t p = 0; p < model.pages.size(); ++p) {
    if (model.page_hashes[p].empty()) continue;
    cpp += fmt::format("constinit const CspHash kPage{}[] = {{\n", p);
    for (const auto& text : model.page_hashes[p])
      cpp += fmt::format("    {{kScript, {}}},\n", literal(text));
    cpp += "};\n";
  }
  cpp += displacements("kPageDisplacements", model.page_map);
  if (!model.page_map.slots.empty()) {
    cpp += "constinit const hash::PhfEntry<std::span<const CspHash>> kPageEntries[] = {\n";
    for (std::size_t p : model.page_map.slots) {
      cpp += fmt::format("    {{{}, {}}},\n", literal(model.files[model.pages[p]].key),
                         span_of(fmt::format("kPage{}", p), model.page_hashes[p].empty()));
    }
    cpp += "};\n";
  }
  cpp += fmt::format(
      "\n}}  // namespace\n\n"
      "// {} files, {} bytes compressed.\n"
      "constinit const app::AssetTables {}_asset_tables{{\n"
      "    .assets = {{{}ULL, {}, {}}},\n"
      "    .script_hashes = {},\n"
      "    .pages = {{{}ULL, {}, {}}},\n"
      "    .decoded_sizes = {},\n"
      "}};\n\n"
      "}}  // namespace kwenlo::generated\n",
      model.files.size(), blob_size, model.name, model.assets.hash_key,
      span_of("kAssetDisplacements", model.assets.displacements.empty()),
      span_of("kAssetEntries", model.assets.slots.empty()),
      span_of("kScriptHashes", model.script_hashes.empty()), model.page_map.hash_key,
      span_of("kPageDisplacements", model.page_map.displacements.empty()),
      span_of("kPageEntries", model.page_map.slots.empty()),
      span_of("kDecodedSizes", model.assets.slots.empty()));
  write_file(out_dir / (base + ".cpp"), cpp);
}

}  // namespace kwenlo::assetgen
