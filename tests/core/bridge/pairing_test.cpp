#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/bridge/pairing.h"
#include "core/url/url.h"

namespace tallowby::bridge {
namespace {

using nlohmann::json;

TEST(Pairing, UrlReplacesEverythingAfterTheOrigin) {
  struct Case {
    const char* origin;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"https://tallowby.com", "https://tallowby.com/trpc/user.agent.devices.startPairing"},
      {"https://tallowby.com/", "https://tallowby.com/trpc/user.agent.devices.startPairing"},
      {"https://preview.tallowby.dev/app/home?tab=2#top",
       "https://preview.tallowby.dev/trpc/user.agent.devices.startPairing"},
      {"http://127.0.0.1:8443/base/", "http://127.0.0.1:8443/trpc/user.agent.devices.startPairing"},
      {"data:text/plain,tallowby", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    const auto origin = url::parse(c.origin);
    ASSERT_TRUE(origin);
    const auto pairing = pairing_url(*origin);
    EXPECT_EQ(pairing ? std::optional(pairing->href()) : std::nullopt, c.expected);
  }
}

TEST(Pairing, SetupServerArgumentHasNoTrailingSlash) {
  struct Case {
    const char* origin;
    const char* server;
  };
  const Case cases[] = {
      {"https://tallowby.com", "https://tallowby.com"},
      {"https://tallowby.com/", "https://tallowby.com"},
      {"http://localhost:8080/app//", "http://localhost:8080/app"},
      {"https://preview.tallowby.dev/app", "https://preview.tallowby.dev/app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    const auto origin = url::parse(c.origin);
    ASSERT_TRUE(origin);
    EXPECT_EQ(setup_server_argument(*origin), c.server);
  }
}

TEST(Pairing, RequestBodyKeysInByteOrder) {
  struct Case {
    const char* access;
    const char* version;
    const char* body;
  };
  const Case cases[] = {
      {"off", "7", R"({"json":{"acceptedWaiverVersion":null,"access":"off"}})"},
      {"terminal", "7", R"({"json":{"acceptedWaiverVersion":"7","access":"terminal"}})"},
      {"full", "2025-02 \"b\"", R"({"json":{"acceptedWaiverVersion":"2025-02 \"b\"","access":"full"}})"},
      {"Off", "7", R"({"json":{"acceptedWaiverVersion":"7","access":"Off"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.access);
    EXPECT_EQ(pairing_request_body(c.access, c.version).dump(), c.body);
  }
}

TEST(Pairing, ResponseOutcomes) {
  struct Case {
    const char* response;
    std::optional<std::string> code;
    std::string error;  // when there is no code
  };
  const Case cases[] = {
      {R"({"result": {"data": {"json": {"code": "C3"}}}})", "C3", ""},
      {R"({"result": {"data": {"code": "D4"}}})", "D4", ""},
      {R"({"error": {"json": {"message": "Too many computers"}}})", std::nullopt, "Too many computers"},
      {R"({"error": {"message": "Not allowed"}, "result": {"data": {"code": "X"}}})", std::nullopt, "Not allowed"},
      {R"({"error": {"json": {"message": ""}}, "result": {"data": {"code": "X"}}})", std::nullopt, ""},
      {R"({"error": {"json": {}, "message": "Fallback"}})", std::nullopt, "Fallback"},
      {R"({"error": {"json": {"message": "First"}, "message": "Second"}})", std::nullopt, "First"},
      // A message that is not a string ends the error path without trying the other one.
      {R"({"error": {"json": {"message": 5}, "message": "x"}, "result": {"data": {"code": "A1"}}})", "A1", ""},
      {R"({"error": {"json": {"message": null}, "message": "x"}})", std::nullopt, "Unexpected pairing response"},
      {R"({"error": {"message": {"text": "x"}}, "result": {"data": {"code": "A2"}}})", "A2", ""},
      {R"({"error": "boom"})", std::nullopt, "Unexpected pairing response"},
      {R"({"result": {}})", std::nullopt, "Unexpected pairing response"},
      {R"({})", std::nullopt, "Unexpected pairing response"},
      {R"([])", std::nullopt, "Unexpected pairing response"},
      {R"("C3")", std::nullopt, "Unexpected pairing response"},
      // With a "json" member, "code" is looked up only inside it.
      {R"({"result": {"data": {"json": {}, "code": "B2"}}})", std::nullopt, "Tallowby did not return a pairing code"},
      {R"({"result": {"data": {"json": "C5", "code": "B2"}}})", std::nullopt, "Tallowby did not return a pairing code"},
      {R"({"result": {"data": {"json": null, "code": "B2"}}})", std::nullopt, "Tallowby did not return a pairing code"},
      {R"({"result": {"data": {"code": ""}}})", std::nullopt, "Tallowby did not return a pairing code"},
      {R"({"result": {"data": {"code": 42}}})", std::nullopt, "Tallowby did not return a pairing code"},
      {R"({"result": {"data": null}})", std::nullopt, "Tallowby did not return a pairing code"},
      {R"({"result": {"data": "C3"}})", std::nullopt, "Tallowby did not return a pairing code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response);
    const auto outcome = parse_pairing_response(json::parse(c.response));
    if (c.code) {
      ASSERT_TRUE(outcome) << outcome.error();
      EXPECT_EQ(*outcome, *c.code);
    } else {
      ASSERT_FALSE(outcome) << *outcome;
      EXPECT_EQ(outcome.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace tallowby::bridge
