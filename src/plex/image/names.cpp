// The pure half of the image proxy: cache names, candidate URLs, headers, redaction, Base64.
#include <openssl/evp.h>

#include <algorithm>
#include <climits>

#include "core/text/percent.hpp"
#include "core/text/utf8.hpp"
#include "plex/image/image.hpp"
#include "plex/request/request.hpp"

namespace mq::plex::image {

namespace {

constexpr std::string_view kMetadataPrefix = "/library/metadata/";
constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string replace_chars(std::string_view text, std::string_view which) {
  std::string out(text);
  for (char& c : out)
    if (which.find(c) != std::string_view::npos) c = '_';
  return out;
}

}  // namespace

std::string host_key(std::string_view url) {
  while (url.starts_with(kHttp)) url.remove_prefix(kHttp.size());
  while (url.starts_with(kHttps)) url.remove_prefix(kHttps.size());
  url = url.substr(0, url.find('/'));
  std::string out;
  out.reserve(url.size());
  const auto* p = reinterpret_cast<const unsigned char*>(url.data());
  for (std::size_t i = 0; i < url.size();) {
    if (is_ascii_alnum(p[i])) {
      out.push_back(static_cast<char>(p[i]));
      ++i;
      continue;
    }
    // One "_" per character, not per byte: "é" is one.
    std::size_t n = 1;
    text::utf8_step(p + i, url.size() - i, n);
    out.push_back('_');
    i += n;
  }
  return out;
}

std::optional<std::string> rating_key_segment(std::string_view path) {
  if (!path.starts_with(kMetadataPrefix)) return std::nullopt;
  std::string_view rest = path.substr(kMetadataPrefix.size());
  return std::string(rest.substr(0, rest.find('/')));
}

std::string legacy_name(std::string_view server_url, std::string_view image_path) {
  return replace_chars(server_url, "/:.") + "_" + replace_chars(image_path, "/.");
}

std::string cache_name(std::string_view server_url, std::string_view image_path) {
  auto key = rating_key_segment(image_path);
  if (key && !key->empty()) return host_key(server_url) + "_rk_" + *key;
  return legacy_name(server_url, image_path);
}

std::vector<std::string> candidate_urls(std::string_view server_url, std::string_view image_path,
                                        const Token& token) {
  std::vector<std::string> bases{std::string(server_url)};
  if (server_url.starts_with(kHttp))
    bases.push_back(std::string(kHttps) + std::string(server_url.substr(kHttp.size())));
  else if (server_url.starts_with(kHttps))
    bases.push_back(std::string(kHttp) + std::string(server_url.substr(kHttps.size())));

  std::string_view path = image_path;
  while (path.starts_with('/')) path.remove_prefix(1);

  std::optional<std::string> transcode_tail;
  if (image_path.starts_with(kMetadataPrefix) &&
      image_path.find("/thumb/") != std::string_view::npos) {
    std::string inner = std::string(kMetadataPrefix) + *rating_key_segment(image_path) + "/thumb/0";
    // Encoded here and once more as part of the `url` value, like the token of every other read.
    if (token) inner += "?X-Plex-Token=" + text::percent_encode(*token);
    transcode_tail = "/photo/:/transcode?width=300&height=450&url=" + text::percent_encode(inner);
  }

  std::vector<std::string> urls;
  for (std::string_view base : bases) {
    while (base.ends_with('/')) base.remove_suffix(1);
    urls.push_back(std::string(base) + "/" + std::string(path));
    if (transcode_tail) urls.push_back(std::string(base) + *transcode_tail);
  }
  return urls;
}

std::string request_url(std::string_view candidate, const Token& token) {
  std::string url(candidate);
  if (!token) return url;
  url += candidate.find('?') == std::string_view::npos ? "?" : "&";
  url += "X-Plex-Token=" + text::percent_encode(*token);
  return url;
}

http::Headers image_headers(const Token& token) {
  // The fixed product word stands in for the client identifier; no X-Plex-Provides.
  http::Request r;
  r.header("X-Plex-Client-Identifier", "Marquill");
  request::with_product_headers(r).header("Accept", "image/*");
  if (token) r.header("X-Plex-Token", *token);
  return std::move(r.headers);
}

std::string redact(std::string_view text, const Token& token) {
  if (!token || token->empty()) return http::redact(text, std::string_view());
  // The twice-encoded form first: it holds the once-encoded one, which holds parts of the raw.
  const std::string once = text::percent_encode(*token);
  return http::redact(http::redact(text, std::string_view(once)), std::string_view(*token));
}

namespace {

// Appends the Base64 text of `bytes` to `out` without an intermediate copy.
void append_base64(std::string& out, std::string_view bytes) {
  // EVP_EncodeBlock takes an int length; whole groups of three keep the pieces joinable.
  constexpr std::size_t kPiece = (INT_MAX / 4 / 3) * 3;
  std::size_t written = out.size();
  // One more byte for the NUL the encoder writes after each piece.
  out.resize(written + (bytes.size() + 2) / 3 * 4 + 1);
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    std::size_t n = std::min(kPiece, bytes.size() - at);
    written += static_cast<std::size_t>(EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(out.data() + written),
        reinterpret_cast<const unsigned char*>(bytes.data() + at), static_cast<int>(n)));
  }
  out.resize(written);
}

}  // namespace

std::string base64(std::string_view bytes) {
  std::string out;
  append_base64(out, bytes);
  return out;
}

std::size_t data_url_size(std::size_t bytes) { return kDataUrlPrefix.size() + (bytes + 2) / 3 * 4; }

void append_data_url(std::string& out, std::string_view bytes) {
  out += kDataUrlPrefix;
  append_base64(out, bytes);
}

std::string data_url(std::string_view bytes) {
  std::string out;
  out.reserve(data_url_size(bytes.size()) + 1);  // the encoder's NUL
  append_data_url(out, bytes);
  return out;
}

http::Options client_options() {
  http::Options o;
  o.total_timeout = std::chrono::seconds(30);
  o.connect_timeout = std::chrono::seconds(8);
  o.verify_certificates = false;
  o.max_body = std::size_t{32} << 20;
  return o;
}

}  // namespace mq::plex::image
