// The collection reads: simpler than the library reads. Every attempt is a request of its own
// (the client keeps nothing between sends), and the first request that gets no answer at all ends
// the read.
#include <chrono>

#include "plex/api/reads.hpp"
#include "plex/api/urls.hpp"
#include "plex/http/http.hpp"
#include "plex/request/request.hpp"

namespace mq::plex::api {
namespace {

// Certificates checked, no User-Agent. The other reads' bounds apply: an answer that never
// ends must not hold the command for ever, nor an endless body fill the memory.
http::Options collection_options() {
  http::Options o;
  o.total_timeout = std::chrono::seconds(30);
  o.max_body = kMaxTextBody;
  return o;
}

// One walk over the URLs with one token. `refused` tells whether some URL answered 401.
Result<json::Value> collection_pass(const std::vector<std::string>& urls, const Token& token,
                                    std::string_view client_id, CollectionConverter converter,
                                    std::string_view command, bool& refused) {
  // The token travels in a header only, but a key or an address could still hold it.
  auto fail = [&](std::string text) -> Result<json::Value> {
    return err(http::redact(text, token));
  };
  auto client = http::Client::create(collection_options());
  if (!client) return fail("http client error: " + client.error());
  for (const std::string& url : urls) {
    http::Request r;
    r.url = url;
    request::with_plex_headers(r, client_id);
    request::with_read_headers(r, token);
    http::Outcome out = client->send(r);
    if (!out) return fail("transport error on " + url + ": " + out.failure().describe());
    const http::Response& resp = out.response();
    if (!resp.success()) {
      refused = refused || resp.status == 401;
      continue;
    }
    auto text = resp.text();
    if (!text) return fail("read response error: " + text.error());
    auto doc = collection_body_document(*text, converter);
    if (!doc) return fail(doc.error());
    return doc;
  }
  return err(std::string(command) + " failed on all URLs");
}

Result<json::Value> collection_read(std::string_view server, const std::vector<std::string>& urls,
                                    const Token& token, std::string_view client_id,
                                    CollectionConverter converter, std::string_view command) {
  if (token) {
    // A server known to take only its own access token is asked with that token; one that
    // refuses it too is asked again as before.
    if (Token known = request::known_access_token(*token, server)) {
      bool refused = false;
      auto read = collection_pass(urls, known, client_id, converter, command, refused);
      if (read || !refused) {
        if (read) return read;
        return err(http::redact(read.error(), token));
      }
      request::forget_access_token(*token, server, *known);
    }
  }
  bool refused = false;
  return collection_pass(urls, token, client_id, converter, command, refused);
}

}  // namespace

namespace {

Error bad_server(std::string_view server) {
  return Error{"Invalid server address (expected a host with an optional port): " +
               std::string(server)};
}

}  // namespace

Result<json::Value> fetch_collections(std::string_view server, std::string_view library_key,
                                      const Token& token, std::string_view client_id) {
  if (!is_host_and_port(server)) return bad_server(server);
  return collection_read(server, collection_list_urls(server, library_key), token, client_id,
                         CollectionConverter::Collections, "fetch_collections");
}

Result<json::Value> fetch_collection_items(std::string_view server, std::string_view collection_key,
                                           const Token& token, std::string_view client_id) {
  if (!is_host_and_port(server)) return bad_server(server);
  return collection_read(server, collection_item_urls(server, collection_key), token, client_id,
                         CollectionConverter::Items, "fetch_collection_items");
}

}  // namespace mq::plex::api
