#pragma once
// Writes the asset table as program constants: one binary blob of the compressed contents
// (pulled in by the assembler's .incbin, so large tables compile fast) and a C++ source with
// the maps and hash texts that refer into it.
#include <filesystem>
#include <string>
#include <vector>

#include "asset_folder.hpp"
#include "phf_build.hpp"

namespace kwenlo::assetgen {

struct TableModel {
  std::string name;                        // C identifier part: the record is `<name>_asset_tables`
  std::vector<SourceFile> files;           // sorted by key
  PhfLayout assets;                        // slots index into `files`
  std::vector<std::string> script_hashes;  // quoted sources, in table order
  std::vector<std::size_t> pages;          // indexes into `files` of the HTML pages
  PhfLayout page_map;                      // slots index into `pages`
  std::vector<std::vector<std::string>> page_hashes;  // per entry of `pages`, document order
};

// Writes <name>_assets.bin, .S, .hpp and .cpp into `out_dir`.
void emit_table(const TableModel& model, const std::filesystem::path& out_dir);

}  // namespace kwenlo::assetgen
