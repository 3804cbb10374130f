#pragma once
// The command channel. Calls come in as script messages {cmd, argsJson, id}, {cmd, argsRef, id}
// when a large text was uploaded ahead (see handover.hpp), or {cmd, args, id} from anything but
// the page's ipc layer, and go through route_call to a plug-in or the dispatcher.
// Answers and events go back through the one outbox, which the main thread drains in order into
// delivery scripts (delivery.hpp), so a command's events reach the page before its answer; a
// large answer's reply only names it.
#include <functional>
#include <memory>
#include <string>

#include "core/command/command.hpp"
#include "shell/gtk.hpp"

namespace mq::shell {

// Receives the page's calls on `content`, dispatching commands with `handle`.
void connect_channel(WebKitUserContentManager* content, std::shared_ptr<command::AppHandle> handle);

// Queues an event for the page; any thread. Dropped when the page does not listen to it.
void post_event(std::string name, std::string payload_json);

// Runs `job` on the main thread, in order with the events and answers posted before it; any
// thread.
void run_on_main(std::function<void()> job);

}  // namespace mq::shell
