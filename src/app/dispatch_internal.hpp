#pragma once
// The dispatcher's engine over any table, so tests can route through their own handlers.
#include <span>

#include "app/command_table.hpp"

namespace mq::app::detail {

// Routes `name` through `table` exactly as `dispatch` does through the application's table.
bool dispatch_in(std::span<const Command> table, std::string_view name, command::Payload payload,
                 command::Reply reply, std::shared_ptr<command::AppHandle> app);

}  // namespace mq::app::detail
