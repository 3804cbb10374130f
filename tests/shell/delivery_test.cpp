/*
 * Checks how answers and events become script text for the page. make_answer turns a reply into a
 * string literal that starts with "o" for a value or "e" for an error, or leaves it raw in `large`
 * when it is too long. DeliveryScripts then joins entries, in the order they were added, into
 * scripts held to a size budget.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/delivery.hpp"
#include "shell/handover.hpp"

using namespace mq::shell;
using mq::command::Answer;

TEST(Delivery, AnswersBecomeScriptLiteralsOfTheirReplyText) {
  struct Case {
    const char* what;
    Answer answer;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"value", Answer::value_json(R"({"a":"</script>"})"), R"("o{\"a\":\"\u003c/script>\"}")"},
      {"error", Answer::reject("no such\nthing"), R"("eno such\nthing")"},
      {"NUL and line separators", Answer::reject(std::string("a\0b\xE2\x80\xA8", 6)),
       R"("ea\u0000b\u2028")"},
      {"not UTF-8", Answer::reject("bad \xFF"), "\"ebad \xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    OutAnswer a = make_answer("id\"1", c.answer);
    EXPECT_EQ(a.call_id, R"("id\"1")") << c.what;
    EXPECT_EQ(a.reply, c.reply) << c.what;
    EXPECT_TRUE(a.large.empty()) << c.what;
    // An entry is a list whose first number tells its kind: 1 for an answer, 0 for an event.
    EXPECT_EQ(answer_entry(a, a.reply), "[1," + a.call_id + "," + c.reply + "]") << c.what;
  }
}

TEST(Delivery, AReplyOverTheHandOverSizeStaysWholeForTheMainThread) {
  const std::string body(kHandOverAbove, 'x');
  // The "e" prefix counts towards the size: dropping one character from the body makes the reply
  // exactly kHandOverAbove long, which is still sent as a literal.
  OutAnswer at = make_answer("a", Answer::reject(body.substr(1)));
  EXPECT_FALSE(at.reply.empty());
  EXPECT_TRUE(at.large.empty());
  OutAnswer over = make_answer("b", Answer::reject(body));
  EXPECT_TRUE(over.reply.empty());
  EXPECT_EQ(over.large, "e" + body);
}

TEST(Delivery, ScriptsKeepTheOrderAndStayWithinTheirBudget) {
  std::vector<std::string> sent;
  DeliveryScripts scripts([&](std::string s) { sent.push_back(std::move(s)); }, 100);
  scripts.flush();
  EXPECT_TRUE(sent.empty()) << "nothing to deliver, no script";
  scripts.add(event_entry("e", "{}"));
  scripts.add(event_entry("e", "[1]"));
  scripts.add(std::string(60, 'z'));  // longer than the budget alone: a script of its own
  scripts.add("[1,\"c\",\"onull\"]");
  scripts.flush();
  const std::string head = "void(window.__mq_ipc_deliver&&window.__mq_ipc_deliver([";
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], head + R"x([0,"e","{}"],[0,"e","[1]"]])))x");
  // With the 55 characters before it and 3 after, this entry makes a script of 118 against a
  // budget of 100, yet it goes out uncut. The two events before it fit together in 84.
  EXPECT_EQ(sent[1], head + std::string(60, 'z') + "]))");
  EXPECT_EQ(sent[2], head + R"x([1,"c","onull"]])))x");
}
