#include "app/commands.hpp"
#include "rename/video_rename/video_rename.hpp"

namespace mq::cmd {

app::Answer apply_video_renames(app::Call& call) {
  auto request = call.get<rename::ApplyRenamesRequest>("request");
  return app::answer(video_rename::apply_video_renames(request, video_rename::default_context()));
}

app::Answer cleanup_empty_folders(app::Call& call) {
  auto request = call.get<rename::CleanupEmptyFoldersRequest>("request");
  return app::answer(
      video_rename::cleanup_empty_folders(request, video_rename::default_context()));
}

app::Answer undo_last_rename(app::Call&) {
  return app::answer(video_rename::undo_last_rename(video_rename::default_context()));
}

}  // namespace mq::cmd
