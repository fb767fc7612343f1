/*
 * Covers the tab registry and the remembered location: how tabs are numbered, created, focused and
 * found again, and what is written to disk for the next start. The first tests use the plain state
 * types; the others run a whole shell over the fake platform, acting through the tabs functions
 * and reported events, then comparing the shell's records with the windows and log the platform
 * kept. Window creation and presentation are separate steps, so tests that look for "present"
 * after opening a tab first let the runtime go idle. The location tests also move the runtime's
 * clock, because saving is delayed.
 */
#include <sys/stat.h>

#include <fstream>

#include "desktop/state/tabs.h"
#include "desktop/tabs/create.h"
#include "desktop/tabs/last_location.h"
#include "desktop/tabs/site.h"
#include "shell_fixture.h"

namespace tallowby::desktop::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Contains;
using ::testing::Not;
using ::testing::StartsWith;

// Features as a page's window request would bring them; handing them to create_tab makes the tab a
// page-requested one.
platform::WindowFeatures sized_features() {
  platform::WindowFeatures features;
  features.width = 480;
  features.height = 640;
  features.user_gesture = true;
  return features;
}

// Gives an empty string when the file can't be opened, so a missing file and an empty one look
// alike here.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates missing parent directories first, because the data directory needn't exist before the
// shell has written to it.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(Tabs, FrontIsTheActiveTabWhileItExistsElseTheNewest) {
  state::Tabs tabs;
  EXPECT_EQ(tabs.front(), nullptr);
  for (const char* label : {"tab-1", "tab-3"}) {
    state::TabRecord record;
    record.label = label;
    tabs.records.push_back(record);
  }
  // Nothing is active yet, so the last record wins.
  EXPECT_EQ(tabs.front()->label, "tab-3");
  tabs.active = "tab-1";
  EXPECT_EQ(tabs.front()->label, "tab-1");
  // An active label without a record is passed over, not treated as an error.
  tabs.active = "tab-9";
  EXPECT_EQ(tabs.front()->label, "tab-3");
  tabs.active = "tab-3";
  // Removing the active tab must also clear the active label, or it would name a record that is
  // gone.
  tabs.remove("tab-3");
  EXPECT_EQ(tabs.active, std::nullopt);
  EXPECT_EQ(tabs.front()->label, "tab-1");
  // Lookup compares whole labels: neither a prefix nor a longer label finds tab-1.
  EXPECT_EQ(tabs.get("tab-"), nullptr);
  EXPECT_EQ(tabs.get("tab-10"), nullptr);
}

TEST(Tabs, Labels) {
  EXPECT_EQ(state::tab_label(12), "tab-12");
  EXPECT_EQ(state::header_label(12), "header-12");
  EXPECT_EQ(state::popup_label(12), "popup-12");
}

using TabRegistry = ShellTest;

TEST_F(TabRegistry, TabsAndPopupsDrawFromOneSerial) {
  EXPECT_EQ(open_tab(), "tab-1");
  EXPECT_EQ(platform_.windows.at("tab-1").tab.header_label, "header-1");
  // The popup takes number 2, so there is never a tab-2 or header-2 in this shell.
  EXPECT_EQ(events().new_window_requested("tab-1", "https://accounts.google.com/o/oauth2", sized_features()),
            "popup-2");
  EXPECT_EQ(open_tab(), "tab-3");
  EXPECT_EQ(platform_.windows.at("tab-3").tab.header_label, "header-3");
  // A failed window still used its number; numbers are never reused.
  platform_.create_error = "no display";
  // This attempt uses up number 4, which is why the next tab is tab-5.
  EXPECT_FALSE(tabs::create_tab(shell(), "https://tallowby.com/", std::nullopt).ok());
  platform_.create_error.reset();
  EXPECT_EQ(open_tab(), "tab-5");
  EXPECT_THAT(labels(), ElementsAre("tab-1", "tab-3", "tab-5"));
  // The serial holds the last number given out, not the number of open tabs.
  EXPECT_EQ(shell().tabs()->serial, 5u);

  // What a label names is what the shell holds, not how it is spelt.
  auto tabs = shell().tabs();
  EXPECT_TRUE(tabs->is_tab("tab-3"));
  // Number 4 went to the window that failed, so the label is well formed but names nothing.
  EXPECT_FALSE(tabs->is_tab("tab-4"));
  EXPECT_FALSE(tabs->is_tab("popup-2"));
  EXPECT_TRUE(tabs->is_popup("popup-2"));
  EXPECT_FALSE(tabs->is_popup("tab-1"));
  EXPECT_EQ(tabs->tab_of_header("header-3"), "tab-3");
  EXPECT_EQ(tabs->tab_of_header("header-4"), std::nullopt);
  // Only a header label leads to its tab; the tab's own label isn't accepted in its place.
  EXPECT_EQ(tabs->tab_of_header("tab-3"), std::nullopt);
}

