// What users send to strangers carries no token the application knows, in any form: the preview
// snapshot and every file of the diagnostic bundle and its archive.
#include <gtest/gtest.h>

#include <minizip/unzip.h>

#include "app/support.hpp"
#include "core/diagnostics/diagnostics.hpp"
#include "core/logging/test_support.hpp"

namespace mq::diagnostics {
namespace {

using mq::testing::TempHome;

// Written here rather than taken from the code under test.
std::string encode(std::string_view s, bool lower = false) {
  const char* hex = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

struct Form {
  std::string name, text;
};

std::vector<Form> forms_of(const std::string& token) {
  return {{"raw", token},
          {"percent-encoded", encode(token)},
          {"percent-encoded, lower-case hex", encode(token, true)},
          {"percent-encoded twice", encode(encode(token))},
          {"percent-encoded twice, lower-case hex", encode(encode(token), true)},
          {"JSON-escaped", escaped(token)}};
}

std::vector<std::string> zip_texts(const std::string& path) {
  std::vector<std::string> out;
  unzFile uf = unzOpen64(path.c_str());
  if (!uf) return out;
  for (int rc = unzGoToFirstFile(uf); rc == UNZ_OK; rc = unzGoToNextFile(uf)) {
    unz_file_info64 info{};
    unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    std::string content(info.uncompressed_size, '\0');
    unzOpenCurrentFile(uf);
    unzReadCurrentFile(uf, content.data(), static_cast<unsigned>(content.size()));
    unzCloseCurrentFile(uf);
    out.push_back(std::move(content));
  }
  unzClose(uf);
  return out;
}

TEST(Redaction, EveryKnownTokenInEveryFormLeavesNoExport) {
  TempHome dir;
  // Characters that change under each encoding: a space, a slash, a plus, a quote.
  const std::string account = "Acc \"T0k/en+x9";
  const std::string server = "srv\\Tok/en 4711";
  const std::string stored = "St0red-Token+in/settings";

  // Signed in: the page hands the account token to a read (this one finds no server), and the
  // read looks up the server's access token.
  (void)test::call_json("list_libraries", json::write_compact(json::Value{{"server", "127.0.0.1:9"},
                                                                          {"token", account}}));
  logging::note_secret(server);
  mq::testing::write_file(dir / "config/com.dorwick.marquill/settings.json",
                          json::write_compact(json::Value{{"auth", {{"plexToken", stored}}}}));

  std::string every_form;
  json::Value payload = json::Value::object();
  for (const auto& token : {account, server, stored}) {
    for (const auto& f : forms_of(token)) {
      every_form += " " + f.text;
      payload["seen " + f.name + " " + std::to_string(payload.size())] =
          "http://127.0.0.1:32400/x?X-Plex-Token=&t=" + f.text;
    }
  }
  payload["key " + account] = 1;
  // A log the bundle copies whole: one that parses, and one that does not.
  mq::testing::write_file(
      dir / "data/logs/rollback_1.json",
      json::write_pretty(json::Value::array({json::Value{{"note", every_form}}})));
  mq::testing::write_file(dir / "data/logs/rollback_2.json", "not json:" + every_form);
  mq::testing::write_file(
      dir / "data/logs/error.log",
      json::write_compact(json::Value{{"message", every_form}}) + "\n" + every_form + "\n");

  std::vector<std::pair<std::string, std::string>> files;
  auto snapshot = export_preview_snapshot(payload);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  files.emplace_back("snapshot", mq::testing::read_file(*snapshot));
  EXPECT_NE(files.back().second.find("X-Plex-Token=<redacted>&t=<redacted>"), std::string::npos);
  auto bundle = export_diagnostic_bundle();
  ASSERT_TRUE(bundle.ok()) << bundle.error();
  files.emplace_back("bundle", mq::testing::read_file(*bundle));
  auto zip = export_diagnostic_bundle_zip(dir / "out/bundle.zip");
  ASSERT_TRUE(zip.ok()) << zip.error();
  auto entries = zip_texts(dir / "out/bundle.zip");
  ASSERT_EQ(entries.size(), 3u);
  for (auto& e : entries) files.emplace_back("zip entry", std::move(e));

  for (const auto& [what, text] : files) {
    for (const auto& token : {account, server, stored}) {
      for (const auto& f : forms_of(token)) {
        EXPECT_EQ(text.find(f.text), std::string::npos)
            << what << " keeps " << f.name << " of " << token;
      }
    }
  }
}

// The event log takes no token either.
TEST(Redaction, EventRecordsCarryNoKnownToken) {
  TempHome dir;
  const std::string token = "Ev3nt/Tok en";
  logging::note_secret(token);
  logging::log_event(
      "ERROR", "test", "failed with " + encode(token),
      json::Value{{"url", "http://h/?t=" + encode(encode(token), true)}, {"raw", token}});
  const std::string line = mq::testing::read_file(dir / "data/logs/error.log");
  ASSERT_FALSE(line.empty());
  for (const auto& f : forms_of(token)) EXPECT_EQ(line.find(f.text), std::string::npos) << f.name;
}

}  // namespace
}  // namespace mq::diagnostics
