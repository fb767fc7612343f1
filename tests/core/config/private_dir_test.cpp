#include "core/config/private_dir.h"

#include <gtest/gtest.h>

namespace tallowby::config {
namespace {

TEST(PrivateDirectory, OnlyTheUsersOwnDirectoryThatNobodyElseWrites) {
  const struct {
    DirectoryFacts facts;
    std::optional<std::string> problem;
  } cases[] = {
      {{true, 1000, 1000, 0700}, std::nullopt},
      {{true, 1000, 1000, 0755}, std::nullopt},  // others may look in; the session files are 0600
      {{true, 0, 0, 0700}, std::nullopt},
      {{true, 1001, 1000, 0700},
       "the data directory /tmp/d belongs to another user (user id 1001), who could read or replace the session "
       "kept there; set TALLOWBY_DESKTOP_USER_DATA to a directory of your own"},
      // /tmp itself: root's, and everybody's to write.
      {{true, 0, 1000, 01777},
       "the data directory /tmp/d belongs to another user (user id 0), who could read or replace the session kept "
       "there; set TALLOWBY_DESKTOP_USER_DATA to a directory of your own"},
      {{true, 1000, 1000, 0770},
       "the data directory /tmp/d can be written by other users (mode 770), who could plant a session there; make "
       "it private with: chmod 700 /tmp/d"},
      {{true, 1000, 1000, 0702},
       "the data directory /tmp/d can be written by other users (mode 702), who could plant a session there; make "
       "it private with: chmod 700 /tmp/d"},
      {{false, 1000, 1000, 0700}, "the data directory /tmp/d is not a directory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(private_directory_problem("/tmp/d", c.facts), c.problem) << std::oct << c.facts.mode;
  }
}

}  // namespace
}  // namespace tallowby::config