TEST_F(TabRegistry, CreatedTabWindowAndRecord) {
  const auto created = tabs::create_tab(shell(), "https://tallowby.com/events/7?crew=1", std::nullopt);
  ASSERT_TRUE(created.ok());
  const auto& spec = platform_.windows.at("tab-1").tab;
  EXPECT_EQ(spec.label, "tab-1");
  EXPECT_EQ(spec.title, "Tallowby");
  EXPECT_EQ(std::make_pair(spec.width, spec.height), std::make_pair(1440, 900));
  EXPECT_EQ(std::make_pair(spec.min_width, spec.min_height), std::make_pair(960, 600));
  EXPECT_EQ(spec.page_url, "https://tallowby.com/events/7?crew=1");
  EXPECT_EQ(spec.header_url, "tallowby://localhost/header.html");
  EXPECT_EQ(spec.site.user_agent, shell().config().user_agent);
  EXPECT_EQ(spec.site.link_router_script, tabs::link_router_script(shell().config().policy));
  // Features are present only when a page asked for the window.
  EXPECT_FALSE(spec.features.has_value());

  const auto tab = record("tab-1");
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->header_label, "header-1");
  EXPECT_TRUE(tab->close_waiters.empty());
  EXPECT_FALSE(tab->last_header.has_value());
  EXPECT_EQ(tab->created_at, runtime_.now());
  EXPECT_FALSE(tab->blank_retried);
  EXPECT_FALSE(tab->opened_by_page);
  EXPECT_FALSE(tab->closing);
  EXPECT_EQ(active(), "tab-1");

  // Shown only once the current main-thread work has returned.
  EXPECT_THAT(platform_.log, ElementsAre("create tab-1", "regular"));
  // Creating and presenting are split: "present" joins the log only after the queued task has run.
  runtime_.run_until_idle();
  EXPECT_THAT(platform_.log, ElementsAre("create tab-1", "regular", "present tab-1"));
}

TEST_F(TabRegistry, RecordedLocationAndStartingPage) {
  struct Case {
    const char* location;
    const char* page_url;  // what the window loads
    const char* url;       // what the record keeps
  };
  const Case cases[] = {
      {"https://tallowby.com/events/7", "https://tallowby.com/events/7", "https://tallowby.com/events/7"},
      {"http://tallowby.dev/a b", "http://tallowby.dev/a%20b", "http://tallowby.dev/a b"},
      {"HTTPS://tallowby.com/x", "https://tallowby.com/x", "https://tallowby.com/dashboard"},
      {"mailto:crew@tallowby.com", "mailto:crew@tallowby.com", "https://tallowby.com/dashboard"},
      {"tallowby://localhost/offline.html?retry=x", "tallowby://localhost/offline.html?retry=x",
       "https://tallowby.com/dashboard"},
      {"not a url", "https://tallowby.com/dashboard", "https://tallowby.com/dashboard"},
      {"", "https://tallowby.com/dashboard", "https://tallowby.com/dashboard"},
  };
  for (const auto& c : cases) {
    const auto created = tabs::create_tab(shell(), c.location, std::nullopt);
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(platform_.windows.at(created.value()).tab.page_url, c.page_url) << c.location;
    const auto tab = record(created.value());
    EXPECT_EQ(tab->url, c.url) << c.location;
    // The text is kept exactly as given, even where it is empty or not a URL.
    EXPECT_EQ(tab->opened_with, c.location);
  }
}

