#include "core/updates/updates.h"

#include <gtest/gtest.h>

namespace tallowby::updates {
namespace {

UpdateState downloading(std::string version, std::uint8_t percent = 0) {
  return {std::move(version), std::nullopt, UpdatePhase::Downloading, percent};
}

TEST(Apply, ProgressIsTruncatedToStepsOfFiveOnlyWhileDownloading) {
  struct Case {
    std::uint64_t downloaded;
    std::optional<std::uint64_t> total;
    std::uint8_t percent;
  };
  const Case cases[] = {
      {50, 200, 25},  {49, 200, 20},  {250, 200, 100}, {0, 200, 0},  {199, 200, 95},
      {200, 200, 100}, {10, 0, 0},    {10, std::nullopt, 0},
      // Sizes where downloaded * 100 would not fit in 64 bits.
      {UINT64_MAX / 2, UINT64_MAX, 45}, {UINT64_MAX, UINT64_MAX, 100},
  };
  for (const auto& c : cases) {
    const auto next = downloading("1.4.0", 60).apply(Progress{c.downloaded, c.total});
    EXPECT_EQ(next.percent, c.percent) << c.downloaded << " of " << (c.total ? *c.total : 0);
    EXPECT_EQ(next.phase, UpdatePhase::Downloading);
    EXPECT_EQ(next.version, "1.4.0");
  }
  const UpdateState checking{std::nullopt, std::nullopt, UpdatePhase::Checking, 0};
  EXPECT_EQ(checking.apply(Progress{50, 200}), checking);
}

TEST(Apply, TransitionsKeepAndClearTheDocumentedFields) {
  const UpdateState failed{"1.2.0", "network down", UpdatePhase::Failed, 0};
  const UpdateState failed_midway{"1.2.0", "disk full", UpdatePhase::Failed, 35};
  EXPECT_EQ(failed_midway.apply(CheckStarted{}), (UpdateState{"1.2.0", std::nullopt, UpdatePhase::Checking, 35}));
  EXPECT_EQ(failed.apply(DownloadStarted{"1.3.0"}), downloading("1.3.0"));
  EXPECT_EQ(downloading("1.3.0", 40).apply(NoUpdate{}), (UpdateState{std::nullopt, std::nullopt, UpdatePhase::UpToDate, 0}));
  EXPECT_EQ(downloading("1.3.0", 40).apply(Installed{}), (UpdateState{"1.3.0", std::nullopt, UpdatePhase::Ready, 100}));
  // A version installed by another run is ready without a download of this one's.
  EXPECT_EQ(UpdateState{}.apply(CheckStarted{}).apply(Installed{"2.0.0"}),
            (UpdateState{"2.0.0", std::nullopt, UpdatePhase::Ready, 100}));
  EXPECT_EQ(downloading("1.3.0", 40).apply(CheckFailed{"bad signature"}),
            (UpdateState{"1.3.0", "bad signature", UpdatePhase::Failed, 0}));
}

TEST(Apply, ReadyIsFinal) {
  const UpdateState ready{"2.0.0", std::nullopt, UpdatePhase::Ready, 100};
  const UpdateEvent events[] = {CheckStarted{}, DownloadStarted{"3.0.0"}, NoUpdate{}, Progress{1, 2},
                                Installed{},    CheckFailed{"boom"}};
  for (const auto& event : events) EXPECT_EQ(ready.apply(event), ready) << event.index();
}

TEST(UpdateRow, FollowsThePhase) {
  using menu::Item;
  using menu::MenuAction;
  const MenuAction check{MenuAction::Kind::CheckUpdates, {}};
  struct Case {
    UpdateState state;
    Item row;
  };
  const Case cases[] = {
      {{}, {"Check for Updates…", check}},
      {{std::nullopt, "x", UpdatePhase::Failed, 0}, {"Check for Updates…", check}},
      {{std::nullopt, std::nullopt, UpdatePhase::UpToDate, 0}, {"Check for Updates…", check}},
      {{std::nullopt, std::nullopt, UpdatePhase::Checking, 0}, {"Checking for Updates…", std::nullopt}},
      {downloading("1.4.0", 35), {"Downloading Tallowby 1.4.0… 35%", std::nullopt}},
      {{std::nullopt, std::nullopt, UpdatePhase::Downloading, 5}, {"Downloading Tallowby … 5%", std::nullopt}},
      {{"1.4.0", std::nullopt, UpdatePhase::Ready, 100},
       {"Restart to Update to Tallowby 1.4.0", MenuAction{MenuAction::Kind::RestartUpdate, {}}}},
  };
  for (const auto& c : cases) {
    const auto rows = update_menu_rows(c.state);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::get<Item>(rows[0]), c.row) << c.row.label;
  }
}

TEST(Texts, NotificationAndOutcomes) {
  const auto note = ready_notification("1.4.0");
  EXPECT_EQ(note.title, "Tallowby 1.4.0 is ready");
  EXPECT_EQ(note.body,
            "Restart Tallowby to update now, from the Tallowby menu or the menu bar. Otherwise it runs the next "
            "time you open it.");

  auto outcome = describe_update_outcome({std::nullopt, std::nullopt, UpdatePhase::Failed, 0}, "0.3.5");
  EXPECT_EQ(outcome.title, "Could not check for updates");
  EXPECT_EQ(outcome.body, "Unknown error\n\nTallowby 0.3.5 keeps working; the shell tries again later.");
  EXPECT_FALSE(outcome.offer_restart);

  outcome = describe_update_outcome({std::nullopt, "HTTP 503", UpdatePhase::Failed, 0}, "0.3.5");
  EXPECT_EQ(outcome.body, "HTTP 503\n\nTallowby 0.3.5 keeps working; the shell tries again later.");

  outcome = describe_update_outcome({"1.4.0", std::nullopt, UpdatePhase::Ready, 100}, "0.3.5");
  EXPECT_EQ(outcome.title, "Tallowby 1.4.0 is ready");
  EXPECT_EQ(outcome.body, "Restart now to update, or it runs the next time you open Tallowby.");
  EXPECT_TRUE(outcome.offer_restart);

  outcome = describe_update_outcome(downloading("1.4.0", 10), "0.3.5");
  EXPECT_EQ(outcome.title, "Downloading Tallowby 1.4.0");
  EXPECT_EQ(outcome.body, "The Tallowby menu shows the progress, and offers a restart once it is ready.");
  EXPECT_FALSE(outcome.offer_restart);

  for (auto phase : {UpdatePhase::Idle, UpdatePhase::Checking, UpdatePhase::UpToDate}) {
    outcome = describe_update_outcome({std::nullopt, std::nullopt, phase, 0}, "0.3.5");
    EXPECT_EQ(outcome.title, "Tallowby is up to date");
    EXPECT_EQ(outcome.body, "Tallowby 0.3.5 is the newest version.");
    EXPECT_FALSE(outcome.offer_restart);
  }
}

}  // namespace
}  // namespace tallowby::updates
