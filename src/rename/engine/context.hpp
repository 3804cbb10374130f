#pragma once
// Where the engine gets its settings, sends its event records, keeps its logs and reads the
// clock. Tests replace these; `default_context()` holds the real ones.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::rename::engine {

struct EngineContext {
  std::function<Result<json::Value>()> get_settings;
  std::function<void(std::string_view level, std::string_view component, std::string_view message,
                     json::Value context)>
      log_event;
  std::function<std::string()> log_dir;
  std::function<std::int64_t()> now_secs;
};

// The settings document, the event log, the log folder and the system clock (library
// mq_rename_engine_context, so the engine itself builds without the settings and logging modules).
EngineContext default_context();

}  // namespace mq::rename::engine
