#pragma once
// The two subtitle commands: the preview that proposes a rename (or a conversion to UTF-8) for
// every subtitle beside the videos of a scope, and the apply of such a batch of server paths.
#include "core/result.hpp"
#include "rename/records/records.hpp"
#include "rename/engine/context.hpp"

namespace mq::rename::subtitle {

// Reads the file system (one listing per folder, the first bytes of each subtitle when a
// conversion is asked for); changes nothing. The scope's paths are used as they are (no
// mapping). Fails only with "Missing general settings", "Missing movie settings" or
// "Missing TV settings".
Result<records::PreviewResult> preview_renames(const records::PreviewRenamesRequest& request);

// Maps every path through the path mappings of the request's server (all three must land
// inside one of its local roots, else nothing is done), then performs the operations with
// `apply_single_operation` under the engine's lock and a crash-safe rollback log that
// `undo_last_rename` reverses.
Result<records::ApplyResult> apply_renames(const records::ApplyRenamesRequest& request,
                                           const engine::EngineContext& ctx);

}  // namespace mq::rename::subtitle
