#include "shell/scheme.hpp"

#include <optional>
#include <string>

#include "shell/assets.hpp"
#include "shell/window.hpp"

namespace mq::shell {

namespace {

constexpr const char* kCsp =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: http: https:; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<std::string> body;
  const Asset* asset = nullptr;
  if (is_own_page_uri(uri)) {
    asset = find_asset(webkit_uri_scheme_request_get_path(request));
    if (asset) body = unpack(*asset);
  }
  g_autoptr(SoupMessageHeaders) headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", kCsp);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  g_autoptr(GInputStream) stream = nullptr;
  g_autoptr(WebKitURISchemeResponse) response = nullptr;
  if (body) {
    auto* owned = new std::string(std::move(*body));
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
        owned);
    stream = g_memory_input_stream_new_from_bytes(bytes);
    response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    std::string mime(asset->mime);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    // Explicit headers replace the response's own, so the type goes into them as well.
    soup_message_headers_replace(headers, "Content-Type", mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
  } else {
    stream = g_memory_input_stream_new();
    response = webkit_uri_scheme_response_new(stream, 0);
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
    soup_message_headers_replace(headers, "Content-Type", "text/plain");
    webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  }
  webkit_uri_scheme_response_set_http_headers(response, g_steal_pointer(&headers));
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

void register_page_scheme(WebKitWebContext* web_context, const AppContext& ctx) {
  std::string scheme(ctx.scheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve_asset, nullptr,
                                         nullptr);
}

}  // namespace mq::shell
