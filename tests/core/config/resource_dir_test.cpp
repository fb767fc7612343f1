#include "core/config/resource_dir.h"

#include <gtest/gtest.h>

namespace tallowby::config {
namespace {

TEST(ResourceDir, InstalledBesideBinElseTheExecutablesOwnDirectory) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/tallowby", "/usr/lib/tallowby"},
      {"/home/a/.local/share/tallowby/versions/0.3.5/bin/tallowby",
       "/home/a/.local/share/tallowby/versions/0.3.5/lib/tallowby"},
      {"/opt/tallowby-0.3.5/bin/../bin/tallowby", "/opt/tallowby-0.3.5/lib/tallowby"},
      {"/work/main/build/main/desktop/tallowby", "/work/main/build/main/desktop"},
      // Only a directory named exactly bin counts.
      {"/opt/sbin/tallowby", "/opt/sbin"},
      {"/opt/bin2/tallowby", "/opt/bin2"},
  };
  for (const auto& [executable, dir] : cases) EXPECT_EQ(resource_dir_for(executable), dir) << executable;
}

}  // namespace
}  // namespace tallowby::config
