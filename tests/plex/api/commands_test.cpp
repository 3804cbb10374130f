// The read commands through the dispatcher: arguments by key, answers as JSON text.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <set>

#include "app/dispatch.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/media_server.hpp"
#include "plex/http/http.hpp"
#include "plex/auth/auth.hpp"
#include "plex/http/http.hpp"
#include "plex/request/request.hpp"
#include "support/budget.hpp"
#include "support/temp.hpp"

namespace mq::plex::api {
namespace {

using fakes::Reply;

// Turns the callback style of dispatch into a plain call: the callback fulfils a promise and this
// function waits on its future. The promise is shared so that the callback keeps it alive for as
// long as it is held. Events sent through the handle are dropped.
command::Answer call(std::string_view name, const json::Value& args) {
  auto handle = std::make_shared<command::AppHandle>();
  handle->emit = [](std::string_view, std::string) {};
  auto promise = std::make_shared<std::promise<command::Answer>>();
  auto future = promise->get_future();
  EXPECT_TRUE(app::dispatch(
      name, args, [promise](command::Answer a) { promise->set_value(std::move(a)); }, handle))
      << name;
  EXPECT_EQ(future.wait_until(mq::testing::entry_deadline()), std::future_status::ready);
  return future.get();
}

TEST(ReadCommands, AnswersAndArguments) {
  const mq::testing::TempHome home;
  http::set_extra_ca_pem(fakes::TestCa::instance().pem());  // the collection reads check it
  fakes::FakeServer pms;
  // `Location` is a single object here, not a list, and must still come out as the one-element
  // list `roots`.
  pms.route(
      "GET", "/library/sections",
      Reply::json(
          R"({"MediaContainer":{"Directory":[{"title":"Movies","type":"movie","key":"1","Location":{"path":"/m"}}]}})"));
  pms.route("GET", "/library/sections/1/allLeaves",
            Reply::xml(R"(<MediaContainer><Video title="M"/></MediaContainer>)"));
  pms.route("GET", "/library/sections/2/all",
            Reply::json(R"({"MediaContainer":{"size":1,"Directory":{"title":"S"}}})"));
  pms.route("GET", "/library/metadata/7/allLeaves",
            Reply::json(R"({"MediaContainer":{"z":1,"Metadata":[]}})"));
  pms.route("GET", "/hubs/search", Reply::text("", 500));
  // The root element is `M`, not `MediaContainer`: the collection converter goes by the entries
  // and not by the root's name.
  pms.route("GET", "/library/sections/1/collection",
            Reply::xml(R"(<M><Directory ratingKey="4" title="C"></Directory></M>)"));
  pms.route("GET", "/library/collections/4/items", Reply::text("plain"));
  pms.start("127.0.0.1");
  // The two collection commands take a bare host and port, while the other reads in the table take
  // a base URL with its scheme.
  const std::string server = pms.base_url();
  const std::string host_port = pms.address();

  struct Case {
    const char* command;
    json::Value args;
    bool ok;
    // The whole answer when `ok` is true, otherwise the start of the error text.
    std::string body;
  };
  // A null token counts as no token, and a blank query is accepted. A `sectionId` of -1 gets as
  // far as the server, whose 500 comes back as the error, while a `start` of -1 is refused as an
  // argument. A number for `libraryKey` is refused as well, since the key must be a string.
  // Collection 5 has no route, so neither scheme gives a success.
  const Case cases[] = {
      {"list_libraries",
       {{"server", server}, {"token", nullptr}},
       true,
       R"([{"key":"1","type":"movie","title":"Movies","roots":["/m"]}])"},
      {"fetch_library_content",
       {{"server", server}, {"libraryKey", "1"}, {"start", 0}, {"size", 50}},
       true,
       R"({"MediaContainer":{"Metadata":[{"Media":[],"title":"M"}]}})"},
      {"fetch_tv_shows",
       {{"server", server}, {"libraryKey", "2"}, {"query", "  "}},
       true,
       R"({"MediaContainer":{"Directory":[{"title":"S"}]}})"},
      {"fetch_show_episodes",
       {{"server", server}, {"showRatingKey", "7"}},
       true,
       R"({"MediaContainer":{"Metadata":[],"z":1}})"},
      {"search_content",
       {{"server", server}, {"query", "x"}, {"sectionId", -1}},
       false,
       "HTTP 500 Internal Server Error: "},
      {"search_content",
       {{"server", server}},
       false,
       "invalid args `query` for command `search_content`"},
      {"fetch_collections",
       {{"server", host_port}, {"libraryKey", "1"}, {"token", nullptr}},
       true,
       R"({"MediaContainer":{"Metadata":[{"ratingKey":"4","title":"C"}]}})"},
      {"fetch_collection_items",
       {{"server", host_port}, {"collectionRatingKey", "4"}},
       true,
       R"("plain")"},
      {"fetch_collection_items",
       {{"server", host_port}, {"collectionRatingKey", "5"}},
       false,
       "fetch_collection_items failed on all URLs"},
      {"fetch_collections",
       {{"server", host_port}, {"libraryKey", 1}},
       false,
       "invalid args `libraryKey` for command `fetch_collections`"},
      {"fetch_tv_shows",
       {{"server", server}, {"libraryKey", "2"}, {"start", -1}},
       false,
       "invalid args `start` for command `fetch_tv_shows`"},
  };
  for (const auto& c : cases) {
    command::Answer a = call(c.command, c.args);
    EXPECT_EQ(a.ok, c.ok) << c.command << ": " << a.body;
    if (c.ok) {
      EXPECT_EQ(a.body, c.body) << c.command;
    } else {
      EXPECT_TRUE(a.body.starts_with(c.body)) << c.command << ": " << a.body;
    }
  }
  pms.stop();
}

// The identifier comes from the session the command finds, not from the first sign-in.
TEST(ReadCommands, SendTheSessionsClientIdentifierOrTheProcesssOwn) {
  const mq::testing::TempHome home;
  // The login state belongs to the process, so a session left by an earlier test would change
  // which identifier is sent first.
  auth::LOGIN.reset_for_tests();
  fakes::FakeServer pms;
  // One reply for any path is enough, because this test looks at the request headers and needs the
  // commands merely to succeed.
  pms.fallback(Reply::json(R"({"MediaContainer":{"Directory":[]}})"));
  pms.start("127.0.0.1");
  // Command and arguments sit together as data so that the same reads can run three times: without
  // a session, with one, and after it is gone.
  const json::Value reads[] = {
      {{"command", "list_libraries"}, {"args", {{"server", pms.base_url()}}}},
      {{"command", "fetch_library_content"},
       {"args", {{"server", pms.base_url()}, {"libraryKey", "1"}}}},
      {{"command", "fetch_tv_shows"}, {"args", {{"server", pms.base_url()}, {"libraryKey", "2"}}}},
      {{"command", "fetch_show_episodes"},
       {"args", {{"server", pms.base_url()}, {"showRatingKey", "3"}}}},
      {{"command", "search_content"}, {"args", {{"server", pms.base_url()}, {"query", "q"}}}},
  };
  // A set folds equal identifiers together, so a one-element result means that the whole round
  // sent the same one. A request without the header adds an empty string and breaks the
  // comparison. Clearing the record makes the next round start from nothing.
  auto identifiers_sent = [&] {
    std::set<std::string> ids;
    for (const auto& r : pms.requests())
      ids.insert(r.header("X-Plex-Client-Identifier").value_or(""));
    pms.clear_requests();
    return ids;
  };
  auto run_reads = [&] {
    for (const auto& r : reads) {
      const auto command = r["command"].get<std::string>();
      command::Answer a = call(command, r["args"]);
      EXPECT_TRUE(a.ok) << command << ": " << a.body;
    }
  };

  // With no session the reads use the identifier that the process made for itself.
  run_reads();
  EXPECT_EQ(identifiers_sent(), std::set<std::string>{request::fallback_client_id()});

  // A logout without a session makes one, with an identifier of its own.
  ASSERT_TRUE(call("plex_logout", json::Value::object()).ok);
  const auto session = auth::session_client_id();
  ASSERT_TRUE(session.ok() && session.value().has_value());
  // If the two identifiers were equal, the comparison after the next round would prove nothing.
  ASSERT_NE(*session.value(), request::fallback_client_id());
  run_reads();
  EXPECT_EQ(identifiers_sent(), std::set<std::string>{*session.value()});

  // Dropping the session must bring the process's identifier back, which shows that it is looked
  // up for each command and not remembered from the round before.
  auth::LOGIN.reset_for_tests();
  run_reads();
  EXPECT_EQ(identifiers_sent(), std::set<std::string>{request::fallback_client_id()});
  pms.stop();
}

// The answer text the page parses: members of the converted entries in ascending byte order,
// whatever order the server's XML gave its attributes in.
TEST(ReadCommands, XmlShowEntriesAnswerInAscendingMemberOrder) {
  const mq::testing::TempHome home;
  fakes::FakeServer pms;
  pms.route(
      "GET", "/library/sections/2/all",
      Reply::xml(
          R"(<MediaContainer size="1"><Directory title="Harbour Lights" key="/library/metadata/201/children" ratingKey="201" type="show"/></MediaContainer>)"));
  pms.start("127.0.0.1");
  command::Answer a = call("fetch_tv_shows", {{"server", pms.base_url()}, {"libraryKey", "2"}});
  ASSERT_TRUE(a.ok) << a.body;
  // The raw text is compared, without parsing, because a parsed comparison would hide the order.
  // The XML gives title, key, ratingKey; the answer must give key, ratingKey, title, with `type`
  // left out.
  EXPECT_EQ(
      a.body,
      R"({"MediaContainer":{"Directory":[{"key":"/library/metadata/201/children","ratingKey":"201","title":"Harbour Lights"}]}})");
  pms.stop();
}

// A user the server was shared with: the account token opens nothing on the server, and the
// account service lists the server the way the real one does (https plex.direct names only).
TEST(ReadCommands, SharedServerUserReadsThroughTheServerAccessToken) {
  const mq::testing::TempHome home;
  // The account lookup below goes to the fake server's HTTPS address, so its authority has to be
  // accepted first.
  http::set_extra_ca_pem(fakes::TestCa::instance().pem());
  // The server is set up with `owner-token` and `shared-server-token`. The `shared-user-token`
  // sent by the commands is neither, so a read that simply passed it on would be refused.
  fakes::FakeMediaServer pms(
      json::parse(R"({"tokens":["owner-token"],"accessToken":"shared-server-token",
      "sections":[{"key":"1","type":"movie","title":"Movies","roots":["/m"],
                   "items":[{"ratingKey":"5","title":"Film","year":2010,"file":"/m/Film.mkv"}]}]})")
          .value());
  pms.start();
  // The same fake plays the account service, and this variable points the lookup at it. It is set
  // after start because the URL is taken from the running server.
  setenv("MARQUILL_ACCOUNT_ORIGIN", pms.https_url().c_str(), 1);

  command::Answer sections =
      call("list_libraries", {{"server", pms.base_url()}, {"token", "shared-user-token"}});
  ASSERT_TRUE(sections.ok) << sections.body;
  EXPECT_EQ(sections.body, R"([{"key":"1","type":"movie","title":"Movies","roots":["/m"]}])");

  // A second command repeats the path from account token to server token, so the exchange is not
  // tied to listing libraries.
  command::Answer content =
      call("fetch_library_content",
           {{"server", pms.base_url()}, {"libraryKey", "1"}, {"token", "shared-user-token"}});
  ASSERT_TRUE(content.ok) << content.body;
  auto doc = json::parse(content.body);
  ASSERT_TRUE(doc) << content.body;
  // One member is enough here: reaching the item at all needs the server's own token.
  EXPECT_EQ((*doc)["MediaContainer"]["Metadata"][0]["title"], "Film") << content.body;

  // The variable and the extra authority are process-wide, so both are undone for the tests that
  // follow.
  unsetenv("MARQUILL_ACCOUNT_ORIGIN");
  http::set_extra_ca_pem("");
  pms.stop();
}

}  // namespace
}  // namespace mq::plex::api
