#include "desktop/platform/linux/notifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace tallowby::desktop::platform::os {
namespace {

// CTest runs this program on a private session bus with no services; on a desktop's own bus a
// real notification would appear.
TEST(LibnotifyNotifier, WithoutANotificationServerTheErrorSaysWhy) {
  if (std::getenv("TALLOWBY_EMPTY_SESSION_BUS") == nullptr) GTEST_SKIP() << "needs the empty bus CTest provides";
  LibnotifyNotifier notifier("Tallowby", "app.tallowby.desktop");
  const auto error = notifier.show("Meeting in 5 minutes", "Design review");
  ASSERT_NE(error, std::nullopt);
  EXPECT_THAT(*error, ::testing::HasSubstr("org.freedesktop.Notifications"));
}

}  // namespace
}  // namespace tallowby::desktop::platform::os
