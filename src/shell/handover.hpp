#pragma once
// Large texts that travel between the page and this process as HTTP bodies on the page's own
// scheme instead of inside script messages and delivery scripts. WebKit turns a message into a
// string in a JavaScript VM it makes for that message; a body never enters a VM here, and a
// delivery script stays small enough to be parsed at once. So a call's large argument text is
// POSTed first and the message names it, and a large answer is held here and its reply names it
// for the page to GET. Main thread only.
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mq::shell {

class Handover {
 public:
  using Clock = std::chrono::steady_clock;

  // A text not claimed within `keep` is dropped at the next put, so a page that reloads between
  // the two halves of a call leaves nothing behind for long.
  explicit Handover(Clock::duration keep = std::chrono::minutes(1)) : keep_(keep) {}

  // Holds `text` and answers the name that claims it, a random UUID only its receiver knows.
  std::string put(std::string text, Clock::time_point now = Clock::now());

  // The text held under `id`, handed out once; nullopt when there is none.
  std::optional<std::string> take(std::string_view id);

  std::size_t size() const { return held_.size(); }

 private:
  struct Held {
    std::string text;
    Clock::time_point at;
  };
  Clock::duration keep_;
  std::map<std::string, Held, std::less<>> held_;
};

// Argument texts the page uploaded, each claimed by the call that names it.
Handover& uploaded_args();
// Answers too large for a reply, each fetched by the page once.
Handover& large_answers();

// Where the page POSTs an argument text, and the folder it GETs a large answer from.
inline constexpr std::string_view kUploadPath = "/ipc/args";
inline constexpr std::string_view kAnswerPrefix = "/ipc/answer/";

// Answer texts longer than this are handed over by GET; the page's ipc layer uploads argument
// texts longer than the same size.
inline constexpr std::size_t kHandOverAbove = std::size_t{1} << 20;

}  // namespace mq::shell
