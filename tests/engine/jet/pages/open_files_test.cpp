/*
 * Checks that lookups by file identity share one live object, that the registry does not keep it
 * alive, and that a throwing factory leaves no entry.
 */
#include "engine/jet/pages/open_files.h"

#include <gtest/gtest.h>

namespace varnoq::jet::pages {
namespace {

struct Thing {
  int made = 0;
};

TEST(OpenFileRegistry, SharesOneObjectPerIdentity) {
  OpenFileRegistry<Thing> registry;
  int made = 0;
  // Runs only on a miss: a makes 1, the repeat of a adds nothing, b makes 2.
  const auto make = [&] { return std::make_shared<Thing>(Thing{++made}); };
  const FileIdentity a{.device = 1, .inode = 10};
  const FileIdentity b{.device = 1, .inode = 11};
  // These locals keep the objects alive; without an owner, Find(a) below would return null.
  std::shared_ptr<Thing> first = registry.FindOrAdd(a, make);
  std::shared_ptr<Thing> again = registry.FindOrAdd(a, make);
  std::shared_ptr<Thing> other = registry.FindOrAdd(b, make);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
  EXPECT_EQ(made, 2);
  EXPECT_EQ(registry.Find(a), first);
  EXPECT_EQ(registry.Size(), 2u);
}

TEST(OpenFileRegistry, ForgetsObjectsNobodyHolds) {
  OpenFileRegistry<Thing> registry;
  const FileIdentity a{.device = 1, .inode = 10};
  registry.FindOrAdd(a, [] { return std::make_shared<Thing>(); });  // dropped at once
  EXPECT_EQ(registry.Find(a), nullptr);
  EXPECT_EQ(registry.Size(), 0u);
}

TEST(OpenFileRegistry, RegistersNothingWhenMakingFails) {
  OpenFileRegistry<Thing> registry;
  const FileIdentity a{.device = 1, .inode = 10};
  EXPECT_THROW(
      registry.FindOrAdd(a, []() -> std::shared_ptr<Thing> { throw std::runtime_error("no"); }),
      std::runtime_error);
  // The exception reaches the caller, and no empty entry for a stays behind.
  EXPECT_EQ(registry.Size(), 0u);
}

}  // namespace
}  // namespace varnoq::jet::pages