TEST_F(TabRegistry, PageRequestedTabLetsTheEngineLoadTheTarget) {
  const auto created = tabs::create_tab(shell(), "https://tallowby.com/events/7", sized_features());
  ASSERT_TRUE(created.ok());
  const auto& spec = platform_.windows.at(created.value()).tab;
  // The engine loads the target itself, so the shell leaves the page address empty; the record
  // below still knows where the tab is going.
  EXPECT_TRUE(spec.page_url.empty());
  ASSERT_TRUE(spec.features.has_value());
  EXPECT_EQ(spec.features->width, 480);
  EXPECT_TRUE(record(created.value())->opened_by_page);
  EXPECT_EQ(record(created.value())->url, "https://tallowby.com/events/7");
}

TEST_F(TabRegistry, FailedWindowLeavesNoRecordAndKeepsTheActiveTab) {
  open_tab();
  platform_.log.clear();
  platform_.create_error = "no display";
  const auto created = tabs::create_tab(shell(), "https://tallowby.com/x", std::nullopt);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error(), "no display");
  runtime_.run_until_idle();
  EXPECT_THAT(labels(), ElementsAre("tab-1"));
  EXPECT_EQ(active(), "tab-1");
  // The attempt is logged, but neither "regular" nor "present" follows a failed creation.
  EXPECT_THAT(platform_.log, ElementsAre("create tab-2"));
}

TEST_F(TabRegistry, FocusedTabWindowsBecomeActiveOthersDoNot) {
  open_tab();
  open_tab();
  events().window_focused("tab-1");
  EXPECT_EQ(active(), "tab-1");
  events().window_focused("tab-2");
  EXPECT_EQ(active(), "tab-2");
  // None of these names an open tab, so focus on them must leave the active tab alone.
  for (const char* other : {"popup-3", "header-1", "tab", ""}) {
    events().window_focused(other);
    EXPECT_EQ(active(), "tab-2") << other;
  }
}

TEST_F(TabRegistry, OpenInTabFocusesTheTabShowingExactlyThatUrl) {
  open_tab("https://tallowby.com/events/7");
  open_tab("https://tallowby.com/login");
  struct Case {
    // Locations are resolved before they are compared, so "/events/7" and a spelling with capital
    // scheme and host both find tab-1. A query or fragment makes a different address and opens a
    // new tab. Addresses outside the service, and text that can't be parsed, do nothing.
    const char* location;
    const char* outcome;  // the log entry it leads to; "" for nothing at all
  };
  const Case cases[] = {
      {"https://tallowby.com/events/7", "present tab-1"},
      {"/events/7", "present tab-1"},
      {"HTTPS://TALLOWBY.COM/events/7", "present tab-1"},
      {"/login", "present tab-2"},
      {"/events/7?x=1", "create tab-3"},
      {"/events/7#crew", "create tab-4"},
      {"/signup", "create tab-5"},
      {"https://example.com/events/7", ""},
      {"https://checkout.stripe.com/pay", ""},
      {"mailto:crew@tallowby.com", ""},
      {"http://[::1", ""},
  };
  for (const auto& c : cases) {
    // The shell is shared by all cases, so tabs opened by earlier ones remain and the numbers run
    // on from 3 to 5.
    platform_.log.clear();
    tabs::open_in_tab(shell(), c.location);
    runtime_.run_until_idle();
    // An empty outcome asks for an entirely empty log, so even a failed attempt to create a window
    // would show.
    if (*c.outcome == '\0') {
      EXPECT_THAT(platform_.log, IsEmpty()) << c.location;
    } else {
      EXPECT_TRUE(platform_.logged(c.outcome)) << c.location;
    }
  }
  EXPECT_EQ(platform_.windows.at("tab-5").tab.page_url, "https://tallowby.com/signup");
}

TEST_F(TabRegistry, OpenInTabReportsAWindowThatCouldNotBeMade) {
  CapturedStderr err;
  platform_.create_error = "no display";
  tabs::open_in_tab(shell(), "/login");
  // The message repeats the location as the caller gave it, not the resolved address.
  EXPECT_EQ(err.text(), "shell: could not open /login: no display\n");
  EXPECT_THAT(labels(), IsEmpty());
}

TEST_F(TabRegistry, ShowWindowBringsTheFrontTabForward) {
  open_tab();
  open_tab();
  events().window_focused("tab-1");
  platform_.log.clear();
  // Without a label the front tab is chosen, here the focused tab-1 and not the newer tab-2.
  tabs::show_window(shell(), std::nullopt);
  EXPECT_THAT(platform_.log, ElementsAre("regular", "present tab-1"));
  platform_.log.clear();
  // A label overrides that choice, although tab-1 was the one focused.
  tabs::show_window(shell(), "tab-2");
  EXPECT_THAT(platform_.log, ElementsAre("regular", "present tab-2"));
}

