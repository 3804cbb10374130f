#include "rename/engine/rollback_log.hpp"

#include <algorithm>
#include <string_view>

#include "core/fs/fs.hpp"
#include "core/json/json.hpp"

namespace mq::rename::engine {

// A rollback-log entry as written, outcome included.
struct LoggedEntry {
  std::string operation_type;
  std::string original_path;
  std::string new_path;
  std::optional<std::string> backup_path;
  std::string operation_id;
  std::optional<std::string> status;
  std::optional<std::string> error;
  std::optional<FileStamp> new_file;
  std::optional<FileStamp> backup_file;
  std::optional<std::vector<std::string>> created_folders;
  std::optional<std::vector<std::string>> temps;
};
MQ_JSON_RECORD(LoggedEntry, operation_type, original_path, new_path, backup_path, operation_id,
               status, error, new_file, backup_file, created_folders, temps)

std::optional<FileStamp> stamp_of(const std::string& path) {
  auto info = fs::info_nofollow(path);
  if (!info || info->is_dir) return std::nullopt;
  return FileStamp{info->size, info->mtime_ns};
}

namespace {

void put_opt(std::string& out, const std::optional<std::string>& s) {
  if (s) {
    json::append_string(out, *s);
  } else {
    out += "null";
  }
}

void put_stamp(std::string& out, const FileStamp& stamp) {
  out += "{\"mtime_ns\":" + std::to_string(stamp.mtime_ns) +
         ",\"size\":" + std::to_string(stamp.size) + "}";
}

// The same two members as the finished log's pretty layout lays them out, one level deeper.
void put_stamp_pretty(std::string& out, const FileStamp& stamp) {
  out += "{\n      \"mtime_ns\": " + std::to_string(stamp.mtime_ns) +
         ",\n      \"size\": " + std::to_string(stamp.size) + "\n    }";
}

void put_folders_pretty(std::string& out, const std::vector<std::string>& folders) {
  out += "[";
  for (size_t i = 0; i < folders.size(); ++i) {
    out += i ? ",\n      " : "\n      ";
    json::append_string(out, folders[i]);
  }
  out += "\n    ]";
}

void put_folders(std::string& out, const std::vector<std::string>& folders) {
  out += '[';
  for (size_t i = 0; i < folders.size(); ++i) {
    if (i) out += ',';
    json::append_string(out, folders[i]);
  }
  out += ']';
}

std::optional<FileStamp> opt_stamp(const json::Value& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) return std::nullopt;
  auto stamp = json::from_value<FileStamp>(*it);
  if (!stamp) return std::nullopt;
  return *stamp;
}

std::vector<std::string> opt_folders(const json::Value& o) {
  std::vector<std::string> out;
  auto it = o.find("created_folders");
  if (it == o.end() || !it->is_array()) return out;
  for (const auto& f : *it) {
    if (f.is_string()) out.push_back(f.get<std::string>());
  }
  return out;
}

std::string intent_line(const records::RenameOperation& op, const std::optional<FileStamp>& moving,
                        const std::optional<std::uint64_t>& links) {
  std::string s = "{\"intent\":{\"backup_path\":";
  put_opt(s, op.backup_path);
  if (links) s += ",\"links\":" + std::to_string(*links);
  if (moving) {
    s += ",\"new_file\":";
    put_stamp(s, *moving);
  }
  s += ",\"new_path\":";
  json::append_string(s, op.new_path);
  s += ",\"operation_id\":";
  json::append_string(s, op.operation_id);
  s += ",\"operation_type\":";
  json::append_string(s, op.operation_type);
  s += ",\"original_path\":";
  json::append_string(s, op.original_path);
  s += "}}\n";
  return s;
}

std::optional<std::string> opt_text(const json::Value& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Rebuilds the entries of a batch that was cut off. Only lines that end in a newline count: the
// last one written may have been cut short (then followed by the room left for more, or by
// nothing).
std::vector<RollbackEntry> entries_from_journal(const std::string& text) {
  std::vector<RollbackEntry> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) break;
    auto parsed = json::parse(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (!parsed || !parsed->is_object()) continue;
    const json::Value& v = *parsed;
    if (auto it = v.find("intent"); it != v.end() && it->is_object()) {
      RollbackEntry e;
      e.op.operation_type = opt_text(*it, "operation_type").value_or("");
      e.op.original_path = opt_text(*it, "original_path").value_or("");
      e.op.new_path = opt_text(*it, "new_path").value_or("");
      e.op.backup_path = opt_text(*it, "backup_path");
      e.op.operation_id = opt_text(*it, "operation_id").value_or("");
      e.new_file = opt_stamp(*it, "new_file");
      if (auto l = it->find("links"); l != it->end() && l->is_number_unsigned()) {
        e.links_before = l->get<std::uint64_t>();
      }
      out.push_back(std::move(e));
    } else if (auto temp = opt_text(v, "temp"); temp && !out.empty()) {
      out.back().temps.push_back(std::move(*temp));
    } else if (auto taken = opt_text(v, "temp_taken"); taken && !out.empty()) {
      std::erase(out.back().temps, *taken);
    } else if (auto ok = v.find("ok"); ok != v.end() && ok->is_boolean() && !out.empty()) {
      // The operation ended: its temporaries were placed, or removed with it.
      out.back().temps.clear();
      out.back().created_folders = opt_folders(v);
      if (ok->get<bool>()) {
        out.back().status = EntryStatus::Success;
        if (auto stamp = opt_stamp(v, "new_file")) out.back().new_file = stamp;
        out.back().backup_file = opt_stamp(v, "backup_file");
      } else {
        out.back().status = EntryStatus::Failed;
        out.back().error = opt_text(v, "error").value_or("");
      }
    }
  }
  return out;
}

}  // namespace

