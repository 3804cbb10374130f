// The token store against a real Secret Service (gnome-keyring) on a private bus that
// run_in_keyring_session.sh sets up. main() refuses to run anywhere else.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "plex/secure/secure.hpp"

namespace {

using Attributes = std::map<std::string, std::string>;

// Maps an unset variable to an empty string, so callers can compare values without a null check.
// An unset variable and one set to nothing look the same to them.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Fixture helpers talk to the keyring through libsecret's shared connection, independently of
// the code under test.
SecretService* service() {
  GError* e = nullptr;
  // OPEN_SESSION sets up the transfer session that secret values travel through. The result is a
  // reference the caller must release with g_object_unref, and on failure it is null with a test
  // failure already recorded, so callers just stop.
  SecretService* s = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &e);
  if (!s) {
    ADD_FAILURE() << "no secret service: " << (e ? e->message : "?");
    if (e) g_error_free(e);
  }
  return s;
}

// The table owns duplicated keys and values and frees them through g_free, because callers pass
// temporary maps whose strings are gone before the table is used. The caller releases the table
// with g_hash_table_unref.
GHashTable* to_table(const Attributes& attrs) {
  GHashTable* t = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  for (const auto& [k, v] : attrs) g_hash_table_insert(t, g_strdup(k.c_str()), g_strdup(v.c_str()));
  return t;
}

// A plain copy of one keyring item, so tests can inspect it after the libsecret objects are
// released or the item itself is deleted.
struct Item {
  Attributes attributes;
  std::string secret;
  std::string content_type;
  std::string label;
  std::string path;
};

// Every item with our service and user names, whatever its target.
std::vector<Item> our_items() {
  std::vector<Item> out;
  SecretService* s = service();
  if (!s) return out;
  GHashTable* q = to_table({{"service", "marquill"}, {"username", "plex-token"}});
  GError* e = nullptr;
  // The query leaves out "target", so items for any target match. SEARCH_ALL is needed because the
  // default returns at most one match, which would hide duplicates, and LOAD_SECRETS because
  // otherwise the items come back without their secret values.
  GList* found = secret_service_search_sync(
      s, nullptr, q,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                     SECRET_SEARCH_LOAD_SECRETS),
      nullptr, &e);
  g_hash_table_unref(q);
  // A failed search yields no list, so the loop below does nothing and the result is empty. The
  // recorded failure keeps a test that expects an empty keyring from passing by mistake.
  if (e) {
    ADD_FAILURE() << e->message;
    g_error_free(e);
  }
  for (GList* l = found; l; l = l->next) {
    SecretItem* it = SECRET_ITEM(l->data);
    Item item;
    GHashTable* a = secret_item_get_attributes(it);
    GHashTableIter iter;
    gpointer k, v;
    g_hash_table_iter_init(&iter, a);
    // The iterator hands out pointers that belong to the table, so they are copied into strings
    // before the table is released.
    while (g_hash_table_iter_next(&iter, &k, &v))
      item.attributes[static_cast<char*>(k)] = static_cast<char*>(v);
    g_hash_table_unref(a);
    // An item without a loaded secret keeps an empty secret and content type instead of failing
    // here.
    if (SecretValue* val = secret_item_get_secret(it)) {
      gsize len = 0;
      const gchar* d = secret_value_get(val, &len);
      // The explicit length keeps embedded NUL bytes, which AnyTextRoundTrips stores on purpose.
      item.secret.assign(d, len);
      item.content_type = secret_value_get_content_type(val);
      secret_value_unref(val);
    }
    // The label is a fresh allocation that must be freed here, while the object path below is
    // borrowed from the proxy and is only copied.
    gchar* label = secret_item_get_label(it);
    item.label = label ? label : "";
    g_free(label);
    // The D-Bus object path identifies the item within the service. Tests compare it to tell an
    // update in place from a delete followed by a create.
    item.path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(it));
    out.push_back(item);
  }
  // Releases both the list nodes and the item reference each one holds.
  g_list_free_full(found, g_object_unref);
  g_object_unref(s);
  return out;
}

