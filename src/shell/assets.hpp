#pragma once
// The page's files, embedded at build time as brotli-compressed bytes and looked up by path.
// Knows nothing of GTK so it can be tested without a display.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mq::shell {

struct Asset {
  std::string_view path;    // absolute, from the page's root: "/index.html", "/assets/x.js"
  std::string_view mime;    // the Content-Type it is served with
  std::string_view packed;  // brotli bytes
  std::size_t raw_size;
};

// The content type for a file name, by its extension; unknown kinds are plain bytes.
constexpr std::string_view mime_for(std::string_view path) {
  auto ends = [&](std::string_view ext) {
    return path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".json")) return "application/json";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".ico")) return "image/x-icon";
  return "application/octet-stream";
}

// Every embedded file, sorted by path.
std::span<const Asset> all_assets();

// The entry for exactly this path, or nullptr. Paths are never resolved against a file system.
const Asset* find_asset(std::string_view path);

// The decompressed bytes; nullopt when the bytes do not decompress to the recorded size.
std::optional<std::string> unpack(const Asset& asset);

// The 32x32 8-bit RGBA default window icon (4,096 bytes of raw pixels).
std::span<const unsigned char, 4096> default_icon_rgba();

namespace generated {
extern const Asset table[];
extern const std::size_t table_size;
extern const unsigned char icon_rgba[4096];
}  // namespace generated

}  // namespace mq::shell
