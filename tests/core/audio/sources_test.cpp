#include "core/audio/sources.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tallowby::audio {
namespace {

constexpr std::string_view self_id = "app.tallowby.desktop";

AudioProcess process(std::uint32_t object, std::string id, std::string name, bool regular, bool playing,
                     bool is_self = false) {
  return {AudioOwner{std::move(id), std::move(name), regular}, object, is_self, playing};
}

AudioProcess ownerless(std::uint32_t object, bool playing, bool is_self = false) {
  return {std::nullopt, object, is_self, playing};
}

TEST(IsSelfProcess, Rule) {
  struct Case {
    std::int32_t pid, responsible, self_pid, self_responsible;
    bool expected;
  };
  const Case cases[] = {
      {700, 700, 700, 700, true},  // this process
      {700, -1, 700, -1, true},    // this process, responsibility unknown
      {701, 650, 700, 650, true},  // a helper with the same responsible process
      {701, 1, 700, 1, true},      // launched by launchd: 1 is a valid responsible id
      {701, 0, 700, 0, false},     // this application's responsible process is unknown
      {701, -1, 700, -1, false},
      {701, 651, 700, 650, false},
      {0, 0, 0, 0, false},         // the kernel or an unreadable id is never this application
      {0, 650, 700, 650, false},
      {-1, 650, -1, 650, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_self_process(c.pid, c.responsible, c.self_pid, c.self_responsible), c.expected)
        << c.pid << " (" << c.responsible << ") against " << c.self_pid << " (" << c.self_responsible << ")";
  }
}

TEST(SourceList, LeavesThisApplicationOut) {
  const AudioProcess processes[] = {
      process(1, std::string(self_id), "Tallowby", true, true, true),
      // A process of this application that the flag misses is still left out by its id.
      process(2, std::string(self_id), "Tallowby", true, true),
      // The owner of a flagged process is excluded under whatever id it has.
      process(3, "app.tallowby.helper", "Tallowby Helper", true, true, true),
      process(4, "app.tallowby.helper", "Tallowby Helper", true, true),
      process(5, "com.example.player", "Player", true, false),
  };
  const std::vector<AudioSource> expected = {{"com.example.player", "Player", false}};
  EXPECT_EQ(source_list(processes, self_id), expected);

  // Without a known identity, the flagged processes' owners are still excluded.
  EXPECT_EQ(source_list(processes, std::nullopt), expected);

  // A flagged process without an owner excludes nothing else.
  const AudioProcess unnamed_self[] = {ownerless(1, true, true), process(2, "com.example.player", "Player", true, true)};
  EXPECT_EQ(source_list(unnamed_self, std::nullopt), (std::vector<AudioSource>{{"com.example.player", "Player", true}}));
}

TEST(SourceList, OneEntryPerApplicationPlayingWhenAnyProcessPlays) {
  const AudioProcess processes[] = {
      process(1, "com.example.browser", "Browser", true, false),
      process(2, "com.example.browser", "Browser Helper", true, true),
      process(3, "com.example.browser", "Browser", true, false),
      ownerless(4, true),
      process(5, "com.example.editor", "Editor", true, false),
      process(6, "com.example.editor", "Editor", true, false),
  };
  const std::vector<AudioSource> expected = {
      {"com.example.browser", "Browser", true},  // the name of its first process
      {"com.example.editor", "Editor", false},
  };
  EXPECT_EQ(source_list(processes, self_id), expected);
}

TEST(SourceList, BackgroundApplicationsOnlyWhilePlaying) {
  const AudioProcess processes[] = {
      process(1, "com.example.agent", "Agent", false, false),
      process(2, "com.example.daemon", "Daemon", false, true),
      process(3, "com.example.late", "Late", false, false),
      process(4, "com.example.late", "Late", false, true),  // merged before the filter
      process(5, "com.example.app", "App", true, false),
  };
  const std::vector<AudioSource> expected = {
      {"com.example.daemon", "Daemon", true},
      {"com.example.late", "Late", true},
      {"com.example.app", "App", false},
  };
  EXPECT_EQ(source_list(processes, self_id), expected);
}

TEST(SourceList, PlayingFirstThenByLowerCasedName) {
  const AudioProcess processes[] = {
      process(1, "id.zoom", "zoom", true, false),
      process(2, "id.bravo", "Bravo", true, false),
      process(3, "id.alpha", "alpha", true, false),
      process(4, "id.ecoute", "\xC3\x89" "coute", true, false),  // "Écoute" sorts as "écoute"
      process(5, "id.eclair", "\xC3\xA9" "clair", true, false),
      process(6, "id.music", "Music", true, true),
      process(7, "id.mail", "mail", true, true),
      process(8, "id.foo-upper", "FOO", true, false),
      process(9, "id.foo-lower", "foo", true, false),  // equal names keep their order
      process(10, "id.empty", "", true, false),
  };
  std::vector<std::string> ids;
  for (const auto& source : source_list(processes, self_id)) ids.push_back(source.id);
  const std::vector<std::string> expected = {"id.mail",      "id.music", "id.empty", "id.alpha",  "id.bravo",
                                             "id.foo-upper", "id.foo-lower", "id.zoom", "id.eclair", "id.ecoute"};
  EXPECT_EQ(ids, expected);
}

// Over many generated process lists: no entry is this application's, ids are unique, every
// entry is regular or playing, and the order is playing first.
TEST(SourceList, PropertiesOverGeneratedLists) {
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % bound;
  };
  const std::string ids[] = {std::string(self_id), "a", "b", "c", "d", "e"};
  for (int round = 0; round < 500; ++round) {
    std::vector<AudioProcess> processes;
    const std::uint32_t count = next(12);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (next(8) == 0) {
        processes.push_back(ownerless(i, next(2) == 1, next(4) == 0));
        continue;
      }
      const std::string& id = ids[next(6)];
      // One application has one regular flag, whatever process reports it.
      const bool regular = id == "a" || id == "b" || id == "c";
      processes.push_back(process(i, id, "Name " + id, regular, next(2) == 1, next(6) == 0));
    }
    const auto list = source_list(processes, self_id);

