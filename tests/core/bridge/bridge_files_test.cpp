#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/bridge/bridge_config.h"
#include "core/bridge/bridge_status.h"
#include "core/document/json_document.h"
#include "fixture.h"

namespace tallowby::bridge {
namespace {

using testing::fixture;

PairedComputer paired(std::string device, std::string robot, std::string access) {
  return {"https://tallowby.com", std::move(device), std::move(robot), std::move(access)};
}

TEST(BridgeConfig, FieldRulesAndDefaults) {
  const std::string keys = R"("server": "https://tallowby.com", "token": "t0k", "deviceId": "d1")";
  struct Case {
    std::string extra;  // appended after the required keys
    PairedComputer expected;
  };
  const Case cases[] = {
      {"", paired("This computer", "Your robot", "off")},
      {R"(, "deviceName": "Desk", "robotName": "Juniper", "localAccess": "full")", paired("Desk", "Juniper", "full")},
      {R"(, "localAccess": "terminal")", paired("This computer", "Your robot", "terminal")},
      {R"(, "localAccess": "off")", paired("This computer", "Your robot", "off")},
      {R"(, "deviceName": "", "robotName": "")", paired("This computer", "Your robot", "off")},
      {R"(, "deviceName": 7, "robotName": null)", paired("This computer", "Your robot", "off")},
      {R"(, "localAccess": "Full")", paired("This computer", "Your robot", "off")},
      {R"(, "localAccess": " full")", paired("This computer", "Your robot", "off")},
      {R"(, "localAccess": "admin")", paired("This computer", "Your robot", "off")},
      {R"(, "localAccess": true)", paired("This computer", "Your robot", "off")},
      {R"(, "unknown": {"nested": [1, 2]})", paired("This computer", "Your robot", "off")},
  };
  for (const Case& c : cases) {
    const std::string text = "{" + keys + c.extra + "}";
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_bridge_config_text(text), c.expected);
  }
}

TEST(BridgeConfig, NotPairedWhenARequiredKeyFails) {
  const char* const texts[] = {
      R"({"server": "https://tallowby.com", "deviceId": "d1"})",
      R"({"server": "https://tallowby.com", "token": "", "deviceId": "d1"})",
      R"({"server": "https://tallowby.com", "token": 12, "deviceId": "d1"})",
      R"({"server": "https://tallowby.com", "token": null, "deviceId": "d1"})",
      R"({"server": "", "token": "t0k", "deviceId": "d1"})",
      R"({"token": "t0k", "deviceId": "d1"})",
      R"({"server": "https://tallowby.com", "token": "t0k"})",
      R"({"server": "https://tallowby.com", "token": "t0k", "deviceId": ""})",
      R"({"server": ["https://tallowby.com"], "token": "t0k", "deviceId": "d1"})",
      R"([{"server": "https://tallowby.com", "token": "t0k", "deviceId": "d1"}])",
      R"("server")",
      "null",
      "",
      R"({"server": "https://tallowby.com", "token": "t0k", "deviceId": "d1")",
      "{\"server\": \"https://tallowby.com\", \"token\": \"t\xFF\", \"deviceId\": \"d1\"}",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_bridge_config_text(text), std::nullopt);
  }
}

TEST(BridgeConfig, ReadsTheBridgesFileWithoutItsCredential) {
  const std::string text = fixture("bridge.json");
  const auto computer = parse_bridge_config_text(text);
  ASSERT_TRUE(computer);
  EXPECT_EQ(*computer, (PairedComputer{"https://tallowby.com", "Studio desktop", "Juniper", "terminal"}));

  const auto document = document::read_json_document(text);
  ASSERT_TRUE(document);
  EXPECT_EQ(parse_bridge_config(document->value), computer);
}

BridgeStatusFile status(std::uint32_t pid, bool service = false) { return {.pid = pid, .service = service}; }

TEST(BridgeStatus, ParsesTheKeysItKnows) {
  struct Case {
    const char* text;
    BridgeStatusFile expected;
  };
  const Case cases[] = {
      {R"({"pid": 12})", status(12)},
      {R"({"pid": 0})", status(0)},
      {R"({"pid": 4294967295})", status(4294967295u)},
      {R"({"pid": 12, "service": true})", status(12, true)},
      {R"({"pid": 12, "host": null, "missingPermissions": null, "permissionApp": null})", status(12)},
      {R"({"pid": 12, "missingPermissions": []})", {.pid = 12, .missing_permissions = std::vector<std::string>{}}},
      {R"({"pid": 12, "service": true, "host": "Tallowby", "missingPermissions": ["accessibility", "camera"],
          "permissionApp": "Terminal", "uptime": 5.5, "extra": {"x": null}})",
       {12, true, "Tallowby", std::vector<std::string>{"accessibility", "camera"}, "Terminal"}},
      // The last occurrence of a key counts, even when an earlier one had the wrong type.
      {R"({"pid": 1, "pid": 2})", status(2)},
      {R"({"pid": 3, "host": 5, "host": "Tallowby"})", {.pid = 3, .host = "Tallowby"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_bridge_status_text(c.text), c.expected);
  }
}

TEST(BridgeStatus, AbsentWhenAnyKnownValueIsWrong) {
  const char* const texts[] = {
      R"({"pid": -1})",
      R"({"service": true})",
      R"({"pid": 12, "service": null})",
      R"({"pid": null})",
      R"({"pid": 4294967296})",
      R"({"pid": 18446744073709551616})",
      R"({"pid": 12.0})",
      R"({"pid": 1e3})",
      R"({"pid": "12"})",
      R"({"pid": 12, "service": "true"})",
      R"({"pid": 12, "service": 1})",
      R"({"pid": 12, "host": true})",
      R"({"pid": 12, "missingPermissions": "accessibility"})",
      R"({"pid": 12, "missingPermissions": ["accessibility", 3]})",
      R"({"pid": 12, "missingPermissions": [null]})",
      R"({"pid": 12, "permissionApp": ["Terminal"]})",
      R"({"pid": 2, "pid": "2"})",
      R"([{"pid": 12}])",
      "12",
      "{",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_bridge_status_text(text), std::nullopt);
  }
}

TEST(BridgeStatus, ARewrittenFileKeepsTheLaterValues) {
  const auto parsed = parse_bridge_status_text(fixture("bridge-status-rewritten.json"));
  const BridgeStatusFile expected{4188, true, "Tallowby",
                                  std::vector<std::string>{"screenRecording", "accessibility"}, "Tallowby"};
  EXPECT_EQ(parsed, expected);
}

TEST(BridgeStatus, OnlyIdsOfOneProcessCanBeSignalled) {
  struct Case {
    std::uint32_t pid;
    std::optional<std::int32_t> expected;
  };
  const Case cases[] = {
      {0, std::nullopt},  // would signal the whole process group
      {1, 1},
      {4188, 4188},
      {2147483647u, 2147483647},
      {2147483648u, std::nullopt},
      {4294967295u, std::nullopt},  // would become -1: every process the user may signal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pid);
    EXPECT_EQ(signalable_pid(c.pid), c.expected);
  }
}

}  // namespace
}  // namespace tallowby::bridge
