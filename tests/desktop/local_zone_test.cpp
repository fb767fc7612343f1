#include "desktop/platform/local_zone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace tallowby::desktop::platform {
namespace {

// A scratch /etc: the link and the file the zone is read from.
class LocalZone : public ::testing::Test {
 protected:
  LocalZone() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tallowby-zone-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
    root_ = pattern;
    settings_.localtime = root_ / "localtime";
    settings_.timezone_file = root_ / "timezone";
  }
  ~LocalZone() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  void link_to(const std::string& target) {
    std::filesystem::remove(settings_.localtime);
    std::filesystem::create_symlink(target, settings_.localtime);
  }
  void write_timezone_file(const std::string& text) { std::ofstream(settings_.timezone_file) << text; }
  std::string read(const ZoneLookup& lookup = find_in_system_database) {
    return std::string(read_local_zone(settings_, lookup).name());
  }

  std::filesystem::path root_;
  ZoneSettings settings_;
};

TEST_F(LocalZone, TzNamesTheZoneAndAnythingElseIsUtc) {
  link_to("/usr/share/zoneinfo/Europe/Paris");
  struct Case {
    const char* tz;
    const char* zone;
  };
  const Case cases[] = {
      {"Asia/Kolkata", "Asia/Kolkata"},
      {":America/Santiago", "America/Santiago"},
      {"/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
      {"/usr/share/zoneinfo/posix/Europe/Berlin", "Europe/Berlin"},
      {"", "UTC"},
      {"Nowhere/Atlantis", "UTC"},
      {"garbage", "UTC"},
      {":CET-1CEST", "UTC"},
      // A name of the database before a rule, as the C library looks for the file first.
      {"EST5EDT", "EST5EDT"},
      {"CET-1CEST", "CET-1CEST"},
  };
  for (const auto& c : cases) {
    settings_.tz = c.tz;
    EXPECT_EQ(read(), c.zone) << c.tz;
  }
}

TEST_F(LocalZone, TzRulesGiveTheirOffsetsInWinterAndSummer) {
  using std::chrono::hours;
  using std::chrono::minutes;
  const agenda::Instant january = date::sys_days{date::year{2026} / 1 / 15} + hours{12};
  const agenda::Instant july = date::sys_days{date::year{2026} / 7 / 15} + hours{12};
  const struct {
    const char* tz;
    std::chrono::seconds winter, summer;
  } cases[] = {
      {"JST-9", hours{9}, hours{9}},
      {"EST+5", hours{-5}, hours{-5}},
      {"CET-1CEST,M3.5.0,M10.5.0/3", hours{1}, hours{2}},
      {"CET-1CEST", hours{1}, hours{2}},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", hours{11}, hours{10}},
      {"<+0330>-3:30", hours{3} + minutes{30}, hours{3} + minutes{30}},
      {"Nowhere/Atlantis", hours{0}, hours{0}},
  };
  for (const auto& c : cases) {
    settings_.tz = c.tz;
    const auto zone = read_local_zone(settings_, find_in_system_database);
    EXPECT_EQ(zone.offset_at(january), c.winter) << c.tz;
    EXPECT_EQ(zone.offset_at(july), c.summer) << c.tz;
  }
  // The hour the clocks skip in spring has no instant; the one repeated in autumn has two.
  settings_.tz = "CET-1CEST,M3.5.0,M10.5.0/3";
  const auto zone = read_local_zone(settings_, find_in_system_database);
  EXPECT_EQ(zone.info(date::local_days{date::year{2026} / 3 / 29} + hours{2} + minutes{30}).result,
            date::local_info::nonexistent);
  EXPECT_EQ(zone.info(date::local_days{date::year{2026} / 10 / 25} + hours{2} + minutes{30}).result,
            date::local_info::ambiguous);
}

TEST_F(LocalZone, WithoutTzTheSystemsSettingIsReadAgainEachTime) {
  EXPECT_EQ(read(), "UTC") << "no link and no file";
  write_timezone_file("America/Santiago\n");
  EXPECT_EQ(read(), "America/Santiago");
  link_to("../usr/share/zoneinfo/Asia/Kolkata");
  EXPECT_EQ(read(), "Asia/Kolkata") << "the link before the file";
  link_to("/usr/share/zoneinfo/posix/Europe/Paris");
  EXPECT_EQ(read(), "Europe/Paris") << "the user moved";
  link_to(root_.string() + "/nowhere");
  EXPECT_EQ(read(), "America/Santiago") << "a link that names no zone";
}

// A tz database without a zone called "UTC" (nor any other that is asked for): UTC is still
// there, without the database.
TEST_F(LocalZone, ADatabaseWithoutUtcStillGivesUtc) {
  const ZoneLookup only_kolkata = [](std::string_view name) -> const date::time_zone* {
    return name == "Asia/Kolkata" ? date::locate_zone(name) : nullptr;
  };
  struct Case {
    const char* name;
    std::optional<std::string> tz;
    std::optional<std::string> link;
  };
  const Case cases[] = {
      {"empty TZ", "", std::nullopt},
      {"unknown TZ", "Europe/Paris", std::nullopt},
      {"TZ UTC", "UTC", std::nullopt},
      {"nothing set", std::nullopt, std::nullopt},
      {"a link to UTC", std::nullopt, "/usr/share/zoneinfo/UTC"},
  };
  for (const auto& c : cases) {
    settings_.tz = c.tz;
    std::filesystem::remove(settings_.localtime);
    if (c.link) link_to(*c.link);
    const auto zone = read_local_zone(settings_, only_kolkata);
    EXPECT_EQ(zone, agenda::TimeZone::utc()) << c.name;
    EXPECT_EQ(zone.offset_at(agenda::Instant{std::chrono::hours(24 * 365 * 55)}), std::chrono::seconds(0)) << c.name;
  }
  settings_.tz = "Asia/Kolkata";
  EXPECT_EQ(read(only_kolkata), "Asia/Kolkata");
}

TEST(SystemTimeZone, TakesTzFromTheEnvironment) {
  EXPECT_EQ(SystemTimeZone(config::Environment{{"TZ", "Asia/Kolkata"}}).current().name(), "Asia/Kolkata");
  EXPECT_EQ(SystemTimeZone(config::Environment{{"TZ", ""}}).current().name(), "UTC");
}

}  // namespace
}  // namespace tallowby::desktop::platform
