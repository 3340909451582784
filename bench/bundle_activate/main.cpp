// Activates a generated bundle archive (about 525 files, 15 MB unpacked, 4 MB deflated) and
// sets its time beside `bsdtar -xf` and `unzip -q`, each followed by `sha256sum`, measured on the
// same archive into the same kind of folder; then its peak memory beside the archive size plus
// the largest entry, and libdeflate against zlib for inflating and CRC-32.
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "lib/bundle/activate.hpp"
#include "platform/hash/sha256.hpp"
#include "platform/zip/archive.hpp"
#include "unit/zip/zip_builder.hpp"

namespace {

namespace fs = std::filesystem;
using kwenlo::zip::testing::Bytes;
using kwenlo::zip::testing::TestEntry;
using Clock = std::chrono::steady_clock;

// Source-like text: identifiers and punctuation from a small vocabulary with random numbers,
// which deflates to roughly a fifth, like minified scripts.
std::string code_text(std::mt19937& rng, std::size_t size) {
  static const char* words[] = {"function", "return",  "const", "let",   "this",  "props",
                                "state",    "=>",      "{",     "}",     "(",     ")",
                                ";",        ".",       ",",     "await", "async", "import",
                                "export",   "default", "class", "new",   "null",  "true"};
  std::string text;
  text.reserve(size + 16);
  while (text.size() < size) {
    if (rng() % 8 == 0) {
      text += "v" + std::to_string(rng() % 2000);
    } else {
      text += words[rng() % std::size(words)];
    }
    text.push_back(rng() % 9 == 0 ? '\n' : ' ');
  }
  text.resize(size);
  return text;
}

std::string noise(std::mt19937& rng, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

struct Bundle {
  Bytes archive;
  std::size_t files = 0;
  std::size_t unpacked = 0;
  std::size_t largest = 0;
};

Bundle make_bundle() {
  std::mt19937 rng(525);
  std::vector<TestEntry> entries;
  entries.push_back({.name = "index.html", .content = code_text(rng, 2000), .method = 8});
  entries.push_back({.name = "assets/", .content = ""});
  // 480 scripts and styles of 1 to 40 KB, a few large chunks, and images that do not compress.
  for (int i = 0; i < 480; ++i) {
    std::size_t size = 1000 + rng() % 39000;
    std::string ext = i % 4 == 0 ? ".css" : ".js";
    entries.push_back({.name = fmt::format("assets/chunk-{:04}{}", i, ext),
                       .content = code_text(rng, size),
                       .method = 8});
  }
  for (int i = 0; i < 4; ++i) {
    entries.push_back({.name = fmt::format("assets/vendor-{}.js", i),
                       .content = code_text(rng, 1'000'000),
                       .method = 8});
  }
  for (int i = 0; i < 40; ++i) {
    entries.push_back({.name = fmt::format("assets/img/picture-{:02}.png", i),
                       .content = noise(rng, 10000 + rng() % 20000),
                       .method = 8});
  }
  Bundle bundle;
  for (const auto& e : entries) {
    if (e.name.back() == '/') continue;
    ++bundle.files;
    bundle.unpacked += e.content.size();
    bundle.largest = std::max(bundle.largest, e.content.size());
  }
  bundle.archive = kwenlo::zip::testing::build_zip(entries);
  return bundle;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class F>
double median_seconds(int runs, F&& run) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    run();
    times.push_back(seconds_since(start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void sh(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    fmt::print(stderr, "command failed: {}\n", command);
    std::exit(1);
  }
}

// Resident memory of this process now and at its peak, in bytes, from /proc/self/status.
std::pair<long, long> rss_now_and_peak() {
  long now = 0, peak = 0;
  std::FILE* f = std::fopen("/proc/self/status", "r");
  char line[256];
  while (f && std::fgets(line, sizeof line, f)) {
    std::sscanf(line, "VmRSS: %ld kB", &now);
    std::sscanf(line, "VmHWM: %ld kB", &peak);
  }
  if (f) std::fclose(f);
  return {now * 1024, peak * 1024};
}

// Runs one activation in a fresh process and returns how far its peak memory rose above the
// memory it had before the activation started.
long activation_peak_rise(const std::string& self, const fs::path& data, const fs::path& zip,
                          const std::string& checksum) {
  std::string command =
      fmt::format("'{}' --activate '{}' '{}' '{}'", self, data.string(), zip.string(), checksum);
  std::FILE* child = ::popen(command.c_str(), "r");
  long rise = -1;
  if (!child || std::fscanf(child, "%ld", &rise) != 1 || ::pclose(child) != 0) {
    fmt::print(stderr, "measuring child failed\n");
    std::exit(1);
  }
  return rise;
}

double mib(double bytes) {
  return bytes / (1024.0 * 1024.0);
}

void compare_decoders(const Bytes& archive_bytes) {
  auto archive = kwenlo::zip::Archive::open(archive_bytes);
  struct Item {
    std::span<const std::uint8_t> data;
    std::size_t size;
  };
  std::vector<Item> items;
  std::vector<Bytes> contents;
  for (std::size_t i = 0; i < archive->size(); ++i) {
    auto entry = archive->entry(i);
    if (entry->is_folder()) continue;
    Bytes out;
    (void)archive->read(*entry, out);
    const std::uint8_t* local = archive_bytes.data() + entry->header_offset;
    std::size_t start =
        entry->header_offset + 30 + (local[26] | local[27] << 8) + (local[28] | local[29] << 8);
    items.push_back({std::span(archive_bytes).subspan(start, entry->compressed_size), out.size()});
    contents.push_back(std::move(out));
  }
  Bytes out;
  double zlib_time = median_seconds(5, [&] {
    for (const auto& item : items) {
      out.resize(item.size);
      z_stream s{};
      inflateInit2(&s, -MAX_WBITS);
      s.next_in = const_cast<Bytef*>(item.data.data());
      s.avail_in = static_cast<uInt>(item.data.size());
      s.next_out = out.data();
      s.avail_out = static_cast<uInt>(out.size());
      inflate(&s, Z_FINISH);
      inflateEnd(&s);
    }
  });
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  double libdeflate_time = median_seconds(5, [&] {
    for (const auto& item : items) {
      out.resize(item.size);
      libdeflate_deflate_decompress(d, item.data.data(), item.data.size(), out.data(), out.size(),
                                    nullptr);
    }
  });
  libdeflate_free_decompressor(d);
  volatile std::uint32_t sink = 0;
  double zlib_crc = median_seconds(5, [&] {
    for (const auto& c : contents) sink = sink + ::crc32(0, c.data(), static_cast<uInt>(c.size()));
  });
  double libdeflate_crc = median_seconds(5, [&] {
    for (const auto& c : contents) sink = sink + libdeflate_crc32(0, c.data(), c.size());
  });
  fmt::print("inflate all entries: zlib {:.1f} ms, libdeflate {:.1f} ms (zlib/libdeflate {:.2f})\n",
             zlib_time * 1e3, libdeflate_time * 1e3, zlib_time / libdeflate_time);
  fmt::print(
      "CRC-32 of all entries: zlib {:.2f} ms, libdeflate {:.2f} ms (zlib/libdeflate {:.2f})\n",
      zlib_crc * 1e3, libdeflate_crc * 1e3, zlib_crc / libdeflate_crc);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--activate") {
    // A first small activation loads and initialises the libraries, whose pages are not the
    // activation's own memory.
    const fs::path warm = fs::path(argv[2]).parent_path() / "warm-up";
    Bytes tiny =
        kwenlo::zip::testing::build_zip({{.name = "index.html", .content = "x", .method = 8}});
    fs::create_directories(warm);
    kwenlo::zip::testing::write_file(warm / "tiny.zip", tiny);
    (void)kwenlo::bundle::activate_bundle(warm, (warm / "tiny.zip").string(), "w",
                                          kwenlo::hash::sha256_hex(tiny));
    auto before = rss_now_and_peak().second;
    auto answer = kwenlo::bundle::activate_bundle(argv[2], argv[3], "bench", argv[4]);
    if (!answer) fmt::print(stderr, "{}\n", answer.error());
    fmt::print("{}\n", rss_now_and_peak().second - before);
    return answer ? 0 : 1;
  }

  const Bundle bundle = make_bundle();
  fs::path work = fs::temp_directory_path() / fmt::format("kwenlo-bench-{}", getpid());
  fs::create_directories(work);
  const fs::path zip = work / "bundle-bench.zip";
  kwenlo::zip::testing::write_file(zip, bundle.archive);
  const std::string checksum = kwenlo::hash::sha256_hex(bundle.archive);
  fmt::print(
      "archive: {} files, {:.1f} MiB unpacked, {:.2f} MiB deflated, largest entry {:.2f} MiB\n",
      bundle.files, mib(bundle.unpacked), mib(bundle.archive.size()), mib(bundle.largest));

  const int runs = 7;
  const fs::path data = work / "data";
  double ours = median_seconds(runs, [&] {
    fs::remove_all(data);
    auto answer = kwenlo::bundle::activate_bundle(data, zip.string(), "bench", checksum);
    if (!answer) {
      fmt::print(stderr, "activation failed: {}\n", answer.error());
      std::exit(1);
    }
  });
  const fs::path out = work / "out";
  auto peer = [&](const std::string& unpack) {
    return median_seconds(runs, [&] {
      fs::remove_all(out);
      fs::create_directories(out);
      sh(fmt::format("{} && sha256sum '{}' >/dev/null", unpack, zip.string()));
    });
  };
  double bsdtar = peer(fmt::format("bsdtar -xf '{}' -C '{}'", zip.string(), out.string()));
  double unzip = peer(fmt::format("unzip -q '{}' -d '{}'", zip.string(), out.string()));
  fmt::print("activation      {:7.1f} ms\n", ours * 1e3);
  fmt::print("bsdtar+sha256sum {:6.1f} ms  (activation / this = {:.2f})\n", bsdtar * 1e3,
             ours / bsdtar);
  fmt::print("unzip+sha256sum {:7.1f} ms  (activation / this = {:.2f})\n", unzip * 1e3,
             ours / unzip);
  fmt::print("fastest peer / activation = {:.2f} (above 1 means the activation is faster)\n",
             std::min(bsdtar, unzip) / ours);

  const std::string self = fs::read_symlink("/proc/self/exe").string();
  fs::remove_all(data);
  long rise = activation_peak_rise(self, data, zip, checksum);
  fmt::print("peak memory of an activation: {:.2f} MiB; archive + largest entry = {:.2f} MiB\n",
             mib(rise), mib(bundle.archive.size() + bundle.largest));

  compare_decoders(bundle.archive);
  fs::remove_all(work);
  return 0;
}
