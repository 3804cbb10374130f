// The image proxy: cache lookup, download over the candidate URLs, and storing what came back.
#include <condition_variable>
#include <map>
#include <mutex>

#include "core/fs/fs.hpp"
#include "core/logging/logging.hpp"
#include "plex/image/image.hpp"
#include "plex/request/request.hpp"

namespace mq::plex::image {

namespace {

// Bounds the downloads running at once per server, as a browser bounds its connections per host:
// a screen full of posters must not open a hundred connections to one small server.
class ServerSlots {
 public:
  class Slot {
   public:
    Slot(ServerSlots& owner, std::string key) : owner_(owner), key_(std::move(key)) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { owner_.leave(key_); }

   private:
    ServerSlots& owner_;
    std::string key_;
  };

  // Waits until the server has a free slot and takes it until the Slot is dropped.
  Slot take(std::string key, std::size_t limit) {
    if (limit == 0) limit = 1;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return running_[key] < limit; });
      ++running_[key];
    }
    return Slot(*this, std::move(key));
  }

 private:
  void leave(const std::string& key) {
    {
      std::lock_guard lock(mutex_);
      auto it = running_.find(key);
      if (it != running_.end() && --it->second == 0) running_.erase(it);
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::size_t> running_;
};

ServerSlots& server_slots() {
  // Leaked on purpose: detached command threads may still hold a slot at process exit.
  static ServerSlots* slots = new ServerSlots;
  return *slots;
}

struct CachePaths {
  std::string dir;
  std::string file;    // under the cache name
  std::string legacy;  // under the legacy name (the same path when the names agree)
};

std::optional<std::string> lookup(const CachePaths& paths) {
  if (auto bytes = fs::read_bytes(paths.file)) return std::move(bytes).value();
  if (paths.legacy == paths.file) return std::nullopt;
  auto bytes = fs::read_bytes(paths.legacy);
  if (!bytes) return std::nullopt;
  // Copied, never over an existing file under the new name (it may be newer); the legacy file
  // stays, as no cache file is ever removed. A copy that fails only means another try next time.
  if (!fs::exists(paths.file) && fs::create_dir_all(paths.dir))
    (void)fs::copy_noreplace(paths.legacy, paths.file);
  return std::move(bytes).value();
}

void store(const CachePaths& paths, std::string_view bytes) {
  // A server that answers 200 with nothing once must not leave a broken poster for good.
  if (bytes.empty()) return;
  // Written whole through a temporary file: a reader, or another call storing the same poster,
  // never sees a part. A cache that cannot be written only costs a later download.
  if (fs::create_dir_all(paths.dir)) (void)fs::write_whole(paths.file, bytes);
}

// `refused` tells whether some URL answered 401.
Result<std::string> download(std::string_view server_url, std::string_view image_path,
                             const Token& token, const FetchOptions& options, bool& refused) {
  auto client = http::Client::create(options.http);
  if (!client) return err("Failed to build HTTP client: " + redact(client.error(), token));
  const http::Headers headers = image_headers(token);
  std::string last_failure;
  for (const std::string& candidate : candidate_urls(server_url, image_path, token)) {
    http::Request request;
    request.url = request_url(candidate, token);
    request.headers = headers;
    http::Outcome outcome = client->send(request);
    if (!outcome) {
      last_failure = "Failed to fetch image: " + redact(outcome.failure().describe(), token);
      continue;
    }
    http::Response& response = outcome.response();
    if (!response.success()) {
      refused = refused || response.status == 401;
      last_failure = "Image request failed with status: " + response.status_text();
      continue;
    }
    // A body cut short (or too long) ends the call: another URL of the same server would most
    // likely fail the same way, only later.
    if (response.body_error)
      return err("Failed to read image data: " + redact(*response.body_error, token));
    return std::move(response.body);
  }
  return err(last_failure);
}

}  // namespace

FetchOptions default_options() {
  FetchOptions options;
  if (auto dir = logging::cache_dir()) options.thumbnails_dir = fs::join(*dir, "thumbnails");
  return options;
}

Result<std::string> fetch_image(std::string_view server_url, std::string_view image_path,
                                Token token, const FetchOptions& options) {
  if (token && token->empty()) token.reset();

  std::optional<CachePaths> paths;
  if (options.thumbnails_dir) {
    const std::string& dir = *options.thumbnails_dir;
    paths = CachePaths{dir, fs::join(dir, cache_name(server_url, image_path) + ".jpg"),
                       fs::join(dir, legacy_name(server_url, image_path) + ".jpg")};
    // A hit never waits for a download slot and never builds a client.
    if (auto bytes = lookup(*paths)) return std::move(*bytes);
  }

  Result<std::string> bytes = [&]() -> Result<std::string> {
    auto slot = server_slots().take(host_key(server_url), options.downloads_per_server);
    // A server that the reads found to take only its own access token gets that token: the
    // account token would be refused at every URL. Should it refuse that one too, the token
    // is forgotten and the account token tried as for any other server.
    if (token) {
      if (auto known = request::known_access_token(*token, server_url)) {
        bool refused = false;
        auto shared = download(server_url, image_path, known, options, refused);
        if (shared || !refused) return shared;
        request::forget_access_token(*token, server_url, *known);
      }
    }
    bool refused = false;
    return download(server_url, image_path, token, options, refused);
  }();
  if (bytes && paths) store(*paths, *bytes);
  return bytes;
}

Result<std::string> fetch_plex_image(std::string_view server_url, std::string_view image_path,
                                     Token token, const FetchOptions& options) {
  auto bytes = fetch_image(server_url, image_path, std::move(token), options);
  if (!bytes) return err(bytes.error());
  return data_url(*bytes);
}

}  // namespace mq::plex::image
