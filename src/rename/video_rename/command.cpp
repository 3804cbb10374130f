#include "app/commands.hpp"
#include "rename/video_rename/video_rename.hpp"

namespace mq::cmd {

app::Answer apply_video_renames(app::Call& call) {
  auto request = call.get<rename::records::ApplyRenamesRequest>("request");
  return app::answer(rename::video_rename::apply_video_renames(
      request, rename::video_rename::default_context()));
}

app::Answer cleanup_empty_folders(app::Call& call) {
  auto request = call.get<rename::records::CleanupEmptyFoldersRequest>("request");
  return app::answer(rename::video_rename::cleanup_empty_folders(
      request, rename::video_rename::default_context()));
}

app::Answer undo_last_rename(app::Call&) {
  return app::answer(
      rename::video_rename::undo_last_rename(rename::video_rename::default_context()));
}

}  // namespace mq::cmd