// Adds an item the way another tool might have left it.
void add_foreign_item(const Attributes& attrs, const std::string& secret) {
  SecretService* s = service();
  // A fatal assertion in a helper returns from the helper only. The calling test carries on with
  // its failure already recorded.
  ASSERT_NE(s, nullptr);
  GError* e = nullptr;
  SecretCollection* c =
      secret_collection_for_alias_sync(s, "default", SECRET_COLLECTION_NONE, nullptr, &e);
  ASSERT_NE(c, nullptr) << (e ? e->message : "no default collection");
  GHashTable* t = to_table(attrs);
  // The length is passed explicitly so the bytes are stored exactly as given, including the
  // invalid UTF-8 that StoredBytesThatAreNotUtf8AreRefusedOnRead plants.
  SecretValue* v =
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  // Without the REPLACE flag libsecret asks for a new item even if one with equal attributes
  // exists. The schema is null, so attribute names such as "copy" need no declaration.
  SecretItem* item = secret_item_create_sync(c, nullptr, t, "foreign item", v,
                                             SECRET_ITEM_CREATE_NONE, nullptr, &e);
  // Everything borrowed for the call is released before the result is asserted, because a failed
  // assertion returns at once.
  secret_value_unref(v);
  g_hash_table_unref(t);
  g_object_unref(c);
  g_object_unref(s);
  ASSERT_NE(item, nullptr) << (e ? e->message : "?");
  g_object_unref(item);
}

// Deletes every item with our service and user names, including those for other targets, so a test
// starts from zero matches. It bypasses the code under test, so a broken clear operation cannot
// spoil the next test.
void wipe() {
  SecretService* s = service();
  ASSERT_NE(s, nullptr);
  GHashTable* q = to_table({{"service", "marquill"}, {"username", "plex-token"}});
  GError* e = nullptr;
  // SEARCH_ALL again, since one leftover duplicate would change the next result. Secrets are not
  // loaded because deleting needs only the item.
  GList* found = secret_service_search_sync(s, nullptr, q, SECRET_SEARCH_ALL, nullptr, &e);
  g_hash_table_unref(q);
  ASSERT_EQ(e, nullptr) << e->message;
  for (GList* l = found; l; l = l->next) {
    ASSERT_TRUE(secret_item_delete_sync(SECRET_ITEM(l->data), nullptr, &e)) << e->message;
  }
  g_list_free_full(found, g_object_unref);
  g_object_unref(s);
}

// Wiping before each test removes what an aborted run may have left, and wiping after it leaves
// nothing behind for the suites that do not use this fixture.
class TokenStore : public ::testing::Test {
 protected:
  void SetUp() override { wipe(); }
  void TearDown() override { wipe(); }
};

// Returns nullopt both for "no token" and for a failed read, but a failed read also records a test
// failure, so comparing with nullopt cannot hide an error.
std::optional<std::string> get_ok() {
  auto r = mq::plex::secure::secure_get_token();
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? r.value() : std::nullopt;
}

TEST_F(TokenStore, EmptyKeyringReadsAndClearsAsNothing) {
  EXPECT_EQ(get_ok(), std::nullopt);
  // Clearing when nothing is stored has to succeed, so callers need not check for an entry first.
  auto c = mq::plex::secure::secure_clear_token();
  EXPECT_TRUE(c.ok()) << c.error();
  EXPECT_TRUE(our_items().empty());
}

TEST_F(TokenStore, SaveCreatesOneTextItemInTheDefaultCollectionAndReplacesIt) {
  ASSERT_TRUE(mq::plex::secure::secure_save_token("t1").ok());
  EXPECT_EQ(get_ok(), "t1");
  auto first = our_items();
  ASSERT_EQ(first.size(), 1u);
  first[0].attributes.erase("xdg:schema");  // gnome-keyring tags schema-less items itself
  // The whole map is compared, so an additional or missing attribute fails as well as a wrong
  // value.
  EXPECT_EQ(first[0].attributes, (Attributes{{"application", "marquill"},
                                             {"service", "marquill"},
                                             {"target", "default"},
                                             {"username", "plex-token"}}));
  EXPECT_EQ(first[0].content_type, "text/plain");
  EXPECT_NE(first[0].label.find("marquill"), std::string::npos);
  EXPECT_NE(first[0].label.find("plex-token"), std::string::npos);
  EXPECT_EQ(first[0].label.find('\n'), std::string::npos);
  // rfind with position 0 matches only at the start, making this a prefix test. The default alias
  // is expected to lead to the collection named "login".
  EXPECT_EQ(first[0].path.rfind("/org/freedesktop/secrets/collection/login/", 0), 0u);

  ASSERT_TRUE(mq::plex::secure::secure_save_token("t2").ok());
  EXPECT_EQ(get_ok(), "t2");
  auto second = our_items();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].path, first[0].path) << "the stored item is updated in place";

  ASSERT_TRUE(mq::plex::secure::secure_clear_token().ok());
  EXPECT_EQ(get_ok(), std::nullopt);
  EXPECT_TRUE(our_items().empty());
}

