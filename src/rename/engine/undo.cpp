#include "rename/engine/undo.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include "core/fs/fs.hpp"
#include "rename/engine/engine_lock.hpp"
#include "rename/engine/roots.hpp"
#include "rename/engine/rollback_log.hpp"
#include "rename/engine/undo_progress.hpp"
#include "rename/path_map/path_map.hpp"

namespace mq::rename::engine {

using records::RenameOperation;

namespace {

// (seconds, counter) of "rollback_<secs>[_<n>].json"; (-1, -1) for other names.
std::pair<long long, long long> name_key(const std::string& name) {
  const std::string_view prefix = "rollback_";
  std::string_view rest = std::string_view(name).substr(prefix.size());
  if (!rest.ends_with(".json")) return {-1, -1};
  rest.remove_suffix(5);
  auto digits = [](std::string_view s) {
    return !s.empty() && s.size() < 19 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  size_t us = rest.find('_');
  std::string_view secs = rest.substr(0, us);
  std::string_view count = us == std::string_view::npos ? "0" : rest.substr(us + 1);
  if (!digits(secs) || !digits(count)) return {-1, -1};
  return {std::stoll(std::string(secs)), std::stoll(std::string(count))};
}

// How far before its batch began a file may have last changed status and still be the one a log
// without file stamps moved: renaming sets the status-change time, but the share's clock may be
// behind this machine's.
constexpr std::int64_t kClockSlackSecs = 24 * 60 * 60;

std::string undo_failure_prefix(const RenameOperation& op) {
  if (op.operation_type == "convert" && op.backup_path) {
    return "Failed to restore backup " + *op.backup_path + " to " + op.original_path + ": ";
  }
  return "Failed to undo rename " + op.new_path + " to " + op.original_path + ": ";
}

// Why undo will not touch an entry: the path concerned, what the answer says after the failure's
// prefix, and what the event log says of it.
struct Refusal {
  std::string path;
  std::string text;
  std::string why;
  // Today's settings stand in the way (outside every mapped folder, a mapped folder that is not
  // there), not the file: the entry stays in the log for a retry once they are back.
  bool for_settings = false;
};

Refusal not_batchs(const std::string& path, const std::string& what) {
  return {path, "the file at " + path + " is not " + what, "the file is not " + what};
}

// Whether the mapped folders an undo reaches into are there, each asked once per undo.
class MappedFolders {
 public:
  explicit MappedFolders(const std::vector<path_map::PathMapping>& maps) : maps_(maps) {}

  // The deepest mapped folder `path` lies in, when it is not there as a folder: a share that is
  // not mounted, or a mapping that names a folder that has gone.
  std::optional<std::string> missing_root(const std::string& path) {
    auto root = containing_root(path, maps_);
    if (!root) return std::nullopt;
    State& s = state(*root);
    if (s.present < 0) s.present = fs::is_dir(*root) ? 1 : 0;
    if (s.present == 0) return root;
    return std::nullopt;
  }

  // The mapped folder `path` lies in, when nothing can be seen in it: the empty mount point of a
  // share that is not mounted looks so, and says nothing of the files on the share.
  std::optional<std::string> empty_root(const std::string& path) {
    auto root = containing_root(path, maps_);
    if (!root) return std::nullopt;
    State& s = state(*root);
    if (s.holds < 0) {
      bool any = false;
      (void)fs::list_dir(*root, [&](const fs::DirEntry&) {
        any = true;
        return false;
      });
      s.holds = any ? 1 : 0;
    }
    if (s.holds == 0) return root;
    return std::nullopt;
  }

 private:
  struct State {
    int present = -1;  // -1: not asked yet
    int holds = -1;
  };
  State& state(const std::string& root) { return roots_[root]; }
  const std::vector<path_map::PathMapping>& maps_;
  std::map<std::string, State> roots_;
};

// An entry whose file is at none of its paths while its mapped folders are there and hold
// something: deleted or moved away since the batch, so no retry could ever reverse it. Only a
// sure "not there" counts; whatever cannot be told keeps the entry for the reversal to try.
std::optional<Refusal> gone_refusal(const std::vector<const std::string*>& paths,
                                    MappedFolders& folders) {
  for (const std::string* p : paths) {
    if (!fs::surely_missing(*p)) return std::nullopt;
  }
  const std::string where = paths.size() == 2 ? "neither of its paths" : "none of its paths";
  for (const std::string* p : paths) {
    if (auto root = folders.empty_root(*p)) {
      const std::string why = "the file is at " + where + " and its mapped folder " + *root +
                              " is empty, perhaps a share that is not mounted";
      return Refusal{*paths.front(), why, why, true};
    }
  }
  const std::string why = "the file is at " + where + ", deleted or moved away since the batch";
  return Refusal{*paths.front(), why, why};
}

// Why an entry must not be reversed, or nothing when it may be. The log is only a file in the
// user's data folder: whatever it names, undo moves nothing the engine could not have moved, and
// only the file the batch left behind.
std::optional<Refusal> undo_refusal(const RollbackEntry& e,
                                    const std::vector<path_map::PathMapping>& maps,
                                    MappedFolders& folders, long long batch_secs) {
  const RenameOperation& op = e.op;
  // A failed rename or move changed nothing, and undo leaves it alone.
  const bool touches = e.status != EntryStatus::Failed || op.operation_type == "convert";
  if (!touches) return std::nullopt;
  std::vector<const std::string*> paths{&op.original_path, &op.new_path};
  if (op.backup_path) paths.push_back(&*op.backup_path);
  for (const std::string* p : paths) {
    if (!path_map::inside_local_roots(*p, maps)) {
      return Refusal{*p, *p + " is outside every mapped folder",
                     "the file is outside every mapped folder", true};
    }
  }
  for (const std::string* p : paths) {
    if (auto root = folders.missing_root(*p)) {
      return Refusal{*p, "the mapped folder " + *root + " is missing",
                     "its mapped folder " + *root + " is missing", true};
    }
  }
  if (e.status == EntryStatus::Failed) return std::nullopt;
  const Refusal not_ours = not_batchs(op.new_path, "the one the batch put there");
  if (op.operation_type == "convert") {
    if (op.backup_path && e.backup_file && fs::exists_nofollow(*op.backup_path) &&
        stamp_of(*op.backup_path) != e.backup_file) {
      return not_batchs(*op.backup_path, "the backup the batch made");
    }
    // Only an in-place conversion puts something over the file at new_path.
    const bool in_place = op.new_path == op.original_path;
    if (in_place && e.new_file && fs::exists_nofollow(op.new_path) &&
        stamp_of(op.new_path) != e.new_file) {
      return not_ours;
    }
    // Without its backup a conversion has nothing to put back; with the subtitle gone too there
    // is nothing of it left at all.
    if (op.backup_path) {
      return gone_refusal({&*op.backup_path, &op.original_path, &op.new_path}, folders);
    }
    return std::nullopt;
  }
  auto info = fs::info_nofollow(op.new_path);
  // Nothing there: gone from both names, or a reversal to try (and to say what happened).
  if (!info) return gone_refusal({&op.new_path, &op.original_path}, folders);
  if (e.new_file) {
    if (!info->is_dir && FileStamp{info->size, info->mtime_ns} == *e.new_file) return std::nullopt;
    // Cut off before it ran: the file is still in its old place and another one has the name.
    if (e.status == EntryStatus::Unknown && stamp_of(op.original_path) == e.new_file) {
      return std::nullopt;
    }
    return not_ours;
  }
  // A log from before file stamps: a file whose status has not changed since well before the
  // batch began was not renamed by it.
  if (batch_secs >= 0 && info->ctime_secs < batch_secs - kClockSlackSecs) return not_ours;
  return std::nullopt;
}

// What undo finds of a rename or move whose file is at both of its paths, the same file (device
// and inode) in two folder entries: the never-replace fallback (`link`, then `unlink`) cut off
// between the two, by a kill of the batch or of an earlier undo. The name the batch added is
// `new_path` either way, and taking it away leaves the file where it was before the batch.
enum class BothNames {
  no,         // not that
  half_done,  // the batch's `link` ran: `new_path` goes
  never_ran,  // `new_path` was another name of the file before the batch: nothing to do
};

BothNames both_names(const RollbackEntry& e) {
  const RenameOperation& op = e.op;
  if (e.status == EntryStatus::Failed ||
      (op.operation_type != "rename" && op.operation_type != "move")) {
    return BothNames::no;
  }
  auto at_new = fs::fresh_info_nofollow(op.new_path);
  if (!at_new || at_new->is_dir || !fs::same_file(op.new_path, op.original_path) ||
      fs::same_entry(op.new_path, op.original_path)) {
    return BothNames::no;
  }
  // A batch cut off before its outcome was written knows how many names the file had before:
  // its own `link` made one more. A user's own second name made before the batch made none.
  if (e.status == EntryStatus::Unknown && e.links_before) {
    if (at_new->links == *e.links_before + 1) return BothNames::half_done;
    if (at_new->links == *e.links_before) return BothNames::never_ran;
    return BothNames::no;
  }
  // Done, by the log: a second name now can only be an undo's own `link` back, cut off.
  return BothNames::half_done;
}

// Takes away the temporary files an operation was making when its batch was cut off: only a name
// the journal noted before making it, in the shape of our temporaries beside one of the entry's own
// targets, and only while it is a plain file. Whatever it holds (part of a copy or a conversion,
// or a second name of a placed file), nothing goes with it: what it was made from is still at
// the original path or in the backup, and a placed file keeps its own name.
Status drop_cut_temporaries(const RollbackEntry& e) {
  for (const std::string& temp : e.temps) {
    const bool beside_target = fs::is_temp_name_for(temp, e.op.new_path) ||
                               (e.op.backup_path && fs::is_temp_name_for(temp, *e.op.backup_path));
    auto info = fs::info_nofollow(temp);
    if (!beside_target || !info || !info->is_regular) continue;
    if (auto gone = fs::remove_file(temp); !gone) {
      return err("Failed to remove temporary file " + temp + ": " + gone.error());
    }
  }
  return ok_status();
}

// Where the refused entries of a log go, so that they no longer stand in front of the batches
// before theirs: "refused_<log name>", or with "-<n>" before ".json" when that is taken. Not a
// rollback log by its name, so no undo takes it; a JSON file of the log folder, so the
// diagnostic exports carry it.
Result<std::string> set_aside(const std::string& dir, const std::string& log_name,
                              const std::vector<RollbackEntry>& refused) {
  const std::string text = rollback_log_text(refused);
  const std::string stem = log_name.substr(0, log_name.size() - 5);  // without ".json"
  for (int n = 0; n < 1000; ++n) {
    const std::string path =
        fs::join(dir, "refused_" + (n == 0 ? log_name : stem + "-" + std::to_string(n) + ".json"));
    if (fs::exists_nofollow(path)) continue;
    auto temp = fs::TempFile::beside(path);
    if (!temp) return err(temp.error());
    if (auto w = temp->write(text); !w) return err(w.error());
    if (auto placed = temp->place_new(path); !placed) return err(placed.error());
    return path;
  }
  return err("every name for it is taken");
}

// Removes, deepest first, the folders a batch made that are empty again and lie inside a mapped
// folder (never a mapped folder itself, never reached through a link that leaves it). Answers the
// folders that are still there.
std::vector<std::string> remove_created_folders(const std::vector<std::string>& folders,
                                                const std::vector<path_map::PathMapping>& maps) {
  std::vector<std::pair<std::size_t, std::string>> order;
  for (const auto& f : folders) order.emplace_back(path_map::components(f).size(), f);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  order.erase(std::unique(order.begin(), order.end()), order.end());
  std::vector<std::string> kept;
  RealFolders real(maps);
  for (const auto& [depth, f] : order) {
    if (!path_map::inside_local_roots(f, maps) || path_map::is_local_root(f, maps) ||
        !real.really_inside(f)) {
      continue;  // not a folder the engine may remove: and so not one of ours
    }
    // A folder already gone is no longer there to keep; a file or a link in its place refuses.
    if (!fs::remove_empty_dir(f)) kept.push_back(f);
  }
  std::reverse(kept.begin(), kept.end());
  return kept;
}

}  // namespace

Result<records::ApplyResult> undo_last_batch(const EngineContext& ctx, const Reversal& reverse) {
  EngineLock lock;
  const std::string dir = ctx.log_dir();
  if (!fs::exists(dir)) return err("No rollback logs found");
  lock.lock_folder(dir);

  struct Candidate {
    std::string name;
    std::int64_t mtime_ns = 0;
    std::pair<long long, long long> key;
  };
  std::vector<Candidate> candidates;
  auto listed = fs::list_dir(dir, [&](const fs::DirEntry& e) {
    if (e.name.starts_with("rollback_") && fs::has_json_extension(e.name)) {
      candidates.push_back({std::string(e.name), 0, name_key(std::string(e.name))});
    }
    return true;
  });
  // Part of a listing could miss the newest log and reverse an older batch before it.
  if (!listed) return err("Failed to read log directory: " + listed.error());
  for (auto& c : candidates) {
    if (auto info = fs::info(fs::join(dir, c.name))) c.mtime_ns = info->mtime_ns;
  }
  if (candidates.empty()) return err("No rollback logs found");
  // Newest first; two logs of the same moment go by the seconds and counter in their names.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) {
                     return std::tie(a.mtime_ns, a.key) > std::tie(b.mtime_ns, b.key);
                   });
  const std::string path = fs::join(dir, candidates.front().name);
  const long long batch_secs = candidates.front().key.first;

