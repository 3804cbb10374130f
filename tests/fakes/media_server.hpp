#pragma once
// A fake media server and account service on one port, serving a library described by a JSON
// fixture: sections with their folders, movies, shows with seasons and episodes, artists with
// albums and tracks (each file a path the test chose), thumbnails, hub search, collections, the
// PIN sign-in endpoints and the server-resources list. JSON or XML by the Accept header (or as the
// fixture forces). Scripted failures and delays come from the fixture's "script" rules or from
// the control endpoints under /__fake/ on the same port:
//
//   POST   /__fake/script    one rule or a list of rules, appended     DELETE /__fake/script
//   GET    /__fake/requests  every request so far (control ones aside) DELETE /__fake/requests
//   POST   /__fake/fixture   a whole new fixture (the script is kept)
//
// Fixture (every member optional):
//   { "host": "127.0.0.1", "port": 32400, "name": "Fake Plex", "machineIdentifier": "...",
//     "format": "accept" | "json" | "xml", "tokens": ["..."] (reads need one of them),
//     "accessToken": "...", "ssdp": false (answer SSDP searches on loopback; own namespace only),
//     "sections": [ { "key", "type": "movie"|"show"|"artist", "title", "roots": [...],
//        "items":   [ { "ratingKey", "title", "year", "file", "thumb", "collections": [...], ... }
//        ], "shows":   [ { "ratingKey", "title", ..., "seasons": [ { "index", "episodes": [
//                        { "ratingKey", "index", "title", "file", ... } ] } ] } ],
//        "artists": [ { "ratingKey", "title", "albums": [ { "ratingKey", "title", "year",
//                        "tracks": [ { "ratingKey", "index", "disc", "title", "file" } ] } ] } ] }
//                        ],
//     "thumbs": { "<path>": "<file whose bytes to serve>" },
//     "account": { "pinId": 1000, "code": "MQ42", "token": "...", "pollsBeforeAuthorized": 1,
//                  "pinGone": false },
//     "script": [ { "method", "path" (exact, or a prefix ending in "*"), "query" (a substring),
//                   "status", "body", "contentType", "delayMs", "bodyDelayMs", "times",
//                   "neverAnswer", "closeSilently", "cutOff", "tls" } ] }
// A rule without "status" only delays the normal answer.
#include <memory>
#include <string>

#include "core/json/json.hpp"
#include "fakes/fake_server.hpp"

namespace mq::fakes {

class FakeMediaServer {
 public:
  explicit FakeMediaServer(json::Value fixture);
  ~FakeMediaServer();
  FakeMediaServer(const FakeMediaServer&) = delete;
  FakeMediaServer& operator=(const FakeMediaServer&) = delete;

  // Listens on the fixture's host and port (127.0.0.1 and a free port by default).
  void start();
  void stop();

  FakeServer& server();
  std::string base_url() const;
  std::string https_url() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<FakeServer> server_;
};

}  // namespace mq::fakes
