/*
 * Keeps one JSON file per pair of server and library, and computes a checksum over path mappings.
 * Loading, saving and invalidating all find their file through cache_path, which creates the
 * folder on the way; clearing everything asks only for the folder's path, so it can report a
 * missing one. Nothing is held in memory between calls. The checksum stands apart from the files:
 * the mappings are laid out as bytes and hashed, and loading does not compare the result with the
 * one stored in a cache.
 */
#include "core/settings/show_mapping_cache.hpp"

#include <iomanip>

#include "core/fs/fs.hpp"
#include "core/settings/settings.hpp"
#include "core/text/unicode.hpp"

namespace mq::settings {

namespace {

// The ids become part of a file name, where a separator would point into another folder. Ids "a/b"
// and "7" lead to "a_b_7.json".
std::string flatten_id(std::string id) {
  for (char& c : id)
    if (c == '/' || c == '\\') c = '_';
  return id;
}

}  // namespace

Result<std::string> get_cache_directory_path() {
  auto dir = config_dir();
  if (!dir) return dir;
  return fs::join(fs::join(dir.value(), "cache"), "show-mappings");
}

Result<std::string> cache_path(const std::string& server_id, const std::string& library_id) {
  auto dir = get_cache_directory_path();
  if (!dir) return dir;
  auto made = fs::create_dir_all(dir.value());
  if (!made) return err(made.error());
  return fs::join(dir.value(), flatten_id(server_id) + "_" + flatten_id(library_id) + ".json");
}

Result<std::optional<ShowMappingCache>> load_show_mapping_cache(const std::string& server_id,
                                                                const std::string& library_id) {
  auto path = cache_path(server_id, library_id);
  if (!path) return err(path.error());
  if (!fs::exists(path.value())) return std::optional<ShowMappingCache>{};
  auto text = fs::read_text(path.value());
  if (!text) return err(text.error());
  // A blank file counts as no cache, like a missing one; text that does not parse is an error.
  if (text::trim_white_space(text.value()).empty()) return std::optional<ShowMappingCache>{};
  auto record = json::from_text<ShowMappingCache>(text.value());
  if (!record) return err(record.error());
  return std::optional<ShowMappingCache>(std::move(record).value());
}

Status save_show_mapping_cache(const std::string& server_id, const std::string& library_id,
                               const ShowMappingCache& cache) {
  auto path = cache_path(server_id, library_id);
  if (!path) return err(path.error());
  auto made = ensure_parent(path.value());
  if (!made) return made;
  return fs::write_whole(path.value(), json::to_text(cache, json::Style::Pretty), 0666, false);
}

Status invalidate_show_mapping_cache(const std::string& server_id, const std::string& library_id) {
  auto path = cache_path(server_id, library_id);
  if (!path) return err(path.error());
  // Nothing to remove is a success, so invalidating twice is fine.
  if (!fs::exists(path.value())) return ok_status();
  return fs::remove_file(path.value());
}

Status clear_all_show_mapping_caches(std::ostream& out) {
  auto dir = get_cache_directory_path();
  if (!dir) return err(dir.error());
  const std::string& d = dir.value();
  bool exists = fs::exists(d);
  out << "🔍 Cache directory path: " << std::quoted(json::lossy_utf8(d)) << "\n";
  out << "📁 Cache directory exists: " << (exists ? "true" : "false") << "\n";
  if (!exists) {
    out << "📁 Cache directory does not exist - no cache files to remove\n";
    out << "✅ No cache files found to remove\n";
    out.flush();
    return ok_status();
  }
  // Names are gathered first and files removed afterwards, so the folder does not change while it
  // is being listed.
  std::vector<std::string> names;
  if (auto listed = fs::list_dir(d,
                                 [&](const fs::DirEntry& e) {
                                   names.emplace_back(e.name);
                                   return true;
                                 });
      !listed) {
    return err(listed.error());
  }
  std::vector<std::string> removed;
  std::size_t count = 0;
  for (const std::string& name : names) {
    // Counts each listed entry, also those skipped below: two .json files and one subfolder report
    // 3 found and 2 removed.
    ++count;
    std::string full = fs::join(d, name);
    if (!fs::is_regular(full) || !fs::has_json_extension(name)) continue;
    out << "🗑️  Removing cache file: " << json::lossy_utf8(name) << "\n";
    // A file that went meanwhile is gone as asked.
    if (auto gone = fs::remove_file(full); !gone) {
      // The first failure ends the run: files already removed stay removed, and no summary is
      // printed.
      out.flush();
      return err(gone.error());
    }
    removed.push_back(json::lossy_utf8(name));
  }
  out << "📊 Found " << count << " total files in cache directory\n";
  if (removed.empty()) {
    out << "✅ No cache files found to remove\n";
  } else {
    out << "✅ Successfully removed " << removed.size() << " cache files: [";
    for (std::size_t i = 0; i < removed.size(); ++i)
      out << (i ? ", " : "") << std::quoted(removed[i]);
    out << "]\n";
  }
  out.flush();
  return ok_status();
}

namespace {

// b must lie between 1 and 63, since a 64-bit shift by 64 is undefined; the callers pass 13 to 32.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// The four words of SipHash state. The steps of a round depend on each other's results, so their
// order is fixed; additions wrap modulo 2^64.
struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

}  // namespace

std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0, std::uint64_t k1) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  // Takes whole 8-byte words, lowest byte first, whatever the machine's byte order. With n = 19 it
  // runs at i = 0 and 8 and leaves 3 bytes.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = 0;
    for (int k = 0; k < 8; ++k) m |= std::uint64_t(p[i + k]) << (8 * k);
    s.v3 ^= m;
    s.round();
    s.v0 ^= m;
  }
  // The final word has the length modulo 256 in its top byte and the 0 to 7 leftover bytes below,
  // so they cannot overlap. For n = 19 the top byte is 0x13. It is mixed in even when no bytes are
  // left.
  std::uint64_t last = std::uint64_t(n & 0xff) << 56;
  for (std::size_t k = 0; i + k < n; ++k) last |= std::uint64_t(p[i + k]) << (8 * k);
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// The order of the mappings counts, and any change to this byte layout gives new checksums that no
// longer match those already saved.
std::string generate_mappings_checksum_with_server(const std::string& server_id,
                                                   const std::vector<PathMappingDto>& mappings) {
  std::string m;
  auto put_str = [&m](const std::string& s) {
    // The byte 0xff does not occur in UTF-8, so it marks where a string ends: "ab","c" and
    // "a","bc" give different bytes.
    m += s;
    m.push_back('\xff');
  };
  auto put_u64 = [&m](std::uint64_t v) {
    for (int k = 0; k < 8; ++k) m.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
  };
  put_str(server_id);
  for (const auto& mapping : mappings) {
    put_str(mapping.serverId);
    put_str(mapping.plexRoot);
    put_str(mapping.localRoot);
    // The 0 or 1 ahead of the platform keeps an absent one distinct from an empty one.
    put_u64(mapping.platform ? 1 : 0);
    if (mapping.platform) put_str(*mapping.platform);
  }
  // Room for 16 hex digits and the terminator. Leading zeros are not printed, so the text can be
  // shorter.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(siphash13(m)));
  return buf;
}

}  // namespace mq::settings
