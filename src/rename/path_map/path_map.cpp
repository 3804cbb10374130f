/*
 * Turns paths as a server reports them into local paths, using mappings read from the settings
 * document, and tests whether a mapped folder can be used. Resolving compares normalised text and
 * takes the longest matching server root, while the containment tests compare whole components
 * exactly and ignore server ids. Folder tests run on detached threads that share one table under
 * one mutex, where callers asking about the same folder find each other. A thread removes its own
 * entry once it has an answer, so a folder that never answers keeps its place there.
 */
#include "rename/path_map/path_map.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/sys/os_error.hpp"

namespace mq::rename::path_map {

namespace {

bool ascii_ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Mappings whose server id matches by the lookup rule.
template <class F>
void for_each_candidate(const std::vector<PathMapping>& mappings, std::string_view server_id,
                        F&& f) {
  // The callback returns true to stop the walk; one that returns false sees the next matching
  // mapping, in list order.
  for (const auto& m : mappings) {
    if (server_ids_match(m.server_id, server_id)) {
      if (f(m)) return;
    }
  }
}

}  // namespace

bool is_case_insensitive(const PathMapping& m) {
  return m.platform && ascii_ieq(*m.platform, "windows");
}

// Replacements are byte for byte and only trailing slashes are cut, so the length is the same with
// and without `ci`. "C:\Media\" with `ci` becomes "c:/media". Doubled slashes inside stay, so
// "/a//b" and "/a/b" differ here.
std::string norm_for_compare(std::string_view path, bool ci) {
  std::string out(path);
  for (auto& c : out) {
    if (c == '\\') c = '/';
    if (ci && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (out.empty()) return out;
  size_t end = out.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  out.resize(end + 1);
  return out;
}

bool lies_under(std::string_view path, std::string_view root, bool ci) {
  std::string p = norm_for_compare(path, ci);
  std::string r = norm_for_compare(root, ci);
  if (p == r) return true;
  // The size test also guarantees that p[r.size()] exists below.
  if (p.size() <= r.size() || p.compare(0, r.size(), r) != 0) return false;
  // The root "/" already ends at a boundary; any other root must be followed by a slash, so
  // "/data/Movies2" never lies under "/data/Movies".
  return r.ends_with('/') || p[r.size()] == '/';
}

// An id without "://" is still cut at its colon: "nas:80" gives "nas", where selection_host_form
// keeps "nas:80".
std::string host_only(std::string_view id) {
  size_t s = id.find("://");
  std::string_view rest = s == std::string_view::npos ? id : id.substr(s + 3);
  return std::string(rest.substr(0, rest.find(':')));
}

std::string selection_host_form(std::string_view id) {
  size_t s = id.find("://");
  if (s == std::string_view::npos) return std::string(id);
  std::string_view rest = id.substr(s + 3);
  return std::string(rest.substr(0, rest.find(':')));
}

bool server_ids_match(std::string_view a, std::string_view b) {
  return a == b || host_only(a) == host_only(b);
}

std::vector<PathMapping> all_path_mappings(const json::Value& settings) {
  std::vector<PathMapping> out;
  if (!settings.is_object()) return out;
  auto it = settings.find("pathMappings");
  if (it == settings.end() || !it->is_array()) return out;
  for (const auto& e : *it) {
    if (!e.is_object()) continue;
    auto sid = e.find("server_id");
    auto pr = e.find("plex_root");
    auto lr = e.find("local_root");
    // A malformed entry is skipped on its own; the others still count.
    if (sid == e.end() || pr == e.end() || lr == e.end()) continue;
    if (!sid->is_string() || !pr->is_string() || !lr->is_string()) continue;
    PathMapping m{sid->get<std::string>(), pr->get<std::string>(), lr->get<std::string>(), {}};
    auto pf = e.find("platform");
    // A platform of another type is dropped without losing the entry, which leaves the mapping
    // case-sensitive.
    if (pf != e.end() && pf->is_string()) m.platform = pf->get<std::string>();
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<PathMapping> path_mappings_for_server(const json::Value& settings,
                                                  std::string_view server_id) {
  std::vector<PathMapping> out;
  // Stricter than server_ids_match for ids without "://": "nas:1" and "nas:2" match there but not
  // here.
  const std::string host = selection_host_form(server_id);
  for (auto& m : all_path_mappings(settings)) {
    if (m.server_id == server_id || selection_host_form(m.server_id) == host) {
      out.push_back(std::move(m));
    }
  }
  return out;
}

bool has_unsafe_segment(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return true;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view seg = path.substr(start, end - start);
    // Only a whole segment counts, so "a..b" passes while "a\..\b" is caught.
    if (seg == "." || seg == "..") return true;
    start = end + 1;
  }
  return false;
}

bool is_already_local_path(std::string_view path, const std::vector<PathMapping>& mappings,
                           std::string_view server_id) {
  if (has_unsafe_segment(path)) return false;
  bool found = false;
  // The first match ends the walk, since it does not matter which mapping holds the path.
  for_each_candidate(mappings, server_id, [&](const PathMapping& m) {
    found = lies_under(path, m.local_root, is_case_insensitive(m));
    return found;
  });
  return found;
}

std::optional<std::string> resolve_plex_path(std::string_view path,
                                             const std::vector<PathMapping>& mappings,
                                             std::string_view server_id) {
  if (has_unsafe_segment(path)) return std::nullopt;
  // Case is kept even for case-insensitive mappings, because the tail of this text becomes part of
  // the local path.
  const std::string prepared = norm_for_compare(path, false);
  const PathMapping* best = nullptr;
  size_t best_len = 0;
  for_each_candidate(mappings, server_id, [&](const PathMapping& m) {
    if (lies_under(prepared, m.plex_root, is_case_insensitive(m))) {
      size_t len = norm_for_compare(m.plex_root, false).size();
      // Strictly longer wins, so of equally long roots the earlier mapping stays. An empty
      // plex_root has length 0 and is never chosen.
      if (len > best_len) {
        best = &m;
        best_len = len;
      }
    }
    return false;
  });
  if (!best) return std::nullopt;
  std::string out = best->local_root;
  // With plex_root "/data/Movies/" best_len is 12, so "/data/Movies/A/x.mkv" leaves "/A/x.mkv",
  // and local_root "/mnt/m" gives "/mnt/m/A/x.mkv".
  std::string_view rest = std::string_view(prepared).substr(best_len);
  for (auto piece : components(rest)) {
    if (!out.empty() && !out.ends_with('/')) out += '/';
    out += piece;
  }
  return out;
}

std::optional<std::string> local_path_of(std::string_view path,
                                         const std::vector<PathMapping>& mappings,
                                         std::string_view server_id) {
  // The local test goes first, so a path under both a local and a server root comes back unchanged
  // instead of being mapped again.
  if (is_already_local_path(path, mappings, server_id)) return std::string(path);
  return resolve_plex_path(path, mappings, server_id);
}

// The pieces are views into `path`, whose text must outlive them.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

namespace {

// Splitting drops the leading slash, so without this test the root "media" would match like
// "/media".
bool usable_root(std::string_view root) {
  return !root.empty() && root.front() == '/' && !has_unsafe_segment(root);
}

bool components_prefix(const std::vector<std::string_view>& root,
                       const std::vector<std::string_view>& path) {
  if (root.size() > path.size()) return false;
  for (size_t i = 0; i < root.size(); ++i) {
    if (root[i] != path[i]) return false;
  }
  return true;
}

}  // namespace

bool inside_local_roots(std::string_view path, const std::vector<PathMapping>& mappings) {
  if (path.empty() || path.front() != '/' || has_unsafe_segment(path)) return false;
  const auto pc = components(path);
  for (const auto& m : mappings) {
    if (!usable_root(m.local_root)) continue;
    const auto rc = components(m.local_root);
    // For root "/data/TV", "/data/TV/a.mkv" has 3 components against 2 and passes;
    // "/data/TV2/a.mkv" fails on the second component. The root "/" has none, so one component is
    // enough.
    if (pc.size() > rc.size() && components_prefix(rc, pc)) return true;
  }
  return false;
}

bool is_local_root(std::string_view path, const std::vector<PathMapping>& mappings) {
  const auto pc = components(path);
  for (const auto& m : mappings) {
    if (!usable_root(m.local_root)) continue;
    const auto rc = components(m.local_root);
    if (pc.size() == rc.size() && components_prefix(rc, pc)) return true;
  }
  return false;
}

namespace detail {

MappingTestResult test_mapping_now(const std::string& local_root) {
  // c_str() would end at the NUL and stat would test a different, shorter path.
  if (sys::has_nul(local_root)) return {false, false, false, sys::kNulInPathText};
  struct stat st {};
  if (::stat(local_root.c_str(), &st) != 0) {
    return {false, false, false, "local_root does not exist"};
  }
  if (::stat(local_root.c_str(), &st) != 0) {
    return {false, true, false, "metadata error: " + sys::os_error_text(errno)};
  }
  // A write bit for owner, group or others is enough; whether this process may write is not asked.
  const bool writable = (st.st_mode & 0222) != 0;
  // The engine works only inside a folder named by an absolute path without "." or ".."
  // segments; anything else would be "OK" here and refused at the first rename.
  std::string why;
  // front() has a character to read, because stat fails on an empty path and returns above.
  if (local_root.front() != '/') {
    why = "local_root is not an absolute path";
  } else if (has_unsafe_segment(local_root)) {
    why = "local_root holds a \".\" or \"..\" segment";
  } else if (!S_ISDIR(st.st_mode)) {
    why = "local_root is not a folder";
  }
  return {writable && why.empty(), true, writable, why};
}

}  // namespace detail

namespace {

// Held through shared_ptr by the thread and its waiting callers, so the result outlives its
// removal from the table. Both members are accessed under Outstanding::mutex.
struct FolderTest {
  bool done = false;
  MappingTestResult result;
};

// The folder tests whose thread has not come back, by folder text.
struct Outstanding {
  std::mutex mutex;
  // One condition serves all folders, so a waiter must check its own test after waking.
  std::condition_variable answered;
  std::map<std::string, std::shared_ptr<FolderTest>> tests;
};

Outstanding& outstanding() {
  // Deliberately leaked: a thread stuck on a dead share may come back while the process exits.
  static Outstanding* o = new Outstanding();
  return *o;
}

std::string duration_text(std::chrono::milliseconds limit) {
  // 5000 ms reads "5 s", 1500 ms reads "1500 ms".
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

MappingTestResult not_answering(std::string details) {
  MappingTestResult r;
  r.details = std::move(details);
  r.answering = false;
  return r;
}

}  // namespace

namespace detail {

MappingTestResult test_within(const std::string& local_root, std::chrono::milliseconds limit,
                              FolderProbe probe) {
  Outstanding& o = outstanding();
  // Held from the lookup until the wait, so two callers for one folder cannot both start a thread.
  std::unique_lock lock(o.mutex);
  std::shared_ptr<FolderTest> test;
  if (auto it = o.tests.find(local_root); it != o.tests.end()) {
    // The probe passed in goes unused; this caller waits for the earlier one, with its own full
    // limit.
    test = it->second;
  } else {
    // Every one of these threads may be stuck for good: past the bound, no new one is started.
    if (o.tests.size() >= kMaxWaitingFolderTests) {
      return not_answering("local_root was not tested: " + std::to_string(o.tests.size()) +
                           " earlier folder tests are still waiting for their file systems");
    }
    test = std::make_shared<FolderTest>();
    try {
      // The folder text and the test are captured by value because the thread may outlive this
      // call.
      std::thread([test, local_root, probe = std::move(probe)] {
        MappingTestResult r;
        try {
          // Runs without the mutex, so a hanging probe does not block tests of other folders.
          r = probe(local_root);
        } catch (const std::exception& e) {
          r.details = e.what();
        }
        Outstanding& o = outstanding();
        // Blocks until the starting caller releases the mutex in its wait, so even an instant
        // answer finds the entry that is added after the start.
        std::lock_guard done(o.mutex);
        test->result = std::move(r);
        test->done = true;
        if (auto it = o.tests.find(local_root); it != o.tests.end() && it->second == test) {
          o.tests.erase(it);
        }
        o.answered.notify_all();
      }).detach();
    } catch (const std::system_error& e) {
      return {false, false, false, std::string("the folder could not be tested: ") + e.what()};
    }
    // Added only once the thread has started, so a failed start takes no place in the table.
    o.tests.emplace(local_root, test);
  }
  // Waiting releases the mutex. On a timeout the entry stays, so a later call for this folder
  // joins the same thread.
  if (!o.answered.wait_for(lock, limit, [&] { return test->done; })) {
    return not_answering("local_root did not answer within " + duration_text(limit));
  }
  return test->result;
}

}  // namespace detail

MappingTestResult test_mapping(const std::string& local_root, std::chrono::milliseconds limit) {
  return detail::test_within(local_root, limit, &detail::test_mapping_now);
}

// Also counts tests whose callers are still within their limit.
std::size_t folder_tests_waiting() {
  Outstanding& o = outstanding();
  std::lock_guard lock(o.mutex);
  return o.tests.size();
}

}  // namespace mq::rename::path_map

namespace mq::rename::video_rename {

std::optional<std::string> extract_library_root_from_path(
    std::string_view local_path, const std::vector<path_map::PathMapping>& mappings) {
  const path_map::PathMapping* best = nullptr;
  for (const auto& m : mappings) {
    const std::string& root = m.local_root;
    if (root.empty() || !local_path.starts_with(root)) continue;
    // "/media/TV" is not the root of "/media/TV Shows/x.mkv".
    if (local_path.size() != root.size() && !root.ends_with('/') &&
        local_path[root.size()] != '/') {
      continue;
    }
    // The longest root is the deepest folder: "/media/TV" beats "/media" for "/media/TV/x.mkv".
    if (!best || root.size() > best->local_root.size()) best = &m;
  }
  if (!best) return std::nullopt;
  return best->local_root;
}

}  // namespace mq::rename::video_rename