  auto log = read_rollback_log(path);
  if (!log) return err(log.error());

  // Held to the rules apply is held to: only what lies inside today's mapped folders.
  auto settings = ctx.get_settings();
  if (!settings) return err("Failed to get settings: " + settings.error());
  const auto mappings = path_map::all_path_mappings(*settings);

  records::ApplyResult result;
  result.rollback_log_path = json::lossy_utf8(path);
  std::vector<std::size_t> remaining;  // failed, last first: a retry may yet reverse them
  struct Refused {
    std::size_t index;
    Refusal why;
  };
  std::vector<Refused> refused;  // last first: no retry will reverse them
  std::vector<Refused> held;     // last first: refused for today's settings, kept for a retry
  MappedFolders mapped(mappings);
  std::vector<std::string> folders;
  auto& entries = log->entries;
  UndoProgress progress(path, log->fingerprint, entries.size());
  if (progress.ignored() > 0) {
    json::Value context = json::Value::object();
    context["file"] = progress.path();
    ctx.log_event("ERROR", "undo_last_rename",
                  "Ignored " + std::to_string(progress.ignored()) +
                      " damaged lines of the undo progress file",
                  std::move(context));
  }
  for (size_t i = entries.size(); i-- > 0;) {
    const RollbackEntry& e = entries[i];
    folders.insert(folders.end(), e.created_folders.begin(), e.created_folders.end());
    // Reversed by an undo that was cut off: doing it again could move another file.
    if (progress.done(i)) continue;
    Status s = ok_status();
    bool reversed = false;
    BothNames both = BothNames::no;
    if (auto refusal = undo_refusal(e, mappings, mapped, batch_secs)) {
      ++result.operations_failed;
      result.errors.push_back(undo_failure_prefix(e.op) + refusal->text);
      if (refusal->for_settings) remaining.push_back(i);
      (refusal->for_settings ? held : refused).push_back({i, std::move(*refusal)});
      continue;
    } else if (s = drop_cut_temporaries(e); !s) {
      // Left for a retry, with the entry's files as they are.
    } else if (both = both_names(e); both != BothNames::no) {
      if (both == BothNames::half_done) {
        if (auto gone = fs::remove_file(e.op.new_path); !gone) {
          s = err(undo_failure_prefix(e.op) + gone.error());
        }
        reversed = s.ok();
      }
    } else if (e.status == EntryStatus::Failed) {
      // A failed operation moved nothing: its files are exactly where they were.
      s = reverse.failed(e.op, &reversed);
    } else if (e.status == EntryStatus::Unknown ||
               (e.op.operation_type == "convert" && !e.new_file)) {
      // A conversion logged without stamps is put back only over its own output.
      s = reverse.unfinished(e.op, &reversed);
    } else {
      s = reverse.succeeded(e.op, &reversed);
    }
    if (s) {
      if (reversed) ++result.operations_applied;
      progress.mark(i);
    } else {
      ++result.operations_failed;
      result.errors.push_back(s.error());
      remaining.push_back(i);
    }
  }
  // Before the log goes: a crash in between leaves the folders to the next undo.
  std::vector<std::string> kept = remove_created_folders(folders, mappings);
  const std::string log_name = candidates.front().name;
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    json::Value context = json::Value::object();
    context["operation_id"] = entries[it->index].op.operation_id;
    context["file"] = it->why.path;
    context["kept_in"] = log_name;
    ctx.log_event("ERROR", "undo_last_rename",
                  "Undo kept an entry in the log for a retry: " + it->why.why, std::move(context));
  }
  if (!refused.empty()) {
    // A refused entry is refused again at every retry, and its log would keep every older batch
    // out of undo's reach for ever: the refused entries are kept aside, their files as they are.
    std::vector<RollbackEntry> aside_entries;
    for (auto it = refused.rbegin(); it != refused.rend(); ++it) {
      aside_entries.push_back(entries[it->index]);
    }
    auto aside = set_aside(dir, log_name, aside_entries);
    const std::string aside_name = aside ? fs::file_name_of(*aside) : std::string();
    for (auto it = refused.rbegin(); it != refused.rend(); ++it) {
      json::Value context = json::Value::object();
      context["operation_id"] = entries[it->index].op.operation_id;
      context["file"] = it->why.path;
      if (aside) context["set_aside_in"] = aside_name;
      ctx.log_event("ERROR", "undo_last_rename", "Undo refused to reverse an entry: " + it->why.why,
                    std::move(context));
    }
    if (aside) {
      const bool one = refused.size() == 1;
      result.errors.push_back(
          "Set aside the " + std::to_string(refused.size()) + " refused " +
          (one ? "entry" : "entries") + " of this batch in " + json::lossy_utf8(*aside) + ": " +
          (one ? "its" : "their") + " files stay as they are, and " +
          (remaining.empty() ? "the next undo goes on to the batch before this one"
                             : "the next undo tries the other failed entries again"));
    } else {
      // Kept in the log then, as any failed entry is.
      result.errors.push_back("Failed to set aside the refused entries: " + aside.error());
      for (const auto& r : refused) remaining.push_back(r.index);
      std::sort(remaining.rbegin(), remaining.rend());
    }
  }
  if (!held.empty()) {
    const bool one = held.size() == 1;
    result.errors.push_back("Kept the " + std::to_string(held.size()) + " " +
                            (one ? "entry" : "entries") +
                            " refused for the mapped folders in this batch's log, as " +
                            (one ? "its folder" : "their folders") +
                            " may come back (a share mounted again, a mapping put back): the next "
                            "undo tries " +
                            (one ? "it" : "them") + " again");
  }
  if (remaining.empty()) {
    // The progress file is all that keeps a later undo from reversing these entries again (a
    // batch that swapped two files would be swapped back): it goes only once the log has.
    if (auto gone = remove_rollback_log(path); !gone) {
      return err("Failed to remove rollback log: " + gone.error());
    }
    progress.remove();
  } else {
    // Keep only what still needs reversing, in batch order, so a retry can finish and the
    // older batches become reachable once it does. Until the shorter log is in place the
    // progress file still describes the one on disk. The folders that are not empty yet go
    // with it, so the retry removes them once it has emptied them.
    std::vector<RollbackEntry> left;
    for (auto it = remaining.rbegin(); it != remaining.rend(); ++it) left.push_back(entries[*it]);
    for (const auto& f : kept) {
      auto& own = left.back().created_folders;
      if (std::find(own.begin(), own.end(), f) == own.end()) own.push_back(f);
    }
    if (rewrite_rollback_log(path, left)) progress.remove();
  }
  result.success = result.operations_failed == 0;
  return result;
}

}  // namespace mq::rename::engine
