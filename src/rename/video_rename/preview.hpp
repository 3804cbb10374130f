#pragma once
// The preview of a batch of video renames: the engine's own proposal for every path of the
// request's scope, warnings and blocking errors about them, and a rename for every subtitle
// lying beside each video. Reads the file system, changes nothing.
#include <string_view>
#include <variant>

#include "core/result.hpp"
#include "rename/naming/proposals.hpp"
#include "rename/records/records.hpp"
#include "rename/subtitle/discovery.hpp"
#include "rename/video_rename/video_rename.hpp"

namespace mq::rename::video_rename {

// What a scope path stands for: an episode when its lower-cased text holds "/season ",
// "\season " or " s01e", a movie otherwise; rating key "local".
std::variant<naming::MovieItem, naming::EpisodeItem> scope_item(std::string_view path);

// Fails only with "Missing general settings", "Missing movie settings" or "Missing TV settings".
// `counts`, when given, receives the folder listings and stats the subtitle lookups made.
Result<records::PreviewResult> preview_video_renames(const records::PreviewRenamesRequest& request,
                                                     const EngineContext& ctx,
                                                     subtitle::DiscoveryCounts* counts = nullptr);

}  // namespace mq::rename::video_rename
