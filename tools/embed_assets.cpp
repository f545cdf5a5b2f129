// Build-time tool: compresses every file of a built web UI folder into one
// brotli stream each and writes the C++ source of app::embedded_assets().
//
//   kavo_embed_assets <dist-folder> <output.cpp> [--quality N]
//
// Keys are "/" + the path below the folder, sorted byte-wise. Text-like files
// use quality N (default 11); formats that are compressed already are stored
// at quality 0, which keeps them as uncompressed meta-blocks.
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string key;
  fs::path file;
  std::string bytes;
  std::string brotli;
};

bool already_compressed(const fs::path& file) {
  std::string ext = file.extension().string();
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* e : {".woff2", ".woff", ".png", ".jpg", ".jpeg", ".gif", ".webp", ".br", ".gz", ".zip"})
    if (ext == e) return true;
  return false;
}

bool read_all(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = std::move(ss).str();
  return static_cast<bool>(in) || in.eof();
}

bool compress(Entry& e, int quality) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(e.bytes.data());
  std::size_t size = BrotliEncoderMaxCompressedSize(e.bytes.size());
  if (size == 0) size = e.bytes.size() + 1024;
  e.brotli.resize(size);
  if (!BrotliEncoderCompress(quality, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, e.bytes.size(), in, &size,
                             reinterpret_cast<std::uint8_t*>(e.brotli.data())))
    return false;
  e.brotli.resize(size);
  // Check the stream before it goes into the executable.
  std::string back(e.bytes.size(), '\0');
  std::size_t back_size = back.size();
  return BrotliDecoderDecompress(e.brotli.size(), reinterpret_cast<const std::uint8_t*>(e.brotli.data()),
                                 &back_size, reinterpret_cast<std::uint8_t*>(back.data())) ==
             BROTLI_DECODER_RESULT_SUCCESS &&
         back_size == e.bytes.size() && back == e.bytes;
}

// An ordinary string literal holding exactly `bytes` (octal escapes are always
// three digits, so no escape can swallow the next character).
void write_literal(std::ostream& out, std::string_view bytes, std::size_t line = 96) {
  static constexpr char kOct[] = "01234567";
  out << '"';
  std::size_t col = 0;
  for (unsigned char c : bytes) {
    if (col >= line) {
      out << "\"\n    \"";
      col = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << static_cast<char>(c);
      col += 1;
    } else {
      out << '\\' << kOct[(c >> 6) & 7] << kOct[(c >> 3) & 7] << kOct[c & 7];
      col += 4;
    }
  }
  out << '"';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: kavo_embed_assets <dist-folder> <output.cpp> [--quality N]\n";
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path output = argv[2];
  int quality = BROTLI_MAX_QUALITY;
  for (int i = 3; i + 1 < argc; i += 2)
    if (std::string_view(argv[i]) == "--quality") quality = std::clamp(std::atoi(argv[i + 1]), 0, 11);

  std::error_code ec;
  if (!fs::is_directory(dist, ec)) {
    std::cerr << "[embed_assets] not a folder: " << dist << "\n";
    return 1;
  }
  std::vector<Entry> entries;
  for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    entries.push_back({"/" + fs::relative(it->path(), dist).generic_string(), it->path(), {}, {}});
  }
  if (ec) {
    std::cerr << "[embed_assets] cannot list " << dist << ": " << ec.message() << "\n";
    return 1;
  }
  std::ranges::sort(entries, {}, &Entry::key);
  if (std::ranges::find(entries, std::string("/index.html"), &Entry::key) == entries.end()) {
    std::cerr << "[embed_assets] " << dist << " has no index.html\n";
    return 1;
  }

  // Compress on a few threads; the largest file dominates anyway.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w)
    pool.emplace_back([&] {
      for (std::size_t i; (i = next++) < entries.size();) {
        Entry& e = entries[i];
        if (!read_all(e.file, e.bytes) || !compress(e, already_compressed(e.file) ? 0 : quality)) {
          std::cerr << "[embed_assets] cannot embed " << e.file << "\n";
          failed = true;
        }
      }
    });
  for (auto& t : pool) t.join();
  if (failed) return 1;

  const fs::path temp = output.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << "// Generated by kavo_embed_assets; do not edit.\n"
           "#include \"app/embedded_assets.hpp\"\n\n"
           "namespace kavo::app {\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      out << "// " << entries[i].bytes.size() << " bytes\nconstexpr unsigned char kAsset" << i << "[] =\n    ";
      write_literal(out, entries[i].brotli);
      out << ";\n\n";
    }
    out << "constexpr platform::shell::EmbeddedAsset kTable[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      out << "    {";
      write_literal(out, entries[i].key, 1 << 20);
      out << ", std::span<const std::uint8_t>(kAsset" << i << ", " << entries[i].brotli.size() << ")},\n";
    }
    out << "};\n\n}  // namespace\n\n"
           "std::span<const platform::shell::EmbeddedAsset> embedded_assets() { return kTable; }\n\n"
           "}  // namespace kavo::app\n";
    if (!out.flush()) {
      std::cerr << "[embed_assets] cannot write " << temp << "\n";
      return 1;
    }
  }
  fs::rename(temp, output, ec);
  if (ec) {
    std::cerr << "[embed_assets] cannot write " << output << ": " << ec.message() << "\n";
    return 1;
  }
  std::size_t total = 0, stored = 0;
  for (const auto& e : entries) total += e.bytes.size(), stored += e.brotli.size();
  std::cout << "[embed_assets] " << entries.size() << " files, " << total << " bytes, " << stored << " stored\n";
  return 0;
}
