#pragma once
// The never-replace rename and the folder and file checks the file operations build on.
//
// Nothing here ever replaces an existing file: a rename whose target exists fails with
// "File exists (os error 17)" unless the target is the very same file (same device and inode,
// e.g. a rename onto itself or a case-only rename on a case-insensitive mount).
#include <string>

namespace mq::rename::fileops {

// 0 or the errno of the failure. Tries renameat2(RENAME_NOREPLACE); where the file system
// refuses the flag, link + unlink; where it has no hard links, a check and then a rename.
int rename_noreplace(const std::string& from, const std::string& to);

// mkdir -p with mode 0777 (before the umask); 0 or errno. A non-folder in the way is EEXIST.
int create_directories(const std::string& dir);

// Parent folder of a path as text ("" when the path has no folder part).
std::string parent_of(const std::string& path);

bool exists_follow(const std::string& path);    // stat
bool exists_nofollow(const std::string& path);  // lstat
bool same_file(const std::string& a, const std::string& b);

namespace testing {
// Lets tests walk the fallbacks a file system without RENAME_NOREPLACE would force:
// 0 = normal, 1 = flag refused (link + unlink), 2 = flag and hard links refused.
void set_fallback_level(int level);
}  // namespace testing

}  // namespace mq::rename::fileops
