// The user's say over computer audio: the question a page's first start asks, what the answer
// does and how long it is kept, the questions of several pages, and what the shell shows while a
// capture runs (the header's indicator and its Stop, the tray, the application menu).
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/audio/page_protocol.h"
#include "desktop/audio/capture.h"
#include "desktop/tray/tray.h"
#include "shell_fixture.h"

namespace tallowby::desktop::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::tallowby::audio::AudioOwner;
using ::tallowby::audio::AudioProcess;
using ::tallowby::audio::PageMessage;

constexpr const char* page = "https://tallowby.com/events/7/call";
constexpr const char* question = "Allow tallowby.com to capture your computer's audio?";
constexpr const char* refused = "failed:The user did not allow capturing the computer's audio.";

class ComputerAudioConsent : public ShellTest {
 protected:
  void SetUp() override {
    computer_audio_.runtime = &runtime_;
    computer_audio_.clients = {AudioProcess{AudioOwner{"org.example.Player", "Player", true}, 20, false, true}};
    open_tab(page);
    open_tab(page);
  }
  void post(const std::string& view, const std::string& body, const std::string& url = page) {
    events().system_audio_message(view, body, true, url);
    runtime_.run_until_idle();
  }
  void answer(const std::string& button) {
    platform_.answer_dialog(platform_.dialogs.size() - 1, button);
    runtime_.run_until_idle();
  }
  std::vector<std::string> received(const std::string& view) const { return platform_.audio_in(view); }
  std::string file_text() const {
    std::ifstream in(computer_audio_file());
    std::stringstream text;
    text << in.rdbuf();
    return in ? text.str() : "(none)";
  }
  std::vector<std::string> sharing_scripts(const std::string& header) const {
    std::vector<std::string> found;
    for (const auto& s : platform_.scripts_in(header)) {
      if (s.script.find("applyAudioSharing") != std::string::npos) found.push_back(s.script);
    }
    return found;
  }
};

