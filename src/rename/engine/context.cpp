// The engine's real settings source, event sink, log folder and clock.
#include <ctime>

#include "core/logging/logging.hpp"
#include "core/settings/settings.hpp"
#include "rename/engine/context.hpp"

namespace mq::rename::engine {

EngineContext default_context() {
  EngineContext c;
  c.get_settings = [] { return settings::get_settings(); };
  c.log_event = [](std::string_view level, std::string_view component, std::string_view message,
                   json::Value context) {
    logging::log_event(level, component, message, std::move(context));
  };
  c.log_dir = [] { return logging::log_dir(); };
  c.now_secs = [] { return static_cast<std::int64_t>(::time(nullptr)); };
  return c;
}

}  // namespace mq::rename::engine
