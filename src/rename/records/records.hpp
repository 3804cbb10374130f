#pragma once
// Records the renaming engine exchanges with the page: one file operation, the apply and
// preview requests, their answers, and the empty-folder clean-up request and answer.
// Member order is the wire order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace mq::rename::records {

struct RenameOperation {
  std::string operation_type;  // "rename", "move" or "convert"; anything else fails when applied
  std::string original_path;
  std::string new_path;
  std::optional<std::string> backup_path;
  std::string operation_id;  // "subtitle_..." routes to the subtitle applier
};
MQ_JSON_RECORD(RenameOperation, operation_type, original_path, new_path, backup_path, operation_id)

struct ApplyRenamesRequest {
  std::vector<RenameOperation> operations;
  std::string server_id;
  json::Value _settings;  // never read, but must be present (null is fine)
};
MQ_JSON_RECORD(ApplyRenamesRequest, operations, server_id, _settings)

struct PreviewRenamesRequest {
  std::string library_id;
  std::vector<std::string> scope;
  json::Value settings;
  std::string server_id;
};
MQ_JSON_RECORD(PreviewRenamesRequest, library_id, scope, settings, server_id)

struct ApplyResult {
  bool success = true;
  std::uint64_t operations_applied = 0;
  std::uint64_t operations_failed = 0;
  std::string rollback_log_path;
  std::vector<std::string> errors;
};
MQ_JSON_RECORD(ApplyResult, success, operations_applied, operations_failed, rollback_log_path,
               errors)

struct PreviewResult {
  std::vector<RenameOperation> video_operations;
  std::vector<RenameOperation> subtitle_operations;
  std::vector<std::string> warnings;
  std::vector<std::string> blocking_errors;
  // The scope paths, as given, that resolve through the mappings to where no file is (the video
  // preview fills it): a row the server still lists under a name the file no longer has.
  std::vector<std::string> missing_paths;
};
MQ_JSON_RECORD(PreviewResult, video_operations, subtitle_operations, warnings, blocking_errors,
               missing_paths)

struct CleanupEmptyFoldersRequest {
  std::string server_id;
  std::vector<std::string> original_paths;
};
MQ_JSON_RECORD(CleanupEmptyFoldersRequest, server_id, original_paths)

struct CleanupEmptyFoldersResult {
  std::vector<std::string> removed_directories;
  std::vector<std::string> errors;
};
MQ_JSON_RECORD(CleanupEmptyFoldersResult, removed_directories, errors)

}  // namespace mq::rename::records
