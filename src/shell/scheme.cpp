#include "shell/scheme.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/dispatch.hpp"
#include "shell/assets.hpp"
#include "shell/channel.hpp"
#include "shell/handover.hpp"
#include "shell/window.hpp"

namespace mq::shell {

namespace {

constexpr const char* kCsp =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: http: https:; connect-src 'self'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

void finish(WebKitURISchemeRequest* request, GBytes* body, const char* mime, int status,
            const char* reason) {
  g_autoptr(SoupMessageHeaders) headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", kCsp);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // Explicit headers replace the response's own, so the type goes into them as well.
  soup_message_headers_append(headers, "Content-Type", mime);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(body);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(response, mime);
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_http_headers(response, g_steal_pointer(&headers));
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void finish_empty(WebKitURISchemeRequest* request, int status, const char* reason) {
  g_autoptr(GBytes) none = g_bytes_new_static("", 0);
  finish(request, none, "text/plain", status, reason);
}

GBytes* bytes_of(std::string text) {
  auto* owned = new std::string(std::move(text));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

// The whole body of a POST; nullopt when it cannot be read. Blocks until the body is in, so it
// runs on a worker; it touches nothing but the stream.
std::optional<std::string> read_body(GInputStream* stream) {
  std::string body;
  if (stream == nullptr) return body;
  constexpr gsize kChunk = 1 << 20;
  for (;;) {
    std::size_t at = body.size();
    body.resize(at + kChunk);
    gsize got = 0;
    if (!g_input_stream_read_all(stream, body.data() + at, kChunk, &got, nullptr, nullptr)) {
      return std::nullopt;
    }
    body.resize(at + got);
    if (got < kChunk) return body;
  }
}

// Whether the request comes from the window's page, showing the application's own origin.
bool from_own_page(WebKitURISchemeRequest* request) {
  return is_own_page_uri(webkit_uri_scheme_request_get_uri(request)) &&
         webkit_uri_scheme_request_get_web_view(request) == main_view() &&
         is_own_page_uri(webkit_web_view_get_uri(main_view()));
}

// Holds an uploaded text and answers the page the name its call will give it. The page may have
// left while the body was read; then the text is dropped.
void finish_upload(WebKitURISchemeRequest* request, std::optional<std::string> body) {
  if (!body || !from_own_page(request)) {
    finish_empty(request, 403, "Forbidden");
    return;
  }
  g_autoptr(GBytes) id = bytes_of(uploaded_args().put(std::move(*body)));
  finish(request, id, "text/plain", 200, "OK");
}

// Takes a call's argument text ahead of the call and answers the name the call will give it.
// Only the window's own page may hand one over. The body, megabytes for a large batch, is read
// on a worker, and the request finished back on the main thread through the outbox. The page
// sends the call only once this answer has come, so the text is held before it is claimed.
void take_upload(WebKitURISchemeRequest* request) {
  if (!from_own_page(request)) {
    finish_empty(request, 403, "Forbidden");
    return;
  }
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  g_object_ref(request);
  // The stream and the request are released on the main thread: the stream holds the web
  // engine's copy of the body, whose count of owners is kept by that thread alone.
  auto read = [request, stream] {
    auto body = std::make_shared<std::optional<std::string>>(read_body(stream));
    run_on_main([request, stream, body] {
      if (stream != nullptr) g_object_unref(stream);
      finish_upload(request, std::move(*body));
      g_object_unref(request);
    });
  };
  try {
    app::run_on_worker(read);
  } catch (const std::exception&) {
    // No thread to be had: the upload is refused (the page's call fails with its own text)
    // rather than megabytes read while the window waits.
    if (stream != nullptr) g_object_unref(stream);
    finish_empty(request, 503, "Service Unavailable");
    g_object_unref(request);
  }
}

// Hands the page a large answer the reply named, once. Only the window's own page may fetch it.
void hand_answer(WebKitURISchemeRequest* request, std::string_view id) {
  std::optional<std::string> text;
  if (from_own_page(request)) text = large_answers().take(id);
  if (!text) {
    finish_empty(request, 404, "Not Found");
    return;
  }
  g_autoptr(GBytes) body = bytes_of(std::move(*text));
  finish(request, body, "text/plain; charset=utf-8", 200, "OK");
}

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string_view path = raw_path ? raw_path : "";
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method != nullptr && std::string_view(method) == "POST") {
    if (path == kUploadPath) {
      take_upload(request);
    } else {
      finish_empty(request, 405, "Method Not Allowed");
    }
    return;
  }
  if (path.starts_with(kAnswerPrefix)) {
    hand_answer(request, path.substr(kAnswerPrefix.size()));
    return;
  }
  const Asset* asset = is_own_page_uri(uri) ? find_asset(path) : nullptr;
  std::optional<std::string> body;
  if (asset) body = unpack(*asset);
  if (!body) {
    finish_empty(request, 404, "Not Found");
    return;
  }
  std::string mime(asset->mime);
  g_autoptr(GBytes) bytes = bytes_of(std::move(*body));
  finish(request, bytes, mime.c_str(), 200, "OK");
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
