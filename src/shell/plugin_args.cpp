/*
 * Checks each value's JSON type before reading it, so a wrong type becomes an Error result and not
 * an exception. Both readers build their refusals through arg_error and treat null like an absent
 * key: text_arg then refuses, while dialog_options keeps its default and stops at the first
 * ill-typed value.
 */
#include "shell/plugin_args.hpp"

#include "core/command/texts.hpp"

namespace mq::shell {

namespace {

Error arg_error(std::string_view cmd, std::string_view key, std::string_view what) {
  return Error{command::invalid_args_text(cmd, key, what)};
}

}  // namespace

Result<std::string> text_arg(std::string_view cmd, const json::Value& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null())
    return arg_error(cmd, key, command::missing_key_text(cmd, key));
  if (!it->is_string()) return arg_error(cmd, key, "expected a string");
  return it->get<std::string>();
}

Result<DialogOptions> dialog_options(std::string_view cmd, const json::Value& args) {
  DialogOptions o;
  // Arguments that are not an object give nullptr for each key, so such a call gets the defaults.
  auto given = [&](const char* key) -> const json::Value* {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() || it->is_null() ? nullptr : &*it;
  };
  if (auto* v = given("directory")) {
    if (!v->is_boolean()) return arg_error(cmd, "directory", "expected a boolean");
    o.directory = v->get<bool>();
  }
  for (auto [key, out] : {std::pair{"title", &o.title}, {"defaultPath", &o.default_path}})
    if (auto* v = given(key)) {
      if (!v->is_string()) return arg_error(cmd, key, "expected a string");
      *out = v->get<std::string>();
    }
  if (auto* v = given("filters")) {
    Error bad = arg_error(cmd, "filters", "expected a list of {name, extensions}");
    if (!v->is_array()) return bad;
    for (const auto& f : *v) {
      // An entry that is no object gives end() twice, and the test below refuses it before either
      // iterator is read. One bad entry refuses the whole list.
      auto name = f.is_object() ? f.find("name") : f.end();
      auto exts = f.is_object() ? f.find("extensions") : f.end();
      if (name == f.end() || !name->is_string() || exts == f.end() || !exts->is_array()) return bad;
      auto& entry = o.filters.emplace_back(name->get<std::string>(), std::vector<std::string>{});
      for (const auto& e : *exts) {
        if (!e.is_string()) return bad;
        entry.second.push_back(e.get<std::string>());
      }
    }
  }
  return o;
}

}  // namespace mq::shell