TEST_F(TokenStore, AnyTextRoundTrips) {
  // The empty text must come back as an empty string, not as nullopt, which means no entry. The
  // NUL sample passes its length of 10 (3 + 1 + 6 bytes) because the literal would otherwise end
  // at the NUL.
  const std::vector<std::string> texts = {
      "", "tok-ABC_123", "ünïcødé ✓ 𝄞", std::string("nul\0inside", 10), std::string(4096, 'x'),
  };
  for (const auto& t : texts) {
    // Cut to 20 bytes so a failure on the 4096-byte text does not flood the log.
    SCOPED_TRACE(t.substr(0, 20));
    ASSERT_TRUE(mq::plex::secure::secure_save_token(t).ok());
    EXPECT_EQ(get_ok(), t);
    // There is no wipe between rounds, so a count of one also shows that every save replaced the
    // text before it.
    ASSERT_EQ(our_items().size(), 1u);
  }
}

TEST_F(TokenStore, TwoUntargetedItemsAreAmbiguousForEveryOperation) {
  // Each secret equals its "copy" attribute, which lets the check at the end tell the two items
  // apart and notice a changed value.
  add_foreign_item({{"service", "marquill"}, {"username", "plex-token"}, {"copy", "a"}}, "a");
  add_foreign_item({{"service", "marquill"}, {"username", "plex-token"}, {"copy", "b"}}, "b");
  const std::string prefix = "Entry is matched by 2 credendials: ";

  auto g = mq::plex::secure::secure_get_token();
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error().rfind(prefix, 0), 0u) << g.error();
  std::printf("ambiguity text: %s\n", g.error().c_str());
  auto s = mq::plex::secure::secure_save_token("secret-new");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind(prefix, 0), 0u) << s.error();
  // The refused token must not appear in the error, since error texts may be shown or logged.
  EXPECT_EQ(s.error().find("secret-new"), std::string::npos);
  auto c = mq::plex::secure::secure_clear_token();
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().rfind(prefix, 0), 0u) << c.error();

  // Nothing was touched by the refused calls.
  auto items = our_items();
  ASSERT_EQ(items.size(), 2u);
  for (const auto& i : items) {
    EXPECT_EQ(i.secret, i.attributes.at("copy"));
    // The message has to name both items by object path, so a user can find the duplicates.
    EXPECT_NE(g.error().find(i.path), std::string::npos) << g.error();
  }
}

TEST_F(TokenStore, ItemsForOtherTargetsAreIgnoredButExplicitDefaultCounts) {
  add_foreign_item({{"service", "marquill"}, {"username", "plex-token"}, {"target", "other"}},
                   "other-secret");
  EXPECT_EQ(get_ok(), std::nullopt);

  ASSERT_TRUE(mq::plex::secure::secure_save_token("mine").ok());
  EXPECT_EQ(get_ok(), "mine");
  // our_items ignores the target, so the count of two shows that saving added an entry beside the
  // foreign one instead of overwriting it.
  ASSERT_EQ(our_items().size(), 2u);

  ASSERT_TRUE(mq::plex::secure::secure_clear_token().ok());
  EXPECT_EQ(get_ok(), std::nullopt);
  auto left = our_items();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].attributes.at("target"), "other");
  EXPECT_EQ(left[0].secret, "other-secret");

  // An item another tool created with target "default" is the entry.
  add_foreign_item({{"service", "marquill"}, {"username", "plex-token"}, {"target", "default"}},
                   "theirs");
  // The item for "other" is still present here, so this read also shows that an exact target match
  // does not become ambiguous through it.
  EXPECT_EQ(get_ok(), "theirs");
}

TEST_F(TokenStore, StoredBytesThatAreNotUtf8AreRefusedOnRead) {
  // Four ways to be invalid: bytes that never occur in UTF-8, a two-byte sequence cut after its
  // lead byte, an encoded surrogate, and an overlong form.
  for (const std::string& bad : {std::string("\xff\xfe"), std::string("ab\xc3"),
                                 std::string("\xed\xa0\x80"), std::string("\xc0\xaf")}) {
    // The previous round ends with "fine" stored. Without this wipe the next foreign item would be
    // a second candidate and the read could fail for ambiguity instead.
    wipe();
    add_foreign_item({{"service", "marquill"}, {"username", "plex-token"}}, bad);
    auto r = mq::plex::secure::secure_get_token();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Password cannot be UTF-8 encoded");
    // The entry can still be replaced and cleared.
    ASSERT_TRUE(mq::plex::secure::secure_save_token("fine").ok());
    EXPECT_EQ(get_ok(), "fine");
  }
}

