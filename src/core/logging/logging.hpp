#pragma once
// The event log: only failures, always "ERROR", one compact JSON record per line in error.log.
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace mq::logging {

// Appends one record after masking IPv4 addresses, redacting the token after "X-Plex-Token="
// and cutting strings under path keys down to "<redacted>/<file name>". Any thread; never fails.
void log_event(std::string_view level, std::string_view component, std::string_view message,
               json::Value context);

// The sanitising walk applied to a context (in place).
void sanitize_value(json::Value& value);

// IPv4 mask, then token redaction, on one text.
std::string mask_text(std::string_view text);
// Replaces the value after each "X-Plex-Token=" with "<redacted>".
std::string redact_token(std::string_view text);

// The log directory: $XDG_DATA_HOME/logs (absolute only), else $HOME/.local/share/logs, else the
// relative "~/.marquill/logs". Computes a path; creates nothing.
std::string log_dir();

}  // namespace mq::logging
