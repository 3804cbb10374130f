/*
 * Looks up embedded files by binary search over the generated table and decompresses an entry into
 * a fresh string each time it is asked for; nothing is cached here.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace mq::shell {

std::span<const Asset> all_assets() { return {generated::table, generated::table_size}; }

const Asset* find_asset(std::string_view path) {
  auto all = all_assets();
  auto it = std::lower_bound(all.begin(), all.end(), path,
                             [](const Asset& a, std::string_view p) { return a.path < p; });
  // The search yields the first path not less than the one asked for, which may be the end or
  // another file, so both are ruled out.
  if (it == all.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<std::string> unpack(const Asset& asset) {
  std::string out(asset.raw_size, '\0');
  size_t out_size = out.size();
  auto rc = BrotliDecoderDecompress(asset.packed.size(),
                                    reinterpret_cast<const uint8_t*>(asset.packed.data()),
                                    &out_size, reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.raw_size) return std::nullopt;
  return out;
}

std::span<const unsigned char, 4096> default_icon_rgba() {
  return std::span<const unsigned char, 4096>(generated::icon_rgba, 4096);
}

}  // namespace mq::shell
