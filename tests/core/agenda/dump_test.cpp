#include "core/agenda/dump.h"

#include <gtest/gtest.h>

#include "agenda_test_support.h"
#include "core/agenda/reader.h"

namespace tallowby::agenda {
namespace {

using test::at;
using test::fixture;
using test::zone;

TEST(AgendaDump, WritesTheWholeDocumentForAnAgenda) {
  const auto agenda = parse_agenda_response(fixture("agenda_wrapped.json"));
  ASSERT_TRUE(agenda) << agenda.error();
  // 9:11:30 AM in New York: the first event starts in 30 seconds, which counts as a minute.
  const std::string dump =
      agenda_dump(AgendaStatus::Ok, &agenda.value(), at("2025-01-15T14:11:30Z"), zone("America/New_York"), true);
  EXPECT_EQ(dump, fixture("dump_ok.json"));
}

TEST(AgendaDump, SignedOutHasNoAgenda) {
  const std::string dump =
      agenda_dump(AgendaStatus::SignedOut, nullptr, at("2025-01-15T14:00:00Z"), zone("Europe/London"), false);
  const std::string expected = R"json({
  "agenda": null,
  "iconLoad": false,
  "menu": [
    "  Signed out of Tallowby",
    "> Sign in…",
    "> Open Tallowby",
    "> Refresh (updated 2:00 PM)",
    "---",
    "> Open at Login",
    "> Quit Tallowby"
  ],
  "status": "SignedOut",
  "title": "",
  "tooltip": "Tallowby"
}
)json";
  EXPECT_EQ(dump, expected);
}

TEST(AgendaDump, StatusIsWrittenByName) {
  const std::pair<AgendaStatus, const char*> cases[] = {{AgendaStatus::Loading, R"("status": "Loading")"},
                                                         {AgendaStatus::Ok, R"("status": "Ok")"},
                                                         {AgendaStatus::SignedOut, R"("status": "SignedOut")"},
                                                         {AgendaStatus::Error, R"("status": "Error")"}};
  for (const auto& [status, member] : cases) {
    const std::string dump = agenda_dump(status, nullptr, at("2025-01-15T14:00:00Z"), zone("UTC"), true);
    EXPECT_NE(dump.find(member), std::string::npos) << dump;
  }
}

TEST(AgendaDump, MenuLinesMarkActionsInformationAndSeparators) {
  const menu::MenuRows rows = {
      menu::Item{"Heading", std::nullopt},
      menu::Item{"Open", menu::MenuAction::open("/x")},
      menu::Check{"Toggle", menu::MenuAction{menu::MenuAction::Kind::ToggleLogin, {}}, false},
      menu::Separator{},
  };
  EXPECT_EQ(dump_menu_lines(rows), (std::vector<std::string>{"  Heading", "> Open", "> Toggle", "---"}));
}

}  // namespace
}  // namespace tallowby::agenda
