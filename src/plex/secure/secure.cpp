/*
 * Stores, reads and deletes one token in the desktop keyring through libsecret's blocking calls.
 * Each public operation goes through open_entry, which opens a session, searches for the entry,
 * refuses an ambiguous match and unlocks the item; the operation then acts on that item, or on its
 * absence. Saving with no item present goes on to create one in the default collection. GLib
 * objects are held in smart pointers that drop one reference each, and GError values are consumed
 * by platform_error, so the early returns need no cleanup of their own.
 */
#include "plex/secure/secure.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>
#include <vector>

#include "core/text/utf8.hpp"

namespace mq::plex::secure {
namespace {

constexpr const char* kTarget = "default";
constexpr const char* kApplication = "marquill";
constexpr const char* kLabel =
    "Marquill secret for target default, service marquill, user plex-token";

constexpr const char* kPlatformFailure = "Platform secure storage failure: ";
constexpr const char* kNoAccess = "Couldn't access platform secure storage: ";

// Drops one reference, so a GPtr must be given a reference the caller owns, never a borrowed
// pointer.
struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct HashUnref {
  void operator()(GHashTable* t) const {
    if (t) g_hash_table_unref(t);
  }
};
using Attrs = std::unique_ptr<GHashTable, HashUnref>;

struct ValueUnref {
  void operator()(SecretValue* v) const {
    if (v) secret_value_unref(v);
  }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// Takes ownership of the GError and turns it into the platform-failure text.
Error platform_error(GError* e) {
  std::string detail = "unknown error";
  if (e) {
    // Errors that came over D-Bus carry a "GDBus.Error:<name>: " prefix in their message; this
    // removes it and leaves the readable part.
    if (g_dbus_error_is_remote_error(e)) g_dbus_error_strip_remote_error(e);
    detail = e->message ? e->message : "";
    g_error_free(e);
  }
  return err(kPlatformFailure + detail);
}

Error no_access(std::string_view detail) { return err(kNoAccess + std::string(detail)); }

// A Secret Service proxy (with its own transfer session) for the length of one call; nothing is
// kept between calls. The bus connection underneath is the process's shared session connection.
class Session {
 public:
  // The proxy is owned by the Session from here on. Callers get either a usable session or an
  // error, never a null pointer inside a success.
  static Result<std::unique_ptr<Session>> open() {
    GError* e = nullptr;
    SecretService* svc = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr,
                                                  SECRET_SERVICE_OPEN_SESSION, nullptr, &e);
    if (!svc) return platform_error(e);
    return std::unique_ptr<Session>(new Session(svc));
  }

  SecretService* service() { return service_.get(); }

  // The items that count as the entry: matching service and user, `target` absent or default.
  Result<std::vector<GPtr<SecretItem>>> find_items() {
    // The table is made without destroy functions, so it only borrows its keys and values. They
    // are string literals, which outlive it and are NUL-terminated, as g_str_hash and g_str_equal
    // require; that is also why data() of the string_view constants can be used here.
    Attrs attrs(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attrs.get(), const_cast<char*>("service"),
                        const_cast<char*>(kService.data()));
    g_hash_table_insert(attrs.get(), const_cast<char*>("username"),
                        const_cast<char*>(kUser.data()));
    GError* e = nullptr;
    // SECRET_SEARCH_ALL asks for every match instead of just the first, which find_one needs to
    // notice duplicates. No unlock or load flag is given, so items may come back locked and
    // without their secret; open_entry and secure_get_token see to those steps.
    GList* found =
        secret_service_search_sync(service(), nullptr, attrs.get(), SECRET_SEARCH_ALL, nullptr, &e);
    if (e) {
      g_list_free_full(found, g_object_unref);
      return platform_error(e);
    }
    std::vector<GPtr<SecretItem>> items;
    for (GList* l = found; l; l = l->next) {
      // Takes over the reference the list holds for this item. A skipped item is released at the
      // end of the round, and afterwards only the list nodes are left to free, hence g_list_free
      // and not g_list_free_full.
      GPtr<SecretItem> item(SECRET_ITEM(l->data));
      Attrs a(secret_item_get_attributes(item.get()));
      const char* target =
          a ? static_cast<const char*>(g_hash_table_lookup(a.get(), "target")) : nullptr;
      // The service cannot search for an absent attribute, so the target is filtered here: an item
      // with no target or with "default" is kept, one with another target is dropped.
      if (target == nullptr || std::string_view(target) == kTarget)
        items.push_back(std::move(item));
    }
    g_list_free(found);
    return items;
  }

  // Exactly one item, none (nullptr), or the ambiguity error.
  Result<GPtr<SecretItem>> find_one() {
    auto items = find_items();
    if (!items) return Error{items.error()};
    auto& v = items.value();
    if (v.empty()) return GPtr<SecretItem>();
    // With two or more matches there is no telling which one is meant, so reading, saving and
    // clearing all stop here. The object paths in the message let the user find the items.
    if (v.size() > 1) {
      std::string list = "[";
      for (size_t i = 0; i < v.size(); ++i) {
        if (i) list += ", ";
        list += g_dbus_proxy_get_object_path(G_DBUS_PROXY(v[i].get()));
      }
      list += "]";
      return err("Entry is matched by " + std::to_string(v.size()) + " credendials: " + list);
    }
    return std::move(v.front());
  }

