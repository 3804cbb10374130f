/*
 * Checks the table of packed page files and the application context that describes the window. The
 * first test walks the built page under MQ_PAGE_DIR and compares each file with what find_asset
 * and unpack give back; the following ones cover the page's own references, exact path lookup,
 * MIME types, damaged entries and the icon. The context tests then build the context on its own
 * thread and check its fields, the stack size of that thread and how the process ends when
 * building throws.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "core/version/version.hpp"
#include "shell/assets.hpp"
#include "shell/context.hpp"

namespace fs = std::filesystem;
using namespace mq::shell;

namespace {

std::string read_file(const fs::path& p) {
  // Reads raw bytes, NULs included. A file that cannot be opened gives an empty string, not an
  // error.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Kept apart from mime_for, so that a mistake there is not repeated in the expectation. An
// unlisted extension gives "", which the caller turns into a failure: a new kind of file in the
// page build needs a line here.
std::string expected_mime(const std::string& ext) {
  static const std::map<std::string, std::string> kinds = {
      {".html", "text/html"},    {".js", "text/javascript"}, {".css", "text/css"},
      {".svg", "image/svg+xml"}, {".png", "image/png"},      {".json", "application/json"}};
  auto it = kinds.find(ext);
  return it == kinds.end() ? "" : it->second;
}

}  // namespace

// The table holds every file of the page build, byte for byte, each with its exact type.
TEST(Assets, EveryBuiltFileIsServedWithItsBytesAndType) {
  std::set<std::string> built;
  for (auto& e : fs::recursive_directory_iterator(MQ_PAGE_DIR)) {
    if (!e.is_regular_file()) continue;
    // Table paths are rooted at the page folder and use forward slashes: assets/a.js below
    // MQ_PAGE_DIR becomes "/assets/a.js".
    std::string path = "/" + fs::relative(e.path(), MQ_PAGE_DIR).generic_string();
    built.insert(path);
    SCOPED_TRACE(path);
    const Asset* a = find_asset(path);
    ASSERT_NE(a, nullptr);
    std::string mime = expected_mime(e.path().extension().string());
    ASSERT_FALSE(mime.empty()) << "the page build produced a file kind the table does not know";
    EXPECT_EQ(a->mime, mime);
    auto bytes = unpack(*a);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, read_file(e.path()));
    // Packing may add a few bytes to a file that does not shrink, but fewer than 16: for 100 raw
    // bytes, 115 packed ones pass and 116 fail.
    EXPECT_LT(a->packed.size(), a->raw_size + 16);
  }
  // The loop shows that each built file is in the table; equal counts then show that the table has
  // no entry left over from elsewhere.
  EXPECT_EQ(built.size(), all_assets().size());
}

TEST(Assets, PageHasOneScriptAndOneStyleSheetUnderAssetsThatItNames) {
  const Asset* index = find_asset("/index.html");
  ASSERT_NE(index, nullptr);
  std::string html = *unpack(*index);
  EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);
  std::vector<std::string> scripts, styles;
  for (const Asset& a : all_assets()) {
    std::string p(a.path);
    // rfind with position 0 looks only at the start of the string, so this is a prefix test.
    if (p.rfind("/assets/", 0) == 0 && p.ends_with(".js")) scripts.push_back(p);
    if (p.rfind("/assets/", 0) == 0 && p.ends_with(".css")) styles.push_back(p);
  }
  ASSERT_EQ(scripts.size(), 1u);
  ASSERT_EQ(styles.size(), 1u);
  // The file names come from the table rather than from this test, so they may change with a build
  // as long as the page names the same ones.
  EXPECT_NE(html.find("src=\"" + scripts[0] + "\""), std::string::npos);
  EXPECT_NE(html.find("href=\"" + styles[0] + "\""), std::string::npos);
  // Every local file the page names must be in the table, or the window shows a broken page.
  std::regex ref(R"re((?:src|href)="(/[^"]*)")re");
  // Group 1 is the path without its quotes. The pattern takes only values that begin with a slash,
  // so a reference with a scheme, such as https:, is passed over.
  for (std::sregex_iterator it(html.begin(), html.end(), ref), end; it != end; ++it)
    EXPECT_NE(find_asset((*it)[1].str()), nullptr) << (*it)[1].str();
}

TEST(Assets, PathsOutsideTheTableGetNothing) {
  // Lookup is by exact path: "/" does not stand for the index page, case matters, and neither dot
  // segments nor a query are resolved or cut off.
  for (const char* p : {"", "/", "index.html", "/index.html/", "/INDEX.HTML", "/../etc/passwd",
                        "/assets/../index.html", "/assets/", "/index.html?x=1", "/index.htm",
                        "//index.html", "/assets/missing.js"}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(find_asset(p), nullptr);
  }
}

TEST(Assets, MimeByExtension) {
  struct Case {
    const char* path;
    const char* mime;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/a/b.js", "text/javascript"},
      {"/x.mjs", "text/javascript"},
      {"/s.css", "text/css"},
      {"/i.svg", "image/svg+xml"},
      {"/p.png", "image/png"},
      {"/d.json", "application/json"},
      {"/f.woff2", "font/woff2"},
      {"/noext", "application/octet-stream"},
      {"/x.js.map", "application/octet-stream"},
      {"/html", "application/octet-stream"},
  };
  // Only the last extension counts, so "/x.js.map" is not a script, and "/html" has no extension
  // at all. Both fall back to application/octet-stream.
  for (const auto& c : cases) EXPECT_EQ(mime_for(c.path), c.mime) << c.path;
}

TEST(Assets, CorruptPackedBytesDoNotUnpack) {
  // The length of 10 is given because the bytes hold a NUL; without it the view would end after
  // two bytes.
  Asset bad{"/x.js", "text/javascript", std::string_view("\x1b\x03\x00garbage", 10), 4};
  EXPECT_FALSE(unpack(bad).has_value());
  const Asset* index = find_asset("/index.html");
  ASSERT_NE(index, nullptr);
  // The packed bytes are good here and only the stated size is one too large, so unpack has to
  // check the size as well. The change is made on a copy, which leaves the table as it is.
  Asset wrong_size = *index;
  wrong_size.raw_size += 1;
  EXPECT_FALSE(unpack(wrong_size).has_value());
}

TEST(Assets, WindowIconIs32x32RgbaWithTransparentCornersAndAnOpaqueFace) {
  auto px = default_icon_rgba();
  // Pixels lie row by row, four bytes each with alpha last: (16, 10) is byte (10 * 32 + 16) * 4 +
  // 3 = 1347.
  auto alpha = [&](int x, int y) { return px[(y * 32 + x) * 4 + 3]; };
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(alpha(x, y), 0);
  EXPECT_EQ(alpha(16, 10), 255);
  EXPECT_EQ(alpha(16, 24), 255);
}

TEST(Context, DescribesTheOneWindowAndTheApplication) {
  auto ctx = build_context_on_own_thread();
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->identifier, "com.dorwick.marquill");
  EXPECT_EQ(ctx->product_name, "marquill");
  EXPECT_EQ(ctx->version, mq::version::kText);
  EXPECT_EQ(ctx->window.label, "main");
  EXPECT_EQ(ctx->window.page, "index.html");
  EXPECT_EQ(ctx->window.title, "marquill");
  EXPECT_EQ(std::tuple(ctx->window.width, ctx->window.height), std::tuple(1300, 800));
  EXPECT_EQ(std::tuple(ctx->window.min_width, ctx->window.min_height), std::tuple(1300, 600));
  EXPECT_EQ(ctx->assets.size(), all_assets().size());
  // The window names its page without the leading slash that table paths carry, so "index.html" is
  // looked up as "/index.html".
  EXPECT_NE(find_asset("/" + std::string(ctx->window.page)), nullptr);
}

TEST(Context, IsBuiltOnAThreadWithAnEightMiBStack) {
  size_t stack = 0;
  // The builder passed in runs on the new thread, so pthread_self() there names the thread whose
  // stack is to be measured. It ends by calling build_context(), so the result is a real context.
  auto ctx = build_context_on_own_thread([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return build_context();
  });
  ASSERT_TRUE(ctx);
  EXPECT_GE(stack, size_t{8} * 1024 * 1024);
}

TEST(ContextDeathTest, AFaultWhileBuildingEndsTheProcessWith101) {
  // The statement runs in a child process, so its exit does not end the test program. The lambda
  // must state its return type, since a body that only throws would be deduced as void.
  EXPECT_EXIT(build_context_on_own_thread([]() -> AppContext { throw std::runtime_error("boom"); }),
              testing::ExitedWithCode(101),
              "thread 'mq-context' failed: boom\nmarquill: fatal: the application context could "
              "not be built\n");
}