std::string journal_path_for(const std::string& log_path) { return log_path + ".journal"; }

namespace {

std::uint64_t fnv1a(std::string_view text, std::uint64_t h = 0xcbf29ce484222325ULL) {
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace

std::string rollback_log_text(const std::vector<RollbackEntry>& entries) {
  if (entries.empty()) return "[]";
  std::string s;
  s.reserve(entries.size() * 320);
  s += "[\n";
  bool first = true;
  for (const auto& e : entries) {
    if (!first) s += ",\n";
    first = false;
    s += "  {\n    ";
    if (e.backup_file) {
      s += "\"backup_file\": ";
      put_stamp_pretty(s, *e.backup_file);
      s += ",\n    ";
    }
    s += "\"backup_path\": ";
    put_opt(s, e.op.backup_path);
    if (!e.created_folders.empty()) {
      s += ",\n    \"created_folders\": ";
      put_folders_pretty(s, e.created_folders);
    }
    if (e.status == EntryStatus::Failed) {
      s += ",\n    \"error\": ";
      json::append_string(s, e.error);
    }
    if (e.new_file) {
      s += ",\n    \"new_file\": ";
      put_stamp_pretty(s, *e.new_file);
    }
    s += ",\n    \"new_path\": ";
    json::append_string(s, e.op.new_path);
    s += ",\n    \"operation_id\": ";
    json::append_string(s, e.op.operation_id);
    s += ",\n    \"operation_type\": ";
    json::append_string(s, e.op.operation_type);
    s += ",\n    \"original_path\": ";
    json::append_string(s, e.op.original_path);
    s += ",\n    \"status\": ";
    s += e.status == EntryStatus::Failed ? "\"failed\"" : "\"success\"";
    if (!e.temps.empty()) {
      // Kept while the entry is, so that a retry of its undo still knows them.
      s += ",\n    \"temps\": ";
      put_folders_pretty(s, e.temps);
    }
    s += "\n  }";
  }
  s += "\n]";
  return s;
}

namespace {

// Intent and outcome lines of a typical operation; more only costs growing the journal.
constexpr std::size_t kJournalBytesPerOperation = 512;

}  // namespace

Result<RollbackBatch> RollbackBatch::begin(const std::string& log_dir, std::int64_t secs,
                                           std::size_t operations) {
  RollbackBatch b;
  const std::string base =
      log_dir + (log_dir.ends_with('/') ? "" : "/") + "rollback_" + std::to_string(secs);
  // The exclusive create is the claim: a name another batch holds (finished, running or cut
  // off) is never reused.
  for (unsigned n = 0;; ++n) {
    std::string candidate = n == 0 ? base + ".json" : base + "_" + std::to_string(n) + ".json";
    fs::Cause cause = fs::Cause::other;
    auto claimed = fs::create_new(candidate, &cause);
    if (claimed) {
      b.path_ = candidate;
      break;
    }
    if (cause != fs::Cause::exists || n > 100000) return err(claimed.error());
  }
  // The name may have been used before (an undone batch of the same second): its undo's
  // progress must not be taken for this batch's.
  (void)fs::remove_file(b.path_ + ".undo");
  b.journal_path_ = journal_path_for(b.path_);
  auto journal = fs::LineFile::open(
      b.journal_path_, 0, std::max<std::size_t>(operations, 16) * kJournalBytesPerOperation);
  if (!journal) {
    b.abandon();
    return err(journal.error());
  }
  b.journal_ = std::move(journal).value();
  return b;
}

void RollbackBatch::abandon() {
  journal_.close();
  // Only what the batch made: whatever else stands at the journal's name stays.
  if (auto info = fs::info_nofollow(journal_path_); info && info->is_regular) {
    (void)fs::remove_file(journal_path_);
  }
  (void)fs::remove_file(path_);
}

RollbackBatch::RollbackBatch(RollbackBatch&&) noexcept = default;

RollbackBatch::~RollbackBatch() = default;

Status RollbackBatch::intend(const records::RenameOperation& op, std::optional<FileStamp> moving,
                             std::optional<std::uint64_t> links) {
  RollbackEntry e{op, EntryStatus::Unknown, {}, moving, std::nullopt, {}, links, {}};
  if (!journal_.is_open()) {
    e.status = EntryStatus::Failed;
    entries_.push_back(std::move(e));
    return err("journal is closed");
  }
  pending_ += intent_line(op, moving, links);
  auto written = put(pending_);
  pending_.clear();
  if (!written) {
    e.status = EntryStatus::Failed;
    entries_.push_back(std::move(e));
    return written;
  }
  entries_.push_back(std::move(e));
  return ok_status();
}

void RollbackBatch::succeeded(const std::vector<std::string>& created_folders,
                              std::optional<FileStamp> new_file,
                              std::optional<FileStamp> backup_file) {
  RollbackEntry& e = entries_.back();
  e.status = EntryStatus::Success;
  e.created_folders = created_folders;
  if (new_file) e.new_file = new_file;
  e.backup_file = backup_file;
  pending_ = "{";
  if (backup_file) {
    pending_ += "\"backup_file\":";
    put_stamp(pending_, *backup_file);
    pending_ += ',';
  }
  if (!created_folders.empty()) {
    pending_ += "\"created_folders\":";
    put_folders(pending_, created_folders);
    pending_ += ',';
  }
  if (new_file) {
    pending_ += "\"new_file\":";
    put_stamp(pending_, *new_file);
    pending_ += ',';
  }
  pending_ += "\"ok\":true}\n";
}

void RollbackBatch::failed(const std::string& error,
                           const std::vector<std::string>& created_folders) {
  RollbackEntry& e = entries_.back();
  e.status = EntryStatus::Failed;
  e.error = error;
  e.created_folders = created_folders;
  pending_ = "{";
  if (!created_folders.empty()) {
    pending_ += "\"created_folders\":";
    put_folders(pending_, created_folders);
    pending_ += ',';
  }
  pending_ += "\"error\":";
  json::append_string(pending_, error);
  pending_ += ",\"ok\":false}\n";
}

Status RollbackBatch::note_temp(const std::string& path, fs::TempNote note) {
  if (!journal_.is_open()) return err("journal is closed");
  // Alone and at once: the file may be made the moment this returns. The outcome waiting in
  // `pending_` is the previous operation's, which went out with this one's intent.
  std::string line = note == fs::TempNote::making ? "{\"temp\":" : "{\"temp_taken\":";
  json::append_string(line, path);
  line += "}\n";
  return put(line);
}

Status RollbackBatch::put(std::string_view lines) { return journal_.append(lines); }

bool RollbackBatch::left_anything() const {
  for (const auto& e : entries_) {
    if (e.status != EntryStatus::Failed || !e.created_folders.empty()) return true;
    // A conversion can fail after making its backup.
    if (e.op.operation_type == "convert" && e.op.backup_path) return true;
  }
  return false;
}

Status RollbackBatch::finish() {
  if (journal_.is_open() && !pending_.empty()) {
    (void)put(pending_);
    pending_.clear();
  }
  // On disk, name included, before the journal goes: otherwise a power cut could leave the
  // claimed empty log without the journal that lists what was moved.
  if (auto written = rewrite_rollback_log(path_, entries_); !written) return written;
  journal_.close();
  return ok_status();
}

Result<RollbackLog> read_rollback_log(const std::string& path) {
  auto read = fs::read_text(path);
  if (!read) return err("Failed to read rollback log: " + read.error());
  const std::string& text = *read;
  RollbackLog log;
  log.fingerprint = fnv1a(text);
  if (text.empty()) {
    log.from_journal = true;
    const std::string journal_path = journal_path_for(path);
    if (!fs::exists(journal_path)) return log;  // cut off before the first operation
    auto journal = fs::read_bytes(journal_path);
    if (!journal) return err("Failed to read rollback log: " + journal.error());
    log.fingerprint = fnv1a(*journal, fnv1a("journal\n"));
    log.entries = entries_from_journal(*journal);
    return log;
  }
  // One pass reads the entries with their outcome; only a log that does not read that way is
  // read again as plain operations, which also gives the reader's exact text when it fails.
  if (auto full = json::from_text<std::vector<LoggedEntry>>(text); full.ok()) {
    log.entries.reserve(full->size());
    for (auto& f : *full) {
      RollbackEntry e{{std::move(f.operation_type), std::move(f.original_path),
                       std::move(f.new_path), std::move(f.backup_path), std::move(f.operation_id)},
                      EntryStatus::Unknown,
                      {},
                      f.new_file,
                      f.backup_file,
                      f.created_folders.value_or(std::vector<std::string>{}),
                      std::nullopt,
                      f.temps.value_or(std::vector<std::string>{})};
      if (f.status == "success") e.status = EntryStatus::Success;
      if (f.status == "failed") {
        e.status = EntryStatus::Failed;
        e.error = f.error.value_or("");
      }
      log.entries.push_back(std::move(e));
    }
    return log;
  }
  auto ops = json::from_text<std::vector<records::RenameOperation>>(text);
  // Named, so the user knows which file to move aside.
  if (!ops)
    return err("Failed to parse rollback log " + fs::file_name_of(path) + ": " + ops.error());
  log.entries.reserve(ops->size());
  for (auto& op : *ops) {
    RollbackEntry e;
    e.op = std::move(op);
    log.entries.push_back(std::move(e));
  }
  return log;
}

Status rewrite_rollback_log(const std::string& path, const std::vector<RollbackEntry>& entries) {
  if (auto written = fs::write_whole(path, rollback_log_text(entries)); !written) return written;
  (void)fs::remove_file(journal_path_for(path));
  return ok_status();
}

Status remove_rollback_log(const std::string& path) {
  // The journal first, so that a log that then stays still reads as a batch with nothing left
  // to reverse: a finished log by its undo progress, an empty one as a batch without operations.
  if (auto gone = fs::remove_file(journal_path_for(path)); !gone) return gone;
  return fs::remove_file(path);
}

}  // namespace mq::rename::engine
