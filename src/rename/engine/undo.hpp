#pragma once
// Undo of the newest applied batch, whichever applier ran it.
#include <functional>

#include "core/result.hpp"
#include "rename/engine/context.hpp"
#include "rename/records/records.hpp"

namespace mq::rename::engine {

// How one logged operation is put back; the operations themselves belong to their appliers.
// Each says through `reversed` whether it moved a file back (false when there was nothing to do).
struct Reversal {
  using Step = std::function<Status(const records::RenameOperation&, bool* reversed)>;
  Step succeeded;   // an operation logged as done
  Step unfinished;  // one whose batch was cut off before its outcome was written
  Step failed;      // one logged as failed: only what it left behind
};

// Takes the newest rollback log in the log folder and reverses its entries last to first, each
// held to the mapped folders of today's settings and to the file the batch left behind. A fully
// undone log goes (so the next undo reaches the batch before it); after a partial undo the log
// keeps only what still needs reversing. Entries refused for their files (no longer the batch's
// file, or at none of their paths while their mapped folders are there) would be refused at
// every retry: they are set aside in "refused_<log name>" with their files untouched, named in
// the answer and the event log. Entries refused for today's settings (outside every mapped
// folder, a mapped folder missing or empty) say nothing of their files: they stay in the log,
// named in the answer and the event log, so a retry once the folders are back reverses them. A
// file a cut-off `link` + `unlink` left under both of an entry's names loses the name the batch
// added.
// Holds the engine lock throughout.
Result<records::ApplyResult> undo_last_batch(const EngineContext& ctx, const Reversal& reverse);

}  // namespace mq::rename::engine