  Status unlock(gpointer object, bool locked, const char* what) {
    if (!locked) return ok_status();
    // A one-node list on the stack that borrows the object; it must not be freed.
    GList one{object, nullptr, nullptr};
    GList* unlocked = nullptr;
    GError* e = nullptr;
    secret_service_unlock_sync(service(), &one, nullptr, &unlocked, &e);
    // Noted before the list is freed. A dismissed unlock prompt can end with no GError and nothing
    // unlocked, so an empty list has to be treated as a failure of its own.
    const bool done = unlocked != nullptr;
    g_list_free_full(unlocked, g_object_unref);
    if (e) return platform_error(e);
    if (!done) return no_access(std::string("the ") + what + " is locked and was not unlocked");
    return ok_status();
  }

 private:
  explicit Session(SecretService* svc) : service_(svc) {}

  GPtr<SecretService> service_;
};

ValuePtr text_value(const std::string& token) {
  // The explicit length keeps NUL bytes inside the token and lets an empty token be stored as zero
  // bytes; libsecret makes its own copy.
  return ValuePtr(secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain"));
}

// Runs only when the search found no entry. The collection has to be unlocked before an item can
// be added to it.
Status create_item(Session& s, const std::string& token) {
  GError* e = nullptr;
  GPtr<SecretCollection> coll(secret_collection_for_alias_sync(
      s.service(), "default", SECRET_COLLECTION_NONE, nullptr, &e));
  if (e) return platform_error(e);
  // Null without an error means that no collection carries the "default" alias, which is reported
  // separately from a failed call.
  if (!coll) return no_access("the keyring has no default collection");
  if (auto st = s.unlock(coll.get(), secret_collection_get_locked(coll.get()), "collection"); !st)
    return st;
  Attrs attrs(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(attrs.get(), const_cast<char*>("service"),
                      const_cast<char*>(kService.data()));
  g_hash_table_insert(attrs.get(), const_cast<char*>("username"), const_cast<char*>(kUser.data()));
  // Written so that the target filter in find_items accepts the item later; service and username
  // must likewise equal the searched values, or the saved token would not be found again.
  g_hash_table_insert(attrs.get(), const_cast<char*>("target"), const_cast<char*>(kTarget));
  g_hash_table_insert(attrs.get(), const_cast<char*>("application"),
                      const_cast<char*>(kApplication));
  ValuePtr value = text_value(token);
  GPtr<SecretItem> item(secret_item_create_sync(coll.get(), nullptr, attrs.get(), kLabel,
                                                value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr,
                                                &e));
  if (!item) return platform_error(e);
  return ok_status();
}

// The session and the entry's one item, unlocked; the item is null when none is stored. The item
// is declared last so that it is released before its session.
struct OpenEntry {
  std::unique_ptr<Session> session;
  GPtr<SecretItem> item;
};

Result<OpenEntry> open_entry() {
  auto session = Session::open();
  if (!session) return Error{session.error()};
  Session& s = *session.value();
  auto found = s.find_one();
  if (!found) return Error{found.error()};
  SecretItem* item = found.value().get();
  if (item) {
    if (auto st = s.unlock(item, secret_item_get_locked(item), "item"); !st)
      return Error{st.error()};
  }
  // Moving the pointers hands over ownership without moving the Session or the item themselves.
  // The item must not outlive the call that opened it, so callers keep the whole OpenEntry while
  // they use it.
  return OpenEntry{std::move(session).value(), std::move(found).value()};
}

}  // namespace

Status secure_save_token(const std::string& token) {
  auto entry = open_entry();
  if (!entry) return Error{entry.error()};
  SecretItem* item = entry.value().item.get();
  if (!item) return create_item(*entry.value().session, token);
  ValuePtr value = text_value(token);
  GError* e = nullptr;
  // Changes the secret of the existing item in place, so its label and attributes stay as they
  // are.
  if (!secret_item_set_secret_sync(item, value.get(), nullptr, &e)) return platform_error(e);
  return ok_status();
}

Result<std::optional<std::string>> secure_get_token() {
  auto entry = open_entry();
  if (!entry) return Error{entry.error()};
  SecretItem* item = entry.value().item.get();
  // No entry gives nullopt, whereas an entry holding an empty token gives an engaged optional with
  // an empty string.
  if (!item) return std::optional<std::string>();
  GError* e = nullptr;
  // The search did not load secrets, so without this step secret_item_get_secret would have
  // nothing to return.
  if (!secret_item_load_secret_sync(item, nullptr, &e)) return platform_error(e);
  ValuePtr value(secret_item_get_secret(item));
  if (!value) return no_access("no secret came back");
  gsize len = 0;
  const gchar* data = secret_value_get(value.get(), &len);
  // Built from the reported length and not up to the first NUL, so the text matches the stored
  // bytes.
  std::string text(data ? data : "", data ? len : 0);
  // Any byte string the keyring hands back is checked here rather than by libsecret, which does
  // not look. NUL is valid UTF-8 and may be part of a stored text.
  if (!mq::text::is_valid_utf8(text)) return err("Password cannot be UTF-8 encoded");
  return std::optional<std::string>(std::move(text));
}

Status secure_clear_token() {
  auto entry = open_entry();
  if (!entry) return Error{entry.error()};
  SecretItem* item = entry.value().item.get();
  if (!item) return ok_status();
  GError* e = nullptr;
  if (!secret_item_delete_sync(item, nullptr, &e)) return platform_error(e);
  return ok_status();
}

}  // namespace mq::plex::secure
