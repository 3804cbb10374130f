#pragma once
// The application context: the fixed description of the application that the shell needs before
// it can open anything. Built once at start-up, never changed.
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "core/version/version.hpp"
#include "shell/assets.hpp"

namespace mq::shell {

struct WindowConfig {
  std::string_view label = "main";
  std::string_view page = "index.html";
  std::string_view title = "marquill";
  int width = 1300;
  int height = 800;
  int min_width = 1300;
  int min_height = 600;
};

struct AppContext {
  std::string_view product_name = "marquill";
  std::string_view version = mq::version::kText;
  std::string_view identifier = "com.dorwick.marquill";
  std::string_view scheme = "marquill";
  WindowConfig window;
  std::span<const Asset> assets;
  std::span<const unsigned char, 4096> icon = default_icon_rgba();
};

// Builds the context. Reads no file and has no error result.
AppContext build_context();

// Runs build_context on a thread of its own with an 8 MiB stack and waits for it. A thread that
// cannot be created, or a build that faults, ends the process with status 101 after a fatal
// report on standard error.
// `inner` is the builder; tests hand in their own to reach the failure paths.
std::unique_ptr<AppContext> build_context_on_own_thread(
    const std::function<AppContext()>& inner = build_context);

// Writes "marquill: fatal: <what>: <detail>" on standard error and exits with status 101.
[[noreturn]] void fatal(std::string_view what, std::string_view detail);

}  // namespace mq::shell
