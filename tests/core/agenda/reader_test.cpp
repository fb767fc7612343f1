#include "core/agenda/reader.h"

#include <gtest/gtest.h>

#include "agenda_test_support.h"
#include "core/agenda/writer.h"

namespace tallowby::agenda {
namespace {

using test::at;
using test::fixture;

std::string fault_of(std::string_view body) {
  const auto read = parse_agenda_response(body);
  return read ? std::string("(read)") : read.error();
}

// An answer whose agenda object is `agenda_members` (the text between its braces).
std::string answer(std::string_view agenda_members) {
  return R"({"result":{"data":{"json":{)" + std::string(agenda_members) + "}}}}";
}

constexpr std::string_view empty_lists = R"("artists":[],"liveNow":[],"todaysReplays":[])";

std::string with_upcoming(std::string_view events) {
  return answer(std::string(empty_lists) + R"(,"upcoming":[)" + std::string(events) + "]");
}

constexpr std::string_view good_event =
    R"({"artistId":"a1","artistName":"A","eventId":"e1","title":"T","startsAt":"2025-01-15T17:00:00Z",)"
    R"("endsAt":"2025-01-15T18:00:00Z","adminUrl":"/e/1")";

std::string event_with(std::string_view extra_members) {
  return std::string(good_event) + std::string(extra_members) + "}";
}

TEST(ParseAgendaResponse, ReadsARealisticAnswerCompletely) {
  const auto read = parse_agenda_response(fixture("agenda_wrapped.json"));
  ASSERT_TRUE(read) << read.error();
  const DesktopAgenda& agenda = *read;

  EXPECT_EQ(agenda.artists, (std::vector<AgendaArtist>{{"art_7f3k", "The Lanterns"}, {"art_9q2m", "Mira Solé"}}));
  EXPECT_TRUE(agenda.liveNow.empty());
  const std::vector<AgendaEvent> upcoming = {
      {"art_7f3k", "The Lanterns", "evt_101", "Rehearsal with the band", at("2025-01-15T14:12:00Z"),
       at("2025-01-15T15:00:00Z"), "/artist/art_7f3k/live/events/evt_101",
       "https://tallowby.com/live/evt_101/join?role=host"},
      {"art_9q2m", "Mira Solé", "evt_102", "Listening party", at("2025-01-17T01:00:00Z"), at("2025-01-17T03:00:00Z"),
       "/artist/art_9q2m/live/events/evt_102", std::nullopt},
      {"art_7f3k", "The Lanterns", "evt_103", "Q&A with fans", at("2025-01-18T17:30:00.25Z"),
       at("2025-01-18T18:30:00.25Z"), "/artist/art_7f3k/live/events/evt_103", std::nullopt},
  };
  EXPECT_EQ(agenda.upcoming, upcoming);
  const std::vector<AgendaReplay> replays = {
      {"The Lanterns", "Morning warm-up", "ready", 2712.4, "/replay/rep_1", "/artist/art_7f3k/live/replays/rep_1"},
      {"Mira Solé", "Piano hour", "processing", std::nullopt, std::nullopt, "/artist/art_9q2m/live/replays/rep_2"},
      {"Mira Solé", "Soundcheck", "failed", std::nullopt, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(agenda.todaysReplays, replays);

  // The same agenda without the `json` wrapper, written with other offsets, escapes and nulls.
  const auto plain = parse_agenda_response(fixture("agenda_plain.json"));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(*plain, agenda);
}

TEST(ParseAgendaResponse, EmptyListsReadWithAndWithoutTheJsonWrapper) {
  const std::string lists = R"({"artists":[],"liveNow":[],"upcoming":[],"todaysReplays":[]})";
  for (const std::string& body : {R"({"result":{"data":{"json":)" + lists + "}}}", R"({"result":{"data":)" + lists + "}}"}) {
    const auto read = parse_agenda_response(body);
    ASSERT_TRUE(read) << body << ": " << read.error();
    EXPECT_EQ(*read, DesktopAgenda{});
  }
}

TEST(ParseAgendaResponse, AnswersWithoutDataOrUpcomingArrayHaveTheWrongShape) {
  const std::string others = R"("artists":[],"liveNow":[],"todaysReplays":[])";
  const std::string cases[] = {
      answer(others + R"(,"upcoming":null)"),
      answer(others + R"(,"upcoming":"soon")"),
      answer(others + R"(,"upcoming":{})"),
      answer(others),
      R"({"result":{"data":null}})",
      R"({"result":{"data":[]}})",
      R"({"result":{"data":{"json":null,"upcoming":[]}}})",  // the wrapper is taken even when it is null
      R"({"result":{}})",
      R"({"result":"data"})",
      R"({"error":{"json":{"message":"UNAUTHORIZED"}}})",
      R"([{"result":{"data":{"upcoming":[]}}}])",
      "null",
  };
  for (const auto& body : cases) EXPECT_EQ(fault_of(body), shape_error) << body;
}

TEST(ParseAgendaResponse, JoinUrlMayBeMissingOrNull) {
  for (const std::string& event : {event_with(""), event_with(R"(,"joinUrl":null)")}) {
    const auto read = parse_agenda_response(with_upcoming(event));
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->upcoming.size(), 1u);
    EXPECT_FALSE(read->upcoming[0].joinUrl);
  }
}

TEST(ParseAgendaResponse, OneUnreadableRecordFailsTheWholeAnswerNamingTheField) {
  struct Case {
    std::string body;
    std::string fault;
  };
  const std::string ok_replay = R"({"artistName":"A","title":"R","status":"ready"})";
  const Case cases[] = {
      {fixture("agenda_missing_admin_url.json"), "missing field `adminUrl` in upcoming[2]"},
      {fixture("agenda_duplicate_title.json"), "duplicate field `title` in upcoming[0]"},
      {with_upcoming(event_with(R"(,"joinUrl":"/a","joinUrl":"/b")")), "duplicate field `joinUrl` in upcoming[0]"},
      {with_upcoming(event_with(R"(,"joinUrl":7)")),
       "invalid type of field `joinUrl` in upcoming[0]: expected a string or null, found a number"},
      {with_upcoming(R"({"artistId":"a1","artistName":"A","eventId":"e1","title":null,"startsAt":"2025-01-15T17:00:00Z","endsAt":"2025-01-15T18:00:00Z","adminUrl":"/e"})"),
       "invalid type of field `title` in upcoming[0]: expected a string, found null"},
      {with_upcoming(std::string(good_event) + "}," + R"({"artistId":"a1","artistName":"A","eventId":"e2","title":"T","startsAt":"2025-01-15 17:00:00Z","endsAt":"2025-01-15T18:00:00Z","adminUrl":"/e"})"),
       "invalid date-time in field `startsAt` in upcoming[1]: expected RFC 3339 with an offset or Z, in the years "
       "1678 to 2261"},
      {with_upcoming(R"({"artistId":"a1","artistName":"A","eventId":"e1","title":"T","startsAt":"2025-01-15T17:00:00Z","endsAt":1736964000,"adminUrl":"/e"})"),
       "invalid type of field `endsAt` in upcoming[0]: expected a string, found a number"},
      {with_upcoming(R"("e1")"), "invalid type of upcoming[0]: expected an object, found a string"},
      {answer(R"("artists":[{"id":"x"}],"liveNow":[],"upcoming":[],"todaysReplays":[])"),
       "missing field `name` in artists[0]"},
      {answer(R"("artists":[],"liveNow":[{"artistName":"A","eventId":"e","eventName":"N"}],"upcoming":[],"todaysReplays":[])"),
       "missing field `adminUrl` in liveNow[0]"},
      {answer(R"("artists":[],"liveNow":[],"upcoming":[],"todaysReplays":[)" + ok_replay + R"(,{"artistName":"A","title":"R","status":"ready","durationSeconds":"90"}])"),
       "invalid type of field `durationSeconds` in todaysReplays[1]: expected a number or null, found a string"},
      // No real recording lasts for ever, or longer than a year.
      {answer(R"("artists":[],"liveNow":[],"upcoming":[],"todaysReplays":[{"artistName":"A","title":"R","status":"ready","durationSeconds":1.7e308}])"),
       "invalid value of field `durationSeconds` in todaysReplays[0]: expected a number of seconds of at most a year"},
      {answer(R"("artists":[],"liveNow":[],"upcoming":[],"todaysReplays":[{"artistName":"A","title":"R","status":"ready","durationSeconds":-1e300}])"),
       "invalid value of field `durationSeconds` in todaysReplays[0]: expected a number of seconds of at most a year"},
      {answer(R"("artists":[],"liveNow":[],"upcoming":[],"todaysReplays":[{"artistName":"A","title":"R","status":"ready","durationSeconds":31700000}])"),
       "invalid value of field `durationSeconds` in todaysReplays[0]: expected a number of seconds of at most a year"},
      // The last readable minute, in a zone whose UTC time is already past the readable years.
      {with_upcoming(R"({"artistId":"a1","artistName":"A","eventId":"e1","title":"T","startsAt":"2261-12-31T23:30:00-01:00","endsAt":"2025-01-15T18:00:00Z","adminUrl":"/e"})"),
       "invalid date-time in field `startsAt` in upcoming[0]: expected RFC 3339 with an offset or Z, in the years "
       "1678 to 2261"},
      {answer(R"("artists":[],"liveNow":[],"upcoming":[],"todaysReplays":[{"artistName":"A","title":"R","status":true}])"),
       "invalid type of field `status` in todaysReplays[0]: expected a string, found a boolean"},
      {answer(R"("liveNow":[],"upcoming":[],"todaysReplays":[])"), "missing field `artists` in the agenda"},
      {answer(R"("artists":[],"liveNow":{},"upcoming":[],"todaysReplays":[])"),
       "invalid type of field `liveNow` in the agenda: expected an array, found an object"},
      {answer(R"("artists":[],"liveNow":[],"upcoming":[],"todaysReplays":[],"artists":[])"),
       "duplicate field `artists` in the agenda"},
      {answer(R"("artists":[],"liveNow":[],"upcoming":[],"todaysReplays":[],"upcoming":[])"),
       "duplicate field `upcoming` in the agenda"},
      // A repeated key on the way to the agenda is as ambiguous as one inside a record.
      {R"({"result":{"data":{"upcoming":[]}},"result":{"data":{"upcoming":[]}}})", "duplicate field `result` in the response"},
      {R"({"result":{"data":{"upcoming":[]},"data":{"upcoming":[]}}})", "duplicate field `data` in result"},
      {R"({"result":{"data":{"json":{"upcoming":[]},"json":{"upcoming":[]}}}})", "duplicate field `json` in result.data"},
  };
  for (const auto& c : cases) EXPECT_EQ(fault_of(c.body), std::string(record_error_prefix) + c.fault) << c.body;
}

TEST(ParseAgendaResponse, RepeatedKeysThatNoRecordNamesAreIgnored) {
  const auto read = parse_agenda_response(
      R"({"result":{"data":{"json":{"artists":[{"id":"a","name":"A","avatar":1,"avatar":2}],"liveNow":[],)"
      R"("upcoming":[],"todaysReplays":[],"extra":{"x":1,"x":2}},"meta":1,"meta":2}},"id":1,"id":2})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->artists, (std::vector<AgendaArtist>{{"a", "A"}}));
}

TEST(ParseAgendaResponse, AKeyRepeatedInAnotherObjectIsNotADuplicate) {
  // The same key at the same place in two sibling records, and "json" both as wrapper and inside it.
  const auto read = parse_agenda_response(
      R"({"result":{"data":{"json":{"json":1,"artists":[{"id":"a","name":"A"},{"id":"b","name":"B"}],)"
      R"("liveNow":[],"upcoming":[],"todaysReplays":[]}}}})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->artists.size(), 2u);
}

TEST(ParseAgendaResponse, WholeNumbersReadAsDurations) {
  const auto read = parse_agenda_response(answer(
      R"("artists":[],"liveNow":[],"upcoming":[],"todaysReplays":[{"artistName":"A","title":"R","status":"ready","durationSeconds":90},)"
      R"({"artistName":"A","title":"R","status":"ready","durationSeconds":-0.5e1}])"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->todaysReplays[0].durationSeconds, 90.0);
  EXPECT_EQ(read->todaysReplays[1].durationSeconds, -5.0);
}

TEST(ParseAgendaResponse, TextThatIsNotJsonIsReportedAsSuch) {
  const std::string cases[] = {
      "",
      "<html><body>Bad gateway</body></html>",
      R"({"result":{"data":{"upcoming":[]}})",        // one brace short
      R"({"result":{"data":{"upcoming":[]}}} trailing)",
      "{\"result\":{\"data\":{\"upcoming\":[\"\xC3\x28\"]}}}",  // invalid UTF-8
      R"({"result":{"data":{"upcoming":[1e400]}}})",  // beyond a double
  };
  for (const auto& body : cases) {
    const std::string fault = fault_of(body);
    EXPECT_TRUE(fault.starts_with(not_json_error_prefix)) << body << ": " << fault;
    EXPECT_EQ(fault.find("[json.exception"), std::string::npos) << fault;
    EXPECT_GT(fault.size(), not_json_error_prefix.size()) << body;
  }
  EXPECT_EQ(fault_of("nope"),
            std::string(not_json_error_prefix) +
                "parse error at line 1, column 2: syntax error while parsing value - invalid literal; last read: 'no'");
}

TEST(ParseAgendaResponse, DeeplyNestedIgnoredValuesDoNotExhaustTheStack) {
  const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
  const auto read = parse_agenda_response(answer(std::string(empty_lists) + R"(,"upcoming":[],"ignored":)" + deep));
  ASSERT_TRUE(read) << read.error();
}

TEST(WriteAgenda, WritesNullsAndUtcInstantsAndReadsBackTheSameAgenda) {
  const auto read = parse_agenda_response(fixture("agenda_wrapped.json"));
  ASSERT_TRUE(read) << read.error();
  const nlohmann::json written = to_json(*read);

  const auto& event = written["upcoming"][2];
  EXPECT_EQ(event["startsAt"], "2025-01-18T17:30:00.250Z");
  EXPECT_EQ(event["joinUrl"], nullptr);
  EXPECT_EQ(written["upcoming"][0]["startsAt"], "2025-01-15T14:12:00Z");
  EXPECT_EQ(written["todaysReplays"][1]["durationSeconds"], nullptr);
  EXPECT_EQ(written["todaysReplays"][1]["watchUrl"], nullptr);
  EXPECT_EQ(written["todaysReplays"][0]["durationSeconds"], 2712.4);
  EXPECT_EQ(written["artists"][1].dump(), R"({"id":"art_9q2m","name":"Mira Solé"})");
  EXPECT_EQ(written["liveNow"], nlohmann::json::array());

  const auto again = parse_agenda_response(R"({"result":{"data":)" + written.dump() + "}}");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *read);

  const auto live = parse_agenda_response(fixture("agenda_live.json"));
  ASSERT_TRUE(live) << live.error();
  EXPECT_EQ(to_json(*live)["liveNow"][0].dump(),
            R"({"adminUrl":"/artist/art_7f3k/live/events/evt_100","artistName":"The Lanterns","eventId":"evt_100",)"
            R"("eventName":"Sunday session: acoustic requests from the whole community"})");
}

}  // namespace
}  // namespace tallowby::agenda
