#pragma once
// Scratch folders and temporary homes for tests: nothing a test writes lands in the user's own
// folders, and nothing is left behind.
#include <optional>
#include <string>

namespace mq::testing {

// A fresh folder (mode 0755, so a child that dropped to another account may enter it) under
// `base`, or under the system's temporary folder; removed with everything in it, whatever the
// test left its modes at, when the object goes. Its path is empty when none could be made.
class TempDir {
 public:
  explicit TempDir(const std::string& base = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Sets or unsets a variable for the lifetime of the object, then puts back what was there.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value);
  ~EnvVar();
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A scratch folder the application takes for the user's home while the object lives. kXdg: it
// is HOME, and the configuration, data and cache folders are config/, data/ and cache/ in it by
// their XDG variables. kHomeOnly: it is HOME and the XDG variables are unset, so the application
// falls back on the folders under HOME.
class TempHome {
 public:
  enum Layout { kXdg, kHomeOnly };
  explicit TempHome(Layout layout = kXdg);

  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& rel) const { return dir_ / rel; }

 private:
  TempDir dir_;
  EnvVar home_, config_, data_, cache_;
};

}  // namespace mq::testing
