// Permission faults for tests that may run as root, whom file modes do not
// stop: the action runs with an ordinary user's rights (the effective user
// and group become nobody's for its duration), or as it is when the tests
// already run as an ordinary user.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace varnoq::test_support {

inline constexpr uid_t kNobody = 65534;

// False when root cannot take on an ordinary user's rights here (the caller
// skips); otherwise runs `action` with them and restores root's after it,
// also when it throws.
template <typename Action>
bool AsOrdinaryUser(Action action) {
  if (geteuid() != 0) {
    action();
    return true;
  }
  if (setegid(kNobody) != 0) return false;
  // Going back to root cannot fail for a process that was root; the results
  // are taken only because glibc marks them as not to be ignored.
  if (seteuid(kNobody) != 0) {
    [[maybe_unused]] const int back = setegid(0);
    return false;
  }
  struct Restore {
    ~Restore() {
      [[maybe_unused]] const int user = seteuid(0);
      [[maybe_unused]] const int group = setegid(0);
    }
  } restore;
  action();
  return true;
}

// Lets an ordinary user into `folder` (temporary folders are made 0700).
inline void OpenToAll(const std::filesystem::path& folder) {
  std::filesystem::permissions(
      folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
}

}  // namespace varnoq::test_support
