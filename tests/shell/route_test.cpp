// Where a call from the page goes, and what the main thread does with its argument text on the
// way: nothing, for a command.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/json.hpp"
#include "shell/route.hpp"

namespace mq::shell {
namespace {

// Records what each route was handed, and the answers given on the spot.
struct Recorder {
  std::vector<std::pair<std::string, command::Payload>> commands;
  std::vector<std::pair<std::string, json::Value>> plugins;
  std::vector<command::Answer> answers;

  Routes routes() {
    Routes r;
    r.is_command = [](std::string_view name) { return name == "apply_video_renames"; };
    r.command = [this](std::string_view name, command::Payload payload, command::Reply) {
      commands.emplace_back(std::string(name), std::move(payload));
    };
    r.plugin = [this](std::string_view name, const json::Value& args, command::Reply) {
      plugins.emplace_back(std::string(name), args);
    };
    return r;
  }
  void route(const std::string& name, const std::string& args) {
    route_call(routes(), name, args,
               [this](command::Answer a) { answers.push_back(std::move(a)); });
  }
};

TEST(Route, ACommandIsHandedItsArgumentTextUnread) {
  // Not even well-formed: had the main thread parsed it, the call would have been refused here.
  const std::string texts[] = {
      R"({"request":{"operations":[{"operation_type":"rename"}]}})",
      R"({"request":)",
      std::string(300, '[') + std::string(300, ']'),
  };
  for (const auto& text : texts) {
    Recorder rec;
    rec.route("apply_video_renames", text);
    EXPECT_TRUE(rec.answers.empty());
    ASSERT_EQ(rec.commands.size(), 1u);
    EXPECT_EQ(rec.commands[0].first, "apply_video_renames");
    const auto* handed = std::get_if<command::JsonText>(&rec.commands[0].second);
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(handed->text, text);
  }
}

TEST(Route, PluginsAndUnknownNamesAnswerAsWhenEveryCallWasParsedFirst) {
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  const struct {
    const char* name;
    std::string args;
    std::optional<std::string> answer;  // the rejection given at once; nullopt: a plug-in ran
  } rows[] = {
      {"plugin:window|set_title", R"({"title":"T"})", std::nullopt},
      {"plugin:window|set_title", deep, json::parse(deep).error()},
      {"plugin:window|set_size", R"({})",
       "plugin:window|set_size not allowed: the permission set of this window does not grant it"},
      {"plugin:window|set_size", R"({"a":)", json::parse(R"({"a":)").error()},
      {"plugin:dialog|ask", R"({})", "plugin:dialog|ask not allowed: the page does not use it"},
      {"nope", R"({})", "Command nope not found"},
      {"nope", deep, json::parse(deep).error()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + row.args.substr(0, 12));
    Recorder rec;
    rec.route(row.name, row.args);
    EXPECT_TRUE(rec.commands.empty());
    if (row.answer) {
      ASSERT_EQ(rec.answers.size(), 1u);
      EXPECT_FALSE(rec.answers[0].ok);
      EXPECT_EQ(rec.answers[0].body, *row.answer);
      EXPECT_TRUE(rec.plugins.empty());
    } else {
      EXPECT_TRUE(rec.answers.empty());
      ASSERT_EQ(rec.plugins.size(), 1u);
      EXPECT_EQ(rec.plugins[0].first, row.name);
      EXPECT_EQ(rec.plugins[0].second, json::parse(row.args).value());
    }
  }
}

}  // namespace
}  // namespace mq::shell