TEST_F(ComputerAudioConsent, TheFirstStartAsksAndAnAllowIsKeptForTheOrigin) {
  post("tab-1", "start");
  ASSERT_EQ(platform_.dialogs.size(), 1u);
  const auto& spec = platform_.dialogs[0].spec;
  EXPECT_EQ(spec.title, question);
  EXPECT_THAT(spec.buttons, ElementsAre("Don't Allow", "Allow")) << "the first is the default";
  EXPECT_EQ(spec.cancel_button, "Don't Allow");
  EXPECT_EQ(spec.parent, "tab-1");
  EXPECT_THAT(computer_audio_.begun, IsEmpty()) << "nothing is captured before the answer";
  EXPECT_THAT(received("tab-1"), IsEmpty());
  // listSources needs no consent.
  post("tab-2", "sources");
  EXPECT_EQ(received("tab-2").size(), 1u);

  answer("Allow");
  ASSERT_EQ(computer_audio_.begun.size(), 1u);
  EXPECT_THAT(received("tab-1"), ElementsAre("started:"));
  EXPECT_EQ(file_text(), "{\"allowed\":[\"https://tallowby.com\"]}\n");
  struct stat info {};
  ASSERT_EQ(::stat(computer_audio_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Another page of the origin, and the origin after a restart, start without a question.
  post("tab-2", "start");
  EXPECT_EQ(platform_.dialogs.size(), 1u);
  EXPECT_EQ(computer_audio_.begun.size(), 2u);
  restart_shell();
  post(open_tab(page), "start");
  EXPECT_EQ(platform_.dialogs.size(), 1u);
  EXPECT_EQ(computer_audio_.begun.size(), 3u);
}

TEST_F(ComputerAudioConsent, ARefusalHoldsForThePageLoadOnlyAndIsNeverWritten) {
  post("tab-1", "start");
  answer("Don't Allow");
  EXPECT_THAT(received("tab-1"), ElementsAre(refused));
  post("tab-1", "start-app:org.example.Player");
  EXPECT_EQ(platform_.dialogs.size(), 1u) << "asked again in the same page load";
  EXPECT_THAT(received("tab-1"), ElementsAre(refused, refused));
  EXPECT_EQ(file_text(), "(none)");

  // Escape or a closed dialog answers with the cancel button, which is the refusal.
  post("tab-2", "start");
  answer(*platform_.dialogs.back().spec.cancel_button);
  EXPECT_THAT(received("tab-2"), ElementsAre(refused));

  events().load_committed("tab-1", "https://tallowby.com/events/8/call");
  post("tab-1", "start", "https://tallowby.com/events/8/call");
  EXPECT_EQ(platform_.dialogs.size(), 3u) << "a new page load asks again";
  EXPECT_THAT(computer_audio_.begun, IsEmpty());
}

TEST_F(ComputerAudioConsent, QuestionsQueueAndAPageThatGoesGetsNoCapture) {
  post("tab-1", "start");
  post("tab-1", "start-app:org.example.Player");  // the page's newer start takes the place of its first
  post("tab-2", "start", "https://app.tallowby.dev/call");
  ASSERT_EQ(platform_.dialogs.size(), 1u) << "one question at a time";

  platform_.drop_view("tab-1");
  events().view_closed("tab-1");
  answer("Allow");
  EXPECT_THAT(computer_audio_.begun, IsEmpty()) << "the page that asked is gone";
  EXPECT_EQ(file_text(), "{\"allowed\":[\"https://tallowby.com\"]}\n") << "what the user said still stands";

  ASSERT_EQ(platform_.dialogs.size(), 2u);
  EXPECT_EQ(platform_.dialogs[1].spec.title, "Allow app.tallowby.dev to capture your computer's audio?");
  EXPECT_EQ(platform_.dialogs[1].spec.parent, "tab-2");
  // A page that stops while its question is shown gets nothing either.
  post("tab-2", "stop", "https://app.tallowby.dev/call");
  answer("Allow");
  EXPECT_THAT(computer_audio_.begun, IsEmpty());
  EXPECT_THAT(received("tab-2"), IsEmpty());

  post("tab-2", "start-app:org.example.Player", "https://app.tallowby.dev/call");
  ASSERT_EQ(computer_audio_.begun.size(), 1u);
  EXPECT_EQ(computer_audio_.begun[0].mode, platform::CaptureMode::Only);
}

TEST_F(ComputerAudioConsent, WhileACaptureRunsTheHeaderTrayAndMenuSaySoAndStopEndsIt) {
  ASSERT_EQ(tray::install(shell()), std::nullopt);
  events();  // the application's wiring
  allow_computer_audio({"https://tallowby.com"});
  post("tab-2", "start");
  ASSERT_EQ(computer_audio_.running(), 1);
  EXPECT_THAT(sharing_scripts("header-2"), ElementsAre("window.applyAudioSharing && window.applyAudioSharing(true)"));
  EXPECT_THAT(sharing_scripts("header-1"), ElementsAre("window.applyAudioSharing && window.applyAudioSharing(false)"));
  EXPECT_EQ(platform_.tray_labels().at(0), "Sharing computer audio");
  EXPECT_EQ(platform_.tray_labels().at(1), "Stop Sharing Computer Audio");
  EXPECT_EQ(platform_.tray_tooltip.rfind("Sharing computer audio", 0), 0u) << platform_.tray_tooltip;
  EXPECT_EQ(platform_.app_menu_items.at("stop-computer-audio"), std::make_pair(std::string("Stop Sharing Computer Audio"), true));

  // A header that loads again while its tab shares shows it again.
  events().header_loaded("header-2");
  EXPECT_EQ(sharing_scripts("header-2").size(), 2u);
  // Only the sharing tab's header has the button.
  events().header_action("header-1", "stopAudioSharing");
  runtime_.run_until_idle();
  EXPECT_EQ(computer_audio_.running(), 1);

  events().header_action("header-2", "stopAudioSharing");
  runtime_.run_until_idle();
  EXPECT_EQ(computer_audio_.running(), 0);
  EXPECT_THAT(received("tab-2"), ElementsAre("started:", "ended:The user stopped sharing the computer's audio."));
  EXPECT_EQ(sharing_scripts("header-2").back(), "window.applyAudioSharing && window.applyAudioSharing(false)");
  EXPECT_NE(platform_.tray_labels().at(0), "Sharing computer audio");
  EXPECT_EQ(platform_.tray_tooltip.find("Sharing computer audio"), std::string::npos);
  EXPECT_FALSE(platform_.app_menu_items.at("stop-computer-audio").second);

  // The tray's row and the menu's item (one id) do the same; the other item forgets every origin.
  post("tab-1", "start");
  ASSERT_EQ(computer_audio_.running(), 1);
  events().menu_action("stop-computer-audio");
  runtime_.run_until_idle();
  EXPECT_EQ(computer_audio_.running(), 0);
  EXPECT_EQ(received("tab-1").back(), "ended:The user stopped sharing the computer's audio.");
  events().menu_action("forget-computer-audio");
  EXPECT_EQ(file_text(), "{\"allowed\":[]}\n");
  post("tab-1", "start");
  EXPECT_EQ(platform_.dialogs.size(), 1u);
}

// A pop-up has no header: its capture shows in the header of the tab that opened it.
TEST_F(ComputerAudioConsent, APopupsCaptureShowsInItsOpenersHeader) {
  events();
  allow_computer_audio({"https://tallowby.com"});
  platform::WindowFeatures request;
  request.user_gesture = true;
  request.width = 480;
  request.height = 640;
  const auto popup = events().new_window_requested("tab-2", "https://tallowby.com/events/7/share", request);
  ASSERT_TRUE(popup.has_value());
  runtime_.run_until_idle();
  post(*popup, "start");
  ASSERT_EQ(computer_audio_.running(), 1);
  EXPECT_THAT(sharing_scripts("header-2"), ElementsAre("window.applyAudioSharing && window.applyAudioSharing(true)"));
  EXPECT_THAT(sharing_scripts("header-1"), ElementsAre("window.applyAudioSharing && window.applyAudioSharing(false)"));
  events().header_action("header-2", "stopAudioSharing");
  runtime_.run_until_idle();
  EXPECT_EQ(computer_audio_.running(), 0);
  EXPECT_EQ(received(*popup).back(), "ended:The user stopped sharing the computer's audio.");
}

// 200 starts in a row ask the sound server for two captures, the first and the newest; every page
// whose start lost is told so, and nothing is torn down on the main thread.
TEST_F(ComputerAudioConsent, ABurstOfStartsBeginsTheFirstAndTheNewestOnly) {
  allow_computer_audio({"https://tallowby.com"});
  for (int i = 0; i < 100; ++i) {
    events().system_audio_message("tab-1", "start", true, page);
    events().system_audio_message("tab-2", "start", true, page);
  }
  runtime_.run_until_idle();
  ASSERT_EQ(computer_audio_.begun.size(), 2u);
  EXPECT_TRUE(computer_audio_.begun[0].torn_down);
  EXPECT_EQ(computer_audio_.running(), 1);
  EXPECT_EQ(shell().audio_capture()->owner, "tab-2");
  EXPECT_EQ(received("tab-2").back(), "started:");
  // tab-1's start in flight and each of its waiting requests lost to one of tab-2's, and tab-2's
  // waiting requests to tab-1's: one "superseded" per request replaced by another page's.
  const std::string superseded = "failed:Superseded by a newer start";
  const auto first = received("tab-1"), second = received("tab-2");
  EXPECT_EQ(std::count(first.begin(), first.end(), superseded), 100);
  EXPECT_EQ(std::count(second.begin(), second.end(), superseded), 99);
  EXPECT_EQ(computer_audio_.teardowns_on_main_thread, 0);
  EXPECT_EQ(computer_audio_.calls_on_main_thread, 0);
}

}  // namespace
}  // namespace tallowby::desktop::testing
