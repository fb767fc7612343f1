#include "core/agenda/answer.h"

#include <gtest/gtest.h>

#include "agenda_test_support.h"
#include "core/agenda/reader.h"

namespace tallowby::agenda {
namespace {

TEST(AgendaAnswer, StatusDecidesTheOutcome) {
  const std::string good = test::fixture("agenda_plain.json");
  const auto read = read_agenda_answer(200, good);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->status, AgendaStatus::Ok);
  EXPECT_TRUE(read->agenda.has_value());
  EXPECT_TRUE(read_agenda_answer(204, good).ok());

  for (long refused : {401L, 403L}) {
    const auto answer = read_agenda_answer(refused, good);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, (FetchedAgenda{AgendaStatus::SignedOut, std::nullopt}));
  }

  const std::vector<std::pair<long, std::string>> failures = {
      {500, "agenda request failed: HTTP 500 Internal Server Error"},
      {404, "agenda request failed: HTTP 404 Not Found"},
      {302, "agenda request failed: HTTP 302 Found"},
      {429, "agenda request failed: HTTP 429 Too Many Requests"},
      {199, "agenda request failed: HTTP 199"},
      {599, "agenda request failed: HTTP 599"},
  };
  for (const auto& [status, message] : failures) {
    const auto answer = read_agenda_answer(status, good);
    ASSERT_FALSE(answer.ok()) << status;
    EXPECT_EQ(answer.error(), message);
  }
}

TEST(AgendaAnswer, AnUnreadableBodyIsAFailureWithTheReadersMessage) {
  const auto garbage = read_agenda_answer(200, "<html>maintenance</html>");
  ASSERT_FALSE(garbage.ok());
  EXPECT_FALSE(garbage.error().empty());
  EXPECT_EQ(garbage.error(), parse_agenda_response("<html>maintenance</html>").error());
}

}  // namespace
}  // namespace tallowby::agenda