    std::set<std::string> self_owned = {std::string(self_id)};
    for (const auto& p : processes) {
      if (p.is_self && p.owner) self_owned.insert(p.owner->bundle_id);
    }
    std::set<std::string> seen;
    bool playing_group = true;
    for (const auto& source : list) {
      EXPECT_FALSE(self_owned.contains(source.id)) << "round " << round;
      EXPECT_TRUE(seen.insert(source.id).second) << "round " << round;
      if (source.playing) {
        EXPECT_TRUE(playing_group) << "round " << round;
      } else {
        playing_group = false;
      }
      bool any_playing = false;
      bool regular = false;
      for (const auto& p : processes) {
        if (!p.is_self && p.owner && p.owner->bundle_id == source.id) {
          any_playing = any_playing || p.playing;
          regular = p.owner->regular;
        }
      }
      EXPECT_EQ(source.playing, any_playing) << "round " << round;
      EXPECT_TRUE(regular || any_playing) << "round " << round;
    }
    // Every application that qualifies is listed.
    for (const auto& p : processes) {
      if (p.is_self || !p.owner || self_owned.contains(p.owner->bundle_id)) continue;
      if (p.owner->regular || p.playing) {
        EXPECT_TRUE(seen.contains(p.owner->bundle_id)) << "round " << round;
      }
    }
  }
}

TEST(TapProcesses, EverythingLeavesThisApplicationOut) {
  const AudioProcess processes[] = {
      process(10, "com.example.player", "Player", true, true),
      process(11, std::string(self_id), "Tallowby", true, true, true),
      ownerless(12, false, true),  // a helper of this application without an application of its own
      process(13, std::string(self_id), "Tallowby", true, true),  // not flagged: not ours
  };
  EXPECT_EQ(tap_processes(processes, std::nullopt), (std::vector<std::uint32_t>{11, 12}));
  EXPECT_EQ(tap_processes({}, std::nullopt), std::vector<std::uint32_t>{});
}

TEST(TapProcesses, OneApplicationByExactId) {
  const AudioProcess processes[] = {
      process(20, "com.example.player", "Player", true, false),
      process(21, "com.example.Player", "Player", true, true),
      process(22, "com.example.player.helper", "Player Helper", true, true),
      ownerless(23, true),
      process(24, "com.example.player", "Player", true, true, true),  // the flag is not considered
  };
  EXPECT_EQ(tap_processes(processes, "com.example.player"), (std::vector<std::uint32_t>{20, 24}));
  // An application with no audio process yet gives an empty list.
  EXPECT_EQ(tap_processes(processes, "com.example.absent"), std::vector<std::uint32_t>{});
}

TEST(SourcesJson, Text) {
  EXPECT_EQ(sources_json({}), "[]");
  const AudioSource list[] = {
      {"com.example.player", "Player", true},
      {"com.example.q", "Say \"Q\"\n\xE2\x80\xA8", false},
  };
  const std::string text = sources_json(list);
  EXPECT_EQ(text,
            R"([{"id":"com.example.player","name":"Player","playing":true},)"
            R"({"id":"com.example.q","name":"Say \"Q\"\n\u2028","playing":false}])");
  const auto parsed = nlohmann::ordered_json::parse(text);
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[1]["name"].get<std::string>(), list[1].name);
  std::vector<std::string> keys;
  for (const auto& [key, value] : parsed[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "playing"}));
}

}  // namespace
}  // namespace tallowby::audio
