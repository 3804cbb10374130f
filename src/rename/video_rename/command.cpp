/*
 * Connects four commands to the video rename functions. The first three handlers take a typed
 * "request" out of the call, run the matching function against the engine's default context and
 * turn its result into an answer; no state is kept here between calls.
 */
#include "core/command/handlers.hpp"
#include "rename/engine/context.hpp"
#include "rename/video_rename/preview.hpp"
#include "rename/video_rename/video_rename.hpp"

namespace mq::cmd {

command::Answer preview_video_renames(command::Call& call) {
  auto request = call.get<rename::records::PreviewRenamesRequest>("request");
  return command::answer(
      rename::video_rename::preview_video_renames(request, rename::engine::default_context()));
}

command::Answer apply_video_renames(command::Call& call) {
  auto request = call.get<rename::records::ApplyRenamesRequest>("request");
  return command::answer(
      rename::video_rename::apply_video_renames(request, rename::engine::default_context()));
}

command::Answer cleanup_empty_folders(command::Call& call) {
  auto request = call.get<rename::records::CleanupEmptyFoldersRequest>("request");
  return command::answer(
      rename::video_rename::cleanup_empty_folders(request, rename::engine::default_context()));
}

// Takes no request: which batch is undone follows from the context alone.
command::Answer undo_last_rename(command::Call&) {
  return command::answer(rename::video_rename::undo_last_rename(rename::engine::default_context()));
}

}  // namespace mq::cmd
