/*
 * Turns a request path into the bytes and content type of an embedded file. lookup_asset
 * normalises the path to a key, tries a list of candidate keys through find_entry, and unpacks the
 * first hit that brotli_decompress accepts. The content type comes from the key that was served,
 * so a fallback page is labelled as HTML whatever was requested.
 */
#include "platform/shell/asset_lookup.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "util/text.hpp"

namespace kavo::platform::shell {

namespace {

// A linear scan, so it doesn't rely on the table's order. The pointer refers into the table's own
// storage.
const EmbeddedAsset* find_entry(std::span<const EmbeddedAsset> table,
                                                 std::string_view key) {
  const auto it = std::ranges::find(table, key, &EmbeddedAsset::key);
  return it == table.end() ? nullptr : &*it;
}

}  // namespace

// Unpacks through a fixed 4096-byte buffer, since the output size isn't known beforehand; 10,000
// bytes of output take at least three rounds. The decoder advances next_in and avail_in itself, so
// each round resumes where the last one stopped.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(stream.size());
  std::array<std::uint8_t, 4096> buffer;
  const std::uint8_t* next_in = stream.data();
  std::size_t avail_in = stream.size();
  for (;;) {
    std::uint8_t* next_out = buffer.data();
    std::size_t avail_out = buffer.size();
    const auto result =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // Appended before the result is examined, because the final successful round can carry output
    // too.
    out.insert(out.end(), buffer.data(), next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (avail_in != 0) return std::nullopt;  // bytes after the end of the stream
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // error, or the stream ends early
  }
}

std::string_view mime_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".gif", "image/gif"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".wasm", "application/wasm"},
      {".ico", "image/x-icon"},
  }};
  // The directory part is cut first so that a dot in it isn't taken for an extension: "/v1.2/data"
  // has none, while "/a/b.min.JS" yields ".js".
  const auto slash = key.rfind('/');
  const auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const auto ext = util::ascii_lower(name.substr(dot));
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "application/octet-stream";
}

std::expected<AssetResponse, std::string> lookup_asset(std::span<const EmbeddedAsset> table,
                                                       std::string_view request_path) {
  // Query and fragment are cut before decoding, so an encoded "%3F" stays part of the path:
  // "/a%3Fb.js?x=1" becomes "/a?b.js".
  std::string_view raw = request_path.substr(0, request_path.find_first_of("?#"));
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = util::utf8_lossy(util::percent_decode(raw));
  // Dropping a leading slash and adding it back below gives "index.html" and "/index.html" the
  // same key.
  if (path.empty()) path = "index.html";
  else if (path.starts_with('/')) path.erase(0, 1);
  const std::string key = "/" + path;

  // "/settings" tries "/settings", "/settings.html", "/settings/index.html", then "/index.html".
  // That last candidate means an unknown path gets the start page, and the error below is reached
  // only when that page too is absent or cannot be unpacked.
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    const auto* entry = find_entry(table, candidate);
    if (!entry) continue;
    auto bytes = brotli_decompress(entry->brotli);
    if (!bytes) continue;
    if (candidate.ends_with(".html")) {
      // The text is a separate copy, so assigning it back over the bytes it was made from is
      // sound, even if its length changed.
      const std::string text = util::utf8_lossy({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
      bytes->assign(text.begin(), text.end());
    }
    return AssetResponse{candidate, std::move(*bytes), std::string(mime_for(candidate))};
  }
  return std::unexpected(std::string("asset not found: ").append(request_path));
}

}  // namespace kavo::platform::shell