TEST_F(TabRegistry, ShowWindowWithoutATabRestoresTheLastLocation) {
  struct Case {
    // Nothing here means that no file exists, which differs from the empty file in the last case.
    std::optional<std::string> file;
    const char* page_url;
  };
  // Just one file restores its address. The others fall back to the dashboard: another host, the
  // bare root, a value that isn't text, an array in place of an object, and JSON cut short.
  const Case cases[] = {
      {std::nullopt, "https://tallowby.com/dashboard"},
      {R"({"url":"https://tallowby.com/events/9?tab=crew"})", "https://tallowby.com/events/9?tab=crew"},
      {R"({"other":1,"url":"https://www.tallowby.com/x"})", "https://tallowby.com/dashboard"},
      {R"({"url":"https://tallowby.dev/events/9"})", "https://tallowby.com/dashboard"},
      {R"({"url":"https://tallowby.com/"})", "https://tallowby.com/dashboard"},
      {R"({"url":"https://example.com/events/9"})", "https://tallowby.com/dashboard"},
      {R"({"url":5})", "https://tallowby.com/dashboard"},
      {R"(["https://tallowby.com/events/9"])", "https://tallowby.com/dashboard"},
      {R"({"url":"https://tallowby.com/events/9")", "https://tallowby.com/dashboard"},
      {"", "https://tallowby.com/dashboard"},
  };
  for (const auto& c : cases) {
    // Removes the file of the case before, so the case without a file really has none.
    std::filesystem::remove(last_url_file());
    if (c.file) write_file(last_url_file(), *c.file);
    // The new shell has no tabs, which is what sends show_window to the saved location.
    restart_shell();
    tabs::show_window(shell(), std::nullopt);
    ASSERT_EQ(labels().size(), 1u) << c.file.value_or("(no file)");
    EXPECT_EQ(platform_.windows.at(labels()[0]).tab.page_url, c.page_url) << c.file.value_or("(no file)");
    // Each new shell numbers from 1 again, so the old window would otherwise stay under the label
    // the next one uses.
    platform_.windows.clear();
  }
}

TEST_F(TabRegistry, ShowWindowForAVanishedWindowOpensANewTab) {
  open_tab("https://tallowby.com/events/7");
  // Takes away the window only; the shell's record of tab-1 stays, as the labels below show.
  platform_.drop_window("tab-1");
  tabs::show_window(shell(), std::nullopt);
  EXPECT_THAT(labels(), ElementsAre("tab-1", "tab-2"));
  // The new tab doesn't copy the vanished tab's address. It starts at the dashboard, as no
  // location has been saved yet.
  EXPECT_EQ(platform_.windows.at("tab-2").tab.page_url, "https://tallowby.com/dashboard");
}

TEST_F(TabRegistry, ShowWindowReportsATabThatCouldNotBeMade) {
  CapturedStderr err;
  platform_.create_error = "no display";
  tabs::show_window(shell(), std::nullopt);
  EXPECT_EQ(err.text(), "shell: could not open a tab: no display\n");
}

TEST_F(TabRegistry, SetupShowsAWindowUnlessStartedHidden) {
  app::setup(shell());
  runtime_.run_until_idle();
  EXPECT_EQ(platform_.log.front(), "accessory");
  EXPECT_THAT(labels(), ElementsAre("tab-1"));
  EXPECT_TRUE(platform_.logged("present tab-1"));

  ShellTest::platform_.log.clear();
  // Reconfiguring has no effect on a shell that already exists, so it has to come before
  // restart_shell.
  configure({}, {"/usr/bin/tallowby", "--hidden"});
  app::setup(restart_shell());
  runtime_.run_until_idle();
  EXPECT_EQ(platform_.log.front(), "accessory");
  EXPECT_TRUE(platform_.logged("tray tallowby-agenda"));
  // Looks for any window creation at all, not just for tab-1.
  EXPECT_THAT(platform_.log, Not(Contains(StartsWith("create "))));
  EXPECT_THAT(labels(), IsEmpty());
}

using LastLocation = ShellTest;

TEST_F(LastLocation, RoundTripThroughAPrivateDirectory) {
  // Quotes, a space and a non-ASCII letter test the JSON writing: the quotes are escaped, and the
  // letter is stored as it is.
  const std::string location = R"(https://tallowby.com/events/7?q="a b"&é=1)";
  tabs::remember_url(shell(), location);
  EXPECT_EQ(read_file(last_url_file()), R"({"url":"https://tallowby.com/events/7?q=\"a b\"&é=1"})");
  struct stat info {};
  ASSERT_EQ(::stat(data_dir_.c_str(), &info), 0);
  // The mask drops the file type bits. 0700 leaves the directory open to its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Written through a temporary file that is gone afterwards.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir_)) names.push_back(entry.path().filename());
  EXPECT_THAT(names, ElementsAre("last-url.json"));
  EXPECT_EQ(tabs::read_last_location(data_dir_), location);

  tabs::remember_url(shell(), "https://tallowby.com/events/8");
  // A later location replaces the file's content instead of being added to it.
  EXPECT_EQ(read_file(last_url_file()), R"({"url":"https://tallowby.com/events/8"})");

  app::setup(restart_shell());
  // The new shell finds the file in the shared data directory and opens its first tab there.
  EXPECT_EQ(platform_.windows.at("tab-1").tab.page_url, "https://tallowby.com/events/8");
}

TEST_F(LastLocation, OnlyFirstPartyLocationsAreSaved) {
  tabs::remember_url(shell(), "https://tallowby.com/events/7");
  for (const char* other : {"https://example.com/", "https://checkout.stripe.com/pay", "mailto:a@tallowby.com",
                            "about:blank", "tallowby://localhost/offline.html", "not a url"}) {
    // A refused location leaves the earlier one in place; it neither clears nor overwrites the
    // file.
    tabs::remember_url(shell(), other);
    EXPECT_EQ(tabs::read_last_location(data_dir_), "https://tallowby.com/events/7") << other;
  }
}

TEST_F(LastLocation, TheFrontTabsLocationIsSavedAsItChangesNotOnlyAtQuit) {
  open_tab("https://tallowby.com/events/1");
  open_tab("https://tallowby.com/events/2");
  events().window_focused("tab-2");
  events().load_committed("tab-2", "https://tallowby.com/events/7");
  // The second load comes halfway through the delay and starts the wait again. By the check below
  // a full delay has passed since events/7 but only half of one since events/8, so nothing may be
  // on disk yet.
  runtime_.advance(tabs::location_save_delay / 2);
  events().load_committed("tab-2", "https://tallowby.com/events/8");
  runtime_.advance(tabs::location_save_delay / 2);
  runtime_.run_until_idle();
  EXPECT_FALSE(std::filesystem::exists(last_url_file())) << "saved before the location settled";
  // Now the delay has run out for events/8 as well, and events/7 was never written.
  runtime_.advance(tabs::location_save_delay);
  runtime_.run_until_idle();
  EXPECT_EQ(tabs::read_last_location(data_dir_), "https://tallowby.com/events/8");

  // Another tab in front is another location; a tab behind it changes nothing.
  events().window_focused("tab-1");
  // Focus alone is enough to schedule a save; tab-1 has loaded nothing new.
  runtime_.advance(tabs::location_save_delay);
  runtime_.run_until_idle();
  EXPECT_EQ(tabs::read_last_location(data_dir_), "https://tallowby.com/events/1");
  // tab-2 is now behind tab-1, so its load must not reach the file even after the full delay.
  events().load_committed("tab-2", "https://tallowby.com/events/9");
  runtime_.advance(tabs::location_save_delay);
  runtime_.run_until_idle();
  EXPECT_EQ(tabs::read_last_location(data_dir_), "https://tallowby.com/events/1");
}

TEST_F(LastLocation, FailuresAreSilent) {
  // The data directory's place is taken by a file: nothing can be written, nothing is reported.
  write_file(data_dir_, "not a directory");
  CapturedStderr err;
  tabs::remember_url(shell(), "https://tallowby.com/events/7");
  EXPECT_EQ(err.text(), "");
  // Reading fails as quietly as writing: the caller gets no location, which show_window answers
  // with the dashboard.
  EXPECT_EQ(tabs::read_last_location(data_dir_), std::nullopt);
}

}  // namespace
}  // namespace tallowby::desktop::testing
