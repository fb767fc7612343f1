#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/bridge/waiver.h"
#include "fixture.h"

namespace tallowby::bridge {
namespace {

constexpr const char* invalid = "The Bridge did not describe its waiver";

TEST(Waiver, ReadsTheBridgesOutput) {
  const auto waiver = parse_waiver(testing::fixture("waiver-full.txt"));
  ASSERT_TRUE(waiver) << waiver.error();
  const BridgeWaiver expected{
      "2025-02",
      "Full control",
      "Your robot can see the screen and use the mouse and keyboard.",
      {"It can open any app you can open.", "It can read what is on the screen."},
      std::nullopt,
  };
  EXPECT_EQ(*waiver, expected);
}

TEST(Waiver, OptionalAndIgnoredParts) {
  struct Case {
    std::string text;
    BridgeWaiver expected;
  };
  const BridgeWaiver plain{"3", "L", "D", {"p"}, std::nullopt};
  BridgeWaiver unsupported = plain;
  unsupported.unsupported = "Full control needs a Mac.";
  BridgeWaiver no_points = plain;
  no_points.points.clear();

  const Case cases[] = {
      {R"({"version": "3", "label": "L", "description": "D", "points": ["p"]})", plain},
      {R"({"version": "3", "label": "L", "description": "D", "points": ["p"], "unsupported": null})", plain},
      {R"({"version": "3", "label": "L", "description": "D", "points": ["p"], "unsupported": "Full control needs a Mac."})",
       unsupported},
      {R"({"version": "3", "label": "L", "description": "D", "points": []})", no_points},
      {R"({"points": ["p"], "description": "D", "label": "L", "version": "3", "extra": [1, {"a": 2}]})", plain},
      // Repetitions inside a value that is ignored anyway do not matter.
      {R"({"version": "3", "label": "L", "description": "D", "points": ["p"], "meta": {"a": 1, "a": 2}})", plain},
      // White space of any kind around the document, including what a terminal may add.
      {" \t\r\n{\"version\": \"3\", \"label\": \"L\", \"description\": \"D\", \"points\": [\"p\"]}\n\n", plain},
      {"\v\f{\"version\": \"3\", \"label\": \"L\", \"description\": \"D\", \"points\": [\"p\"]}\u00A0\u3000", plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto waiver = parse_waiver(c.text);
    ASSERT_TRUE(waiver) << waiver.error();
    EXPECT_EQ(*waiver, c.expected);
  }
}

TEST(Waiver, InvalidOutputGivesOneFixedMessage) {
  const char* const texts[] = {
      "",
      "   \n",
      "Error: unknown access level",
      R"({"version": "3", "label": "L", "description": "D"})",
      R"({"label": "L", "description": "D", "points": []})",
      R"({"version": "3", "description": "D", "points": []})",
      R"({"version": "3", "label": "L", "points": []})",
      R"({"version": 3, "label": "L", "description": "D", "points": []})",
      R"({"version": null, "label": "L", "description": "D", "points": []})",
      R"({"version": "3", "label": "L", "description": "D", "points": "p"})",
      R"({"version": "3", "label": "L", "description": "D", "points": ["p", 2]})",
      R"({"version": "3", "label": "L", "description": "D", "points": [], "unsupported": false})",
      R"({"version": "3", "version": "4", "label": "L", "description": "D", "points": []})",
      R"({"version": "3", "label": "L", "description": "D", "points": [], "points": []})",
      R"({"version": "3", "label": "L", "description": "D", "points": [], "note": 1, "note": 1})",
      R"([{"version": "3", "label": "L", "description": "D", "points": []}])",
      R"({"version": "3", "label": "L", "description": "D", "points": []} trailing)",
      R"({"version": "3", "label": "L", "description": "D", "points": []}{})",
      "{\"version\": \"3\xC3\", \"label\": \"L\", \"description\": \"D\", \"points\": []}",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const auto waiver = parse_waiver(text);
    ASSERT_FALSE(waiver);
    EXPECT_EQ(waiver.error(), invalid);
  }
}

TEST(Waiver, DialogText) {
  BridgeWaiver waiver{"1", "Files and terminal", "Your robot works in one folder.", {}, std::nullopt};
  EXPECT_EQ(waiver_dialog_text(waiver),
            "Files and terminal: Your robot works in one folder.\n\n\n\n"
            "You can pause it from this menu at any time.");

  waiver.points = {"It can run commands.", "It can change files."};
  EXPECT_EQ(waiver_dialog_text(waiver),
            "Files and terminal: Your robot works in one folder.\n\n"
            "\u2022 It can run commands.\n\n"
            "\u2022 It can change files.\n\n"
            "You can pause it from this menu at any time.");
}

}  // namespace
}  // namespace tallowby::bridge