// Run by the wrapper on a bus without any Secret Service and on an address nobody listens on.
TEST(NoSecretService, EveryOperationIsAPlatformFailure) {
  const std::string prefix = "Platform secure storage failure: ";
  // This is a plain TEST because the TokenStore fixture would call wipe, which needs a working
  // service.
  auto s = mq::plex::secure::secure_save_token("t-nowhere");
  auto g = mq::plex::secure::secure_get_token();
  auto c = mq::plex::secure::secure_clear_token();
  // An unexpected success becomes the text "ok", which fails the prefix check below, so a single
  // loop covers both the outcome and the message.
  for (const auto& e :
       {s.ok() ? std::string("ok") : s.error(), g.ok() ? std::string("ok") : g.error(),
        c.ok() ? std::string("ok") : c.error()}) {
    EXPECT_EQ(e.rfind(prefix, 0), 0u) << e;
    EXPECT_GT(e.size(), prefix.size()) << e;
    EXPECT_EQ(e.find("t-nowhere"), std::string::npos) << e;
  }
  std::printf("platform failure text: %s\n", g.ok() ? "ok" : g.error().c_str());
}

// Run by the wrapper in a process of its own after the others: the keyring cannot be unlocked
// again without a prompter, so this leaves it locked.
TEST(LockedKeyring, StaysLockedWithoutAPrompterAndIsReportedAsNoAccess) {
  // Called by hand because this suite has no fixture. There is no matching wipe at the end, as the
  // collection is locked by then.
  wipe();
  ASSERT_TRUE(mq::plex::secure::secure_save_token("locked-away").ok());
  SecretService* s = service();
  ASSERT_NE(s, nullptr);
  GError* e = nullptr;
  SecretCollection* c =
      secret_collection_for_alias_sync(s, "default", SECRET_COLLECTION_NONE, nullptr, &e);
  ASSERT_NE(c, nullptr);
  // A one-element list built on the stack, since the lock call takes a list. It borrows the
  // collection, so the reference is dropped only after the call.
  GList one{c, nullptr, nullptr};
  secret_service_lock_sync(s, &one, nullptr, nullptr, &e);
  ASSERT_EQ(e, nullptr) << e->message;
  g_object_unref(c);
  g_object_unref(s);

  const std::string prefix = "Couldn't access platform secure storage: ";
  // All three operations run before any check, so each one meets the locked collection. Neither
  // the stored nor the new token may show up in the messages.
  auto g = mq::plex::secure::secure_get_token();
  auto sv = mq::plex::secure::secure_save_token("replacement");
  auto cl = mq::plex::secure::secure_clear_token();
  for (const auto& text :
       {g.ok() ? std::string("ok") : g.error(), sv.ok() ? std::string("ok") : sv.error(),
        cl.ok() ? std::string("ok") : cl.error()}) {
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    EXPECT_EQ(text.find("locked-away"), std::string::npos) << text;
    EXPECT_EQ(text.find("replacement"), std::string::npos) << text;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Only ever inside the private session of run_in_keyring_session.sh: its bus socket lives in
  // the wrapper's temporary folder, and it is not the bus the wrapper was started from.
  const std::string bus = env("DBUS_SESSION_BUS_ADDRESS");
  const std::string tmp = env("MQ_KEYRING_TMP");
  // Every condition must hold, and unset variables read as empty, so a missing one for the folder
  // or the bus refuses the run. With a folder /tmp/mq-keyring.X the bus address must start with
  // unix:path=/tmp/mq-keyring.X/bus/, which ties the bus to that folder and not just to a matching
  // variable.
  const bool private_session =
      env("MQ_KEYRING_INNER") == "1" && !tmp.empty() && tmp.rfind("/tmp/mq-keyring.", 0) == 0 &&
      !bus.empty() && bus == env("MQ_KEYRING_TEST_BUS") && bus != env("MQ_KEYRING_OUTER_BUS") &&
      bus.rfind("unix:path=" + tmp + "/bus/", 0) == 0;
  if (!private_session) {
    fprintf(stderr,
            "refusing to run: these tests write to a keyring and run only inside "
            "run_in_keyring_session.sh\n");
    // Returns before googletest is initialised, so no test or fixture can touch a keyring. The
    // value 2 differs from the 0 or 1 that RUN_ALL_TESTS returns.
    return 2;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
