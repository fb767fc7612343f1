/*
 * Runs LazyServices against a built module and against files that cannot serve as one. Calls go
 * through the http, notifier and updater it hands out, and the first such call is what brings the
 * module in; constructing the object or cancelling updates loads nothing. When the load succeeds,
 * concurrent callers get the same LoadedServices. When it fails, the calls made here tell the
 * reason in their own return types. The HTTP case gets its answer from a CannedServer on this
 * machine.
 */
#include "desktop/platform/linux/lazy_services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/desktop/os/loopback_server.h"

namespace tallowby::desktop::platform::os {
namespace {

using namespace std::chrono_literals;
using desktop::testing::CannedServer;
using ::testing::StartsWith;

ServicesSetup setup() { return {"Tallowby", "app.tallowby.desktop", ""}; }

TEST(LazyServices, TheBuiltModuleAnswersThroughTheStandIns) {
  LazyServices services(TALLOWBY_TEST_SERVICES_MODULE, setup());
  CannedServer server("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
  const auto answer = services.http().get(server.url("http"), {}, 5s);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "hello");
  EXPECT_FALSE(services.updater().platform_key().empty());
  // The module's updater judges the process it runs in: this test, in a build tree.
  EXPECT_THAT(services.updater().prepare().value_or(""), StartsWith("this copy of Tallowby runs from its build tree"));
}

TEST(LazyServices, ThreadsThatCallFirstTogetherShareOneLoad) {
  LazyServices services(TALLOWBY_TEST_SERVICES_MODULE, setup());
  // Each thread writes only its own slot and the vector keeps its size, so the slots need no lock;
  // the joins come before the first read. A slot stays null if that thread's load failed, which
  // the comparison below catches.
  std::vector<LoadedServices*> seen(4, nullptr);
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    callers.emplace_back([&, i] {
      auto loaded = services.loaded();
      if (loaded) seen[i] = *loaded;
    });
  }
  for (auto& caller : callers) caller.join();
  ASSERT_NE(seen[0], nullptr);
  for (auto* each : seen) EXPECT_EQ(each, seen[0]);
}

TEST(LazyServices, AModuleThatCannotBeUsedFailsEveryCallWithTheReason) {
  struct Case {
    const char* what;
    std::filesystem::path module;
    std::string error_start;
  };
  const Case cases[] = {
      {"missing", "/nonexistent/libtallowby-services.so",
       "could not load the services (/nonexistent/libtallowby-services.so): "},
      // A real shared library without the entry point.
      {"another library", "libm.so.6", "libm.so.6 holds no services"},
  };
  for (const auto& c : cases) {
    LazyServices services(c.module, setup());
    services.cancel_updates();  // nothing loaded: nothing to cancel, and no load
    const auto answer = services.http().get("http://127.0.0.1:9/", {}, 1s);
    ASSERT_FALSE(answer.ok()) << c.what;
    EXPECT_THAT(answer.error(), StartsWith(c.error_start)) << c.what;
    EXPECT_FALSE(services.http().post("http://127.0.0.1:9/", {}, "{}", 1s).ok()) << c.what;
    EXPECT_THAT(services.notifier().show("Reminder", "").value_or(""), StartsWith(c.error_start)) << c.what;
    EXPECT_THAT(services.updater().prepare().value_or(""), StartsWith(c.error_start)) << c.what;
    // A platform key is a plain string with no room for an error, so a failed load shows as an
    // empty one.
    EXPECT_EQ(services.updater().platform_key(), "") << c.what;
  }
}

}  // namespace
}  // namespace tallowby::desktop::platform::os
