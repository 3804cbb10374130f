#pragma once
// The engine's naming-template renderer: "{key}" and "{key:width}" placeholders, optional
// "[...]" groups that vanish when they render to nothing readable, and a final tidy. The page
// has its own renderer with different group and tidying rules; the two share only the table of
// cases in tests/vectors/templates.json.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mq::rename::naming {

// Key to value; a missing key and an empty value render alike (as nothing).
using Values = std::map<std::string, std::string, std::less<>>;

// Widths above this leave the value unpadded, so a template cannot ask for a gigantic name.
inline constexpr unsigned kMaxPadWidth = 65535;

std::string render_template(std::string_view tmpl, const Values& values);

// An optional "+" or "-", then ASCII digits only, within a signed 32-bit integer.
std::optional<std::int32_t> read_i32(std::string_view s);

// `n` in decimal with zeros after the sign up to `width` characters, the sign counting
// ("-3" at width 2 stays "-3").
std::string zero_pad(std::int32_t n, std::size_t width);

}  // namespace mq::rename::naming
