#pragma once
// The ordered candidate URLs of each library read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mq::plex::api {

// "http://" and "https://" bases of an address: trailing "/" removed, "http://" put in front of
// an address with neither scheme (case-sensitive test), the other scheme added, sorted.
std::vector<std::string> read_bases(std::string_view address);

// The listing's variant: an address without a scheme stays one base, as it is.
std::vector<std::string> listing_bases(std::string_view address);

// Server keys are placed in a URL as one path segment.
std::string key_segment(std::string_view key);

std::vector<std::string> section_list_urls(const std::vector<std::string>& bases,
                                           const std::optional<std::string>& token);
std::vector<std::string> section_roots_urls(const std::vector<std::string>& bases,
                                            std::string_view key,
                                            const std::optional<std::string>& token);
std::vector<std::string> library_content_urls(const std::vector<std::string>& bases,
                                              std::string_view key,
                                              const std::optional<std::string>& token,
                                              std::uint64_t start, std::uint64_t size);
std::vector<std::string> tv_show_urls(const std::vector<std::string>& bases, std::string_view key,
                                      const std::optional<std::string>& token, std::uint64_t start,
                                      std::uint64_t size, const std::optional<std::string>& query);
std::vector<std::string> show_episode_urls(const std::vector<std::string>& bases,
                                           std::string_view key,
                                           const std::optional<std::string>& token,
                                           std::uint64_t start, std::uint64_t size);
std::vector<std::string> search_urls(const std::vector<std::string>& bases, std::string_view query,
                                     std::optional<std::int32_t> section_id,
                                     std::optional<std::uint64_t> limit,
                                     const std::optional<std::string>& token);

// True when `server` is a host (a name, an IPv4 address or a bracketed IPv6 address) with an
// optional ":port" and nothing else: the collection reads put it in front of their path as it
// is, so a path, query or user part in it would send the request, token header and all,
// somewhere else.
bool is_host_and_port(std::string_view server);

// The collection reads take the address as host and port: "http://" + server + path, then
// "https://" + server + path; the server is put in unchanged.
std::vector<std::string> collection_list_urls(std::string_view server,
                                              std::string_view library_key);
std::vector<std::string> collection_item_urls(std::string_view server,
                                              std::string_view collection_key);

}  // namespace mq::plex::api
