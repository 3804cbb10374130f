#pragma once
// Server paths to local paths: the path mappings of the settings document, server id matching,
// resolving, the already-local test, the library root of a local path, and the containment
// test every path the engine touches must pass.
//
// A path with a "." or ".." segment (either slash kind) or a NUL byte never resolves, never
// counts as local and is never contained: such a path could step out of a mapped folder.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace mq::rename::path_map {

struct PathMapping {
  std::string server_id;
  std::string plex_root;
  std::string local_root;
  std::optional<std::string> platform;
};

struct MappingTestResult {
  bool ok = false;
  bool exists = false;
  bool writable = false;
  std::string details;
  // False when the folder's file system gave no answer in time (a network share whose server
  // stopped answering); the other members then say nothing of the folder.
  bool answering = true;
};
MQ_JSON_RECORD(MappingTestResult, ok, exists, writable, details, answering)

// "windows" in any ASCII case makes every comparison for the mapping case-insensitive.
bool is_case_insensitive(const PathMapping& m);

// Backslashes to slashes, trailing slashes dropped ("///" -> "/"), ASCII lower-case when `ci`.
std::string norm_for_compare(std::string_view path, bool ci);

// True when `path` equals `root` or continues it at a folder boundary, both normalised.
bool lies_under(std::string_view path, std::string_view root, bool ci);

// Text after the first "://" (if any), cut before the first ':'.
std::string host_only(std::string_view id);
// Text after the first "://" cut before the next ':'; an id without "://" stays whole.
std::string selection_host_form(std::string_view id);
bool server_ids_match(std::string_view a, std::string_view b);

std::vector<PathMapping> all_path_mappings(const json::Value& settings);
std::vector<PathMapping> path_mappings_for_server(const json::Value& settings,
                                                  std::string_view server_id);

bool has_unsafe_segment(std::string_view path);

bool is_already_local_path(std::string_view path, const std::vector<PathMapping>& mappings,
                           std::string_view server_id);
std::optional<std::string> resolve_plex_path(std::string_view path,
                                             const std::vector<PathMapping>& mappings,
                                             std::string_view server_id);
// `path` itself when it is already local, else its resolved form (nothing when neither).
std::optional<std::string> local_path_of(std::string_view path,
                                         const std::vector<PathMapping>& mappings,
                                         std::string_view server_id);

// True when `path` is absolute, safe, and lies strictly inside (more components than the
// root) the local root of one of `mappings`, compared component by component, exactly.
// Roots that are empty or not absolute are ignored; "/" contains every absolute path.
bool inside_local_roots(std::string_view path, const std::vector<PathMapping>& mappings);
// True when `path` is exactly (component-wise) the local root of one of `mappings`.
bool is_local_root(std::string_view path, const std::vector<PathMapping>& mappings);

// Path components split at '/', empty pieces dropped.
std::vector<std::string_view> components(std::string_view path);

// Whether `local_root` can serve as a mapped folder: `ok` only for an existing folder named by an
// absolute path without "." or ".." segments that has a write permission bit; `details` says
// what stands in the way (empty for a folder that is only read-only).
//
// A folder on a dead network mount never answers a stat, and a thread stuck in one cannot be
// cancelled. So the test runs on a thread of its own and the caller waits at most `limit`: past
// it the answer is "not answering" and the thread is left to finish (or hang) alone. A second
// test of a folder whose test is still out waits on that one rather than starting another, and at
// most kMaxWaitingFolderTests such threads exist at once; beyond them a test answers "not
// answering" at once.
inline constexpr std::chrono::seconds kMappingTestLimit{5};
inline constexpr std::size_t kMaxWaitingFolderTests = 8;
MappingTestResult test_mapping(const std::string& local_root,
                               std::chrono::milliseconds limit = kMappingTestLimit);

// Folder tests whose file system has not answered yet (each holds a thread).
std::size_t folder_tests_waiting();

namespace detail {
using FolderProbe = std::function<MappingTestResult(const std::string&)>;
// test_mapping with the check itself given, so a test can stand in for a stat that never returns.
MappingTestResult test_within(const std::string& local_root, std::chrono::milliseconds limit,
                              FolderProbe probe);
// The check itself, on the calling thread, however long the file system takes.
MappingTestResult test_mapping_now(const std::string& local_root);
}  // namespace detail

}  // namespace mq::rename::path_map

namespace mq::rename::video_rename {

// The longest `local_root` of which `local_path` is a prefix ending at a folder boundary
// (no server test, no normalisation); ties go to the earlier mapping.
std::optional<std::string> extract_library_root_from_path(
    std::string_view local_path, const std::vector<path_map::PathMapping>& mappings);

}  // namespace mq::rename::video_rename
