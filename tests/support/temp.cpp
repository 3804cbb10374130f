/*
 * Gives tests a scratch folder, environment variables and a home folder that are put back or
 * removed when the object goes out of scope. TempHome combines the other two, pointing HOME and
 * the XDG variables at its own TempDir.
 */
#include "support/temp.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace mq::testing {

namespace {

// Gives the owner every right on `dir` and each folder below it, so that a test that took them
// away cannot keep its scratch folder from being removed.
void open_up(const std::filesystem::path& dir) {
  ::chmod(dir.c_str(), 0700);
  // With an error code, a folder that cannot be opened gives an empty loop instead of an
  // exception, which matters because the destructor calls this.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    // is_directory follows links, so without the second test a link could lead the chmod out of
    // the scratch folder.
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) open_up(entry.path());
  }
}

}  // namespace

TempDir::TempDir(const std::string& base) {
  std::string tmpl =
      (base.empty() ? std::filesystem::temp_directory_path().string() : base) + "/mq-test-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable buffer that ends in NUL.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // On failure path_ stays empty, and the destructor then removes nothing.
  if (::mkdtemp(buf.data()) == nullptr) return;
  path_ = buf.data();
  ::chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  open_up(path_);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// The old value must be saved before the variable is changed. A nullopt removes the variable,
// which is not the same as setting it to "". Only the pointer to the name is kept, so the name
// must outlive this object.
EnvVar::EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

EnvVar::~EnvVar() {
  if (old_)
    ::setenv(name_, old_->c_str(), 1);
  else
    ::unsetenv(name_);
}

// In layouts other than kXdg the three XDG variables are unset, so values from the user's session
// do not leak in. dir_ must be declared before the variables, which take their paths from it.
TempHome::TempHome(Layout layout)
    : home_("HOME", dir_.path()),
      config_("XDG_CONFIG_HOME",
              layout == kXdg ? std::optional<std::string>(dir_ / "config") : std::nullopt),
      data_("XDG_DATA_HOME",
            layout == kXdg ? std::optional<std::string>(dir_ / "data") : std::nullopt),
      cache_("XDG_CACHE_HOME",
             layout == kXdg ? std::optional<std::string>(dir_ / "cache") : std::nullopt) {}

}  // namespace mq::testing
