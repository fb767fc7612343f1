#include "core/audio/page_protocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/audio/capture_texts.h"
#include "core/audio/sources.h"

namespace tallowby::audio {
namespace {

using Kind = PageRequest::Kind;

TEST(PageRequest, ParsesExactBodies) {
  struct Case {
    std::string_view body;
    std::optional<PageRequest> expected;
  };
  const Case cases[] = {
      {"start", PageRequest{Kind::Start, std::nullopt}},
      {"sources", PageRequest{Kind::Sources, std::nullopt}},
      {"stop", PageRequest{Kind::Stop, std::nullopt}},
      {"start-app:com.example.player", PageRequest{Kind::Start, "com.example.player"}},
      {"start-app: \tcom.example.player\n ", PageRequest{Kind::Start, "com.example.player"}},
      {"start-app:My Player", PageRequest{Kind::Start, "My Player"}},
      {"start-app:\xC2\xA0x\xE3\x80\x80", PageRequest{Kind::Start, "x"}},
      {"start-app:start", PageRequest{Kind::Start, "start"}},
      // Nothing else is a request: no answer goes back.
      {"start-app:", std::nullopt},
      {"start-app:   ", std::nullopt},
      {"start-app:\xE2\x80\xA8", std::nullopt},
      {"start-app", std::nullopt},
      {"start-app ", std::nullopt},
      {"", std::nullopt},
      {"Start", std::nullopt},
      {"STOP", std::nullopt},
      {" start", std::nullopt},
      {"start ", std::nullopt},
      {"stop\n", std::nullopt},
      {"sources?", std::nullopt},
      {"start-application:x", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_page_request(c.body), c.expected) << "body: \"" << c.body << '"';
  }
}

TEST(PageMessage, ReceiveScripts) {
  EXPECT_EQ(receive_script(PageMessage::Started, ""), R"(window.tallowbyDesktop?.systemAudio?._receive("started", ""))");
  EXPECT_EQ(receive_script(PageMessage::Samples, "AAD/fw=="),
            R"(window.tallowbyDesktop?.systemAudio?._receive("samples", "AAD/fw=="))");
  EXPECT_EQ(receive_script(PageMessage::Failed, "Could not read the computer audio format"),
            R"(window.tallowbyDesktop?.systemAudio?._receive("failed", "Could not read the computer audio format"))");
  // A reason with a line feed, a double quote and U+2028 reaches the page unchanged.
  EXPECT_EQ(receive_script(PageMessage::Ended, "a\n\"b\"\xE2\x80\xA8"),
            R"(window.tallowbyDesktop?.systemAudio?._receive("ended", "a\n\"b\"\u2028"))");
  // The source list is JSON text carried inside a string literal.
  const AudioSource list[] = {{"com.example.player", "Player \"X\"", true}};
  EXPECT_EQ(receive_script(PageMessage::Sources, sources_json(list)),
            R"(window.tallowbyDesktop?.systemAudio?._receive("sources", "[{\"id\":\"com.example.player\",\"name\":\"Player \\\"X\\\"\",\"playing\":true}]"))");
}

TEST(PageMessage, KindTexts) {
  const std::pair<PageMessage, std::string_view> kinds[] = {
      {PageMessage::Sources, "sources"}, {PageMessage::Started, "started"}, {PageMessage::Failed, "failed"},
      {PageMessage::Samples, "samples"}, {PageMessage::Ended, "ended"},
  };
  for (const auto& [kind, text] : kinds) EXPECT_EQ(message_kind(kind), text);
}

TEST(PageMessage, Delivery) {
  using Action = Delivery::Action;
  struct Case {
    PageMessage kind;
    std::uint64_t result_generation;
    std::uint64_t current_generation;
    bool owner_alive;
    Delivery expected;
  };
  const Case cases[] = {
      // Results of the current capture reach a living owner.
      {PageMessage::Started, 3, 3, true, {Action::Send, false}},
      {PageMessage::Failed, 3, 3, true, {Action::Send, false}},
      {PageMessage::Samples, 3, 3, true, {Action::Send, false}},
      // An end makes later results of the same capture stale.
      {PageMessage::Ended, 3, 3, true, {Action::Send, true}},
      // Nobody listens: the capture stops.
      {PageMessage::Samples, 3, 3, false, {Action::Stop, false}},
      {PageMessage::Started, 3, 3, false, {Action::Stop, false}},
      {PageMessage::Ended, 3, 3, false, {Action::Stop, true}},
      // Stale results are dropped, except that a living owner still hears of an end.
      {PageMessage::Samples, 2, 3, true, {Action::Drop, false}},
      {PageMessage::Started, 2, 3, true, {Action::Drop, false}},
      {PageMessage::Failed, 2, 3, true, {Action::Drop, false}},
      {PageMessage::Samples, 2, 3, false, {Action::Drop, false}},
      {PageMessage::Ended, 2, 3, true, {Action::Send, false}},
      {PageMessage::Ended, 2, 3, false, {Action::Drop, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plan_delivery(c.kind, c.result_generation, c.current_generation, c.owner_alive), c.expected)
        << message_kind(c.kind) << " of generation " << c.result_generation << ", current " << c.current_generation
        << ", owner " << (c.owner_alive ? "alive" : "gone");
  }
}

TEST(CaptureTexts, StatusIsASignedDecimal) {
  EXPECT_EQ(tap_refused_text(-50),
            "macOS did not allow Tallowby to record the computer's audio (Core Audio -50). Allow it in System "
            "Settings > Privacy & Security > Screen & System Audio Recording");
  EXPECT_EQ(device_open_failed_text(1852797029), "Could not open the computer audio (Core Audio 1852797029)");
  EXPECT_EQ(device_read_failed_text(0), "Could not read the computer audio (Core Audio 0)");
  EXPECT_EQ(device_start_failed_text(-2147483647 - 1),
            "Could not start the computer audio (Core Audio -2147483648)");
}

}  // namespace
}  // namespace tallowby::audio
