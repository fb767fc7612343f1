// Computer-audio capture for pages against a sound server the test plays: who may ask, which
// capture a request begins, which web view owns it, which results reach which page, and how a
// capture follows the server's clients, ends, and stops when its page goes.
#include <chrono>

#include "core/audio/page_protocol.h"
#include "desktop/audio/capture.h"
#include "desktop/lifecycle/quit.h"
#include "desktop/tabs/site.h"
#include "shell_fixture.h"

namespace tallowby::desktop::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::tallowby::audio::AudioOwner;
using ::tallowby::audio::AudioProcess;
using ::tallowby::audio::PageMessage;
using platform::CaptureMode;
using namespace std::chrono_literals;

constexpr const char* page = "https://tallowby.com/events/7/call";

AudioProcess client(std::uint32_t object, const char* id, const char* name, bool playing, bool is_self = false) {
  return {AudioOwner{id, name, true}, object, is_self, playing};
}

class ComputerAudio : public ShellTest {
 protected:
  ComputerAudio() {
    computer_audio_.clients = {client(10, "app.tallowby.desktop", "Tallowby", true, true),
                               client(20, "org.example.Player", "Player", true),
                               client(21, "org.example.Player", "Player", false),
                               client(30, "org.example.Chat", "Chat", false)};
  }
  void SetUp() override {
    computer_audio_.runtime = &runtime_;
    allow_computer_audio({"https://tallowby.com", "https://app.tallowby.dev"});
    open_tab();
    open_tab();
  }
  void TearDown() override {
    EXPECT_EQ(computer_audio_.calls_on_main_thread, 0) << "the main thread waited on the sound server";
    EXPECT_EQ(computer_audio_.teardowns_on_main_thread, 0) << "the main thread tore a capture down";
    ShellTest::TearDown();
  }
  // The page in `view` posts `body`, and everything it sets off on the main thread runs.
  void post(const std::string& view, const std::string& body, bool main_frame = true, const std::string& url = page) {
    events().system_audio_message(view, body, main_frame, url);
    runtime_.run_until_idle();
  }
  // What reached each page of the protocol, in order.
  std::vector<std::string> received(const std::string& view) const { return platform_.audio_in(view); }
  static std::string message(PageMessage kind, const std::string& payload = "") {
    return std::string(::tallowby::audio::message_kind(kind)) + ":" + payload;
  }
  // A block of samples, as bytes.
  static std::vector<std::uint8_t> pcm(std::string_view bytes) { return {bytes.begin(), bytes.end()}; }
  platform::AudioCaptureEvents& latest() { return computer_audio_.events(computer_audio_.begun.size() - 1); }
  std::uint64_t generation() { return shell().audio_generations().current.load(); }
};

TEST_F(ComputerAudio, TabsAndPopupsGetThePageObjectAndTheHeaderIsNoSite) {
  const auto& tab = platform_.windows.at("tab-1").tab;
  EXPECT_EQ(tab.site.system_audio_script, tabs::system_audio_source());
  EXPECT_NE(tabs::system_audio_source().find("tallowbySystemAudio"), std::string_view::npos);
  platform::WindowFeatures request;
  request.user_gesture = true;
  request.width = 480;
  request.height = 640;
  const auto popup = events().new_window_requested("tab-1", "https://accounts.google.com/o/oauth2", request);
  ASSERT_TRUE(popup.has_value());
  EXPECT_EQ(platform_.windows.at(*popup).popup_spec.site.system_audio_script, tabs::system_audio_source());
}

TEST_F(ComputerAudio, AStartCapturesAllButThisApplicationOrOneApplicationAlone) {
  post("tab-1", "start");
  ASSERT_EQ(computer_audio_.begun.size(), 1u);
  EXPECT_EQ(computer_audio_.begun[0].mode, CaptureMode::AllExcept);
  EXPECT_THAT(computer_audio_.begun[0].objects, ElementsAre(10));
  EXPECT_EQ(computer_audio_.begun[0].generation, generation());
  EXPECT_THAT(received("tab-1"), ElementsAre(message(PageMessage::Started)));

  post("tab-1", "start-app:  org.example.Player ");
  ASSERT_EQ(computer_audio_.begun.size(), 2u);
  EXPECT_TRUE(computer_audio_.begun[0].torn_down);
  EXPECT_EQ(computer_audio_.begun[1].mode, CaptureMode::Only);
  EXPECT_THAT(computer_audio_.begun[1].objects, ElementsAre(20, 21));
  // The same page starting again is told nothing about the capture it replaced.
  EXPECT_THAT(received("tab-1"), ElementsAre(message(PageMessage::Started), message(PageMessage::Started)));

  // An application with no client yet gives a capture of nothing, rebuilt once it plays.
  post("tab-1", "start-app:org.example.Absent");
  EXPECT_THAT(computer_audio_.begun.back().objects, IsEmpty());
  EXPECT_EQ(computer_audio_.running(), 1);
}

TEST_F(ComputerAudio, OnlyAFirstPartyMainFrameIsAnswered) {
  struct Case {
    const char* body;
    bool main_frame;
    const char* url;
  };
  const Case ignored[] = {
      {"start", false, page},                              // a sub-frame
      {"start", true, "https://evil.example/call"},        // another site
      {"start", true, "tallowby://localhost/header.html"},  // the shell's own pages
      {"start", true, "not a url"},
      {"sources", false, page},
      {"sources", true, "https://tallowby.com.evil.example/"},
      {"begin", true, page},  // unknown requests
      {"start-app:", true, page},
      {"start-app:   ", true, page},
      {"START", true, page},
  };
  for (const auto& c : ignored) {
    post("tab-1", c.body, c.main_frame, c.url);
    EXPECT_EQ(computer_audio_.process_queries, 0) << c.body << " from " << c.url;
  }
  post("tab-9", "start");  // a view that does not exist
  EXPECT_THAT(computer_audio_.begun, IsEmpty());
  EXPECT_THAT(platform_.audio_results, IsEmpty());

  post("tab-1", "start", true, "https://app.tallowby.dev/session");
  EXPECT_EQ(computer_audio_.begun.size(), 1u);
}

// The server is asked off the main thread; what happened on the main thread meanwhile decides what
// its answer does.
TEST_F(ComputerAudio, WhatComesWhileTheServerIsAskedDecidesWhatItsAnswerDoes) {
  // Pages that ask for the list while a query runs share its answer.
  events().system_audio_message("tab-1", "sources", true, page);
  events().system_audio_message("tab-2", "sources", true, page);
  events().system_audio_message("tab-1", "sources", true, page);
  runtime_.run_until_idle();
  EXPECT_EQ(computer_audio_.process_queries, 1);
  EXPECT_EQ(received("tab-1").size(), 1u);
  EXPECT_EQ(received("tab-2").size(), 1u);

  // A stop, a closed page or a newer start while a capture begins: it is torn down unseen. One
  // start asks the server at a time; of the requests that come meanwhile, the newest goes next.
  events().system_audio_message("tab-1", "start", true, page);
  events().system_audio_message("tab-1", "stop", true, page);
  events().system_audio_message("tab-2", "start", true, page);
  platform_.drop_view("tab-2");
  events().view_closed("tab-2");
  events().system_audio_message("tab-1", "start-app:org.example.Player", true, page);
  runtime_.run_until_idle();
  ASSERT_EQ(computer_audio_.begun.size(), 2u);
  EXPECT_TRUE(computer_audio_.begun[0].torn_down);
  EXPECT_EQ(computer_audio_.running(), 1);
  EXPECT_EQ(computer_audio_.begun[1].mode, CaptureMode::Only);
  ASSERT_EQ(received("tab-1").size(), 2u) << "the list, then one start";
  EXPECT_EQ(received("tab-1").back(), message(PageMessage::Started));
  EXPECT_EQ(received("tab-2").size(), 1u);
}

TEST_F(ComputerAudio, SourcesGoToThePageThatAsked) {
  post("tab-1", "start");
  post("tab-2", "sources");
  EXPECT_THAT(received("tab-2"),
              ElementsAre(message(PageMessage::Sources,
                                  R"([{"id":"org.example.Player","name":"Player","playing":true},)"
                                  R"({"id":"org.example.Chat","name":"Chat","playing":false}])")));
  // Asking for the list leaves the capture and its owner alone.
  EXPECT_EQ(computer_audio_.running(), 1);
  EXPECT_THAT(received("tab-1"), ElementsAre(message(PageMessage::Started)));

  computer_audio_.server_error = "PipeWire is not running";
  post("tab-2", "sources");
  EXPECT_EQ(received("tab-2").back(), message(PageMessage::Sources, "[]"));
}

TEST_F(ComputerAudio, AStartThatCannotBeMadeFailsWithTheServersText) {
  computer_audio_.server_error = "PipeWire is not running";
  post("tab-1", "start");
  computer_audio_.server_error.reset();
  computer_audio_.begin_error = "Could not open the computer audio";
  post("tab-1", "start-app:org.example.Player");
  EXPECT_THAT(received("tab-1"), ElementsAre(message(PageMessage::Failed, "PipeWire is not running"),
                                             message(PageMessage::Failed, "Could not open the computer audio")));
  EXPECT_EQ(computer_audio_.running(), 0);
}

TEST_F(ComputerAudio, AnotherTabTakesTheCaptureOver) {
  post("tab-1", "start");
  post("tab-2", "start-app:org.example.Player");
  EXPECT_THAT(received("tab-1"), ElementsAre(message(PageMessage::Started),
                                             message(PageMessage::Ended, "Computer audio moved to another tab")));
  EXPECT_THAT(received("tab-2"), ElementsAre(message(PageMessage::Started)));
  EXPECT_TRUE(computer_audio_.begun[0].torn_down);
  EXPECT_EQ(computer_audio_.running(), 1);

  // Samples of the new capture reach its owner only; a stop from the old owner changes nothing.
  latest().samples(generation(), pcm("AAAAAA=="));
  post("tab-1", "stop");
  EXPECT_EQ(computer_audio_.running(), 1);
  EXPECT_EQ(received("tab-2").back(), message(PageMessage::Samples, "AAAAAA=="));
  EXPECT_EQ(received("tab-1").size(), 2u);

  post("tab-2", "stop");
  EXPECT_EQ(computer_audio_.running(), 0);
  EXPECT_EQ(received("tab-2").size(), 2u);  // a stop gets no answer
}

// Samples go from the capture's thread straight to the page's channel of the generation; a page
// that starts again or stops gets a new channel or none, and a report of an earlier generation is
// dropped where it is made.
TEST_F(ComputerAudio, ResultsOfAnEarlierGenerationAreDropped) {
  post("tab-1", "start");
  const auto first_generation = generation();
  latest().samples(first_generation, pcm("AQID"));
  EXPECT_THAT(received("tab-1"), ElementsAre(message(PageMessage::Started), message(PageMessage::Samples, "AQID")));
  post("tab-1", "start-app:org.example.Chat");
  ASSERT_EQ(platform_.sample_channels.size(), 2u);
  EXPECT_TRUE(platform_.sample_channels[0].second->closed) << "the first generation's channel stays open";
  EXPECT_FALSE(platform_.sample_channels[1].second->closed);

  // A report the server makes for an older generation is dropped on its own thread, even one whose
  // clients would rebuild the capture.
  latest().samples(first_generation, pcm("AQID"));
  auto more_chat = computer_audio_.clients;
  more_chat.push_back(client(31, "org.example.Chat", "Chat", true));
  latest().clients_changed(first_generation, more_chat);
  runtime_.run_until_idle();
  EXPECT_EQ(runtime_.pending_timers(), 0u);
  EXPECT_EQ(received("tab-1").size(), 3u);
  runtime_.advance(1s);
  EXPECT_EQ(computer_audio_.begun.size(), 2u);

  // Once stopped, the channel is closed before the capture goes: a block on its way goes nowhere.
  post("tab-1", "stop");
  EXPECT_TRUE(platform_.sample_channels[1].second->closed);
  EXPECT_FALSE(platform_.sample_channels[1].second->write(pcm("BAUG")));
  EXPECT_EQ(received("tab-1").size(), 3u);
}

TEST_F(ComputerAudio, ACaptureWhoseOwnerIsGoneStopsAtItsNextResult) {
  post("tab-1", "start");
  platform_.drop_view("tab-1");
  latest().samples(generation(), pcm("AQID"));
  runtime_.run_until_idle();
  EXPECT_EQ(computer_audio_.running(), 0);
  EXPECT_EQ(received("tab-1").size(), 1u) << "the page that went away is told nothing";
}

TEST_F(ComputerAudio, TheServerEndingACaptureTellsItsOwner) {
  post("tab-1", "start");
  latest().lost(generation(), "PipeWire stopped the computer audio recording");
  runtime_.run_until_idle();
  EXPECT_EQ(computer_audio_.running(), 0);
  EXPECT_THAT(received("tab-1"), ElementsAre(message(PageMessage::Started),
                                             message(PageMessage::Ended, "PipeWire stopped the computer audio recording")));

  // A loss reported by a capture already replaced ends nothing.
  post("tab-1", "start");
  auto& replaced = latest();
  const auto replaced_generation = generation();
  replaced.lost(replaced_generation, "late");
  post("tab-1", "start");
  runtime_.run_until_idle();
  EXPECT_EQ(computer_audio_.running(), 1);
  EXPECT_EQ(received("tab-1").back(), message(PageMessage::Started));
}

TEST_F(ComputerAudio, ChangesOfTheClientsRebuildOnce300msLater) {
  post("tab-1", "start-app:org.example.Chat");
  const auto g = generation();
  // Nothing that concerns the capture changed: no rebuild.
  computer_audio_.clients.push_back(client(40, "org.example.Other", "Other", true));
  latest().clients_changed(g, computer_audio_.clients);
  runtime_.advance(1s);
  EXPECT_EQ(computer_audio_.begun.size(), 1u);

  // Three changes within 300 ms make one rebuild, under the same generation, that the page does
  // not hear of.
  computer_audio_.clients.push_back(client(31, "org.example.Chat", "Chat", true));
  latest().clients_changed(g, computer_audio_.clients);
  runtime_.advance(100ms);
  latest().clients_changed(g, computer_audio_.clients);
  runtime_.advance(100ms);
  latest().clients_changed(g, computer_audio_.clients);
  EXPECT_EQ(runtime_.pending_timers(), 1u) << "one rebuild is scheduled";
  runtime_.advance(99ms);
  EXPECT_EQ(computer_audio_.begun.size(), 1u);
  runtime_.advance(1ms);
  ASSERT_EQ(computer_audio_.begun.size(), 2u);
  EXPECT_TRUE(computer_audio_.begun[0].torn_down);
  EXPECT_EQ(computer_audio_.begun[1].generation, g);
  EXPECT_THAT(computer_audio_.begun[1].objects, ElementsAre(30, 31));
  runtime_.advance(1s);
  EXPECT_EQ(computer_audio_.begun.size(), 2u);
  EXPECT_THAT(received("tab-1"), ElementsAre(message(PageMessage::Started)));

  // The rebuilt capture's samples reach the page, on the generation's one channel; a later change
  // rebuilds again.
  latest().samples(g, pcm("AQID"));
  runtime_.run_until_idle();
  EXPECT_EQ(received("tab-1").back(), message(PageMessage::Samples, "AQID"));
  EXPECT_EQ(platform_.sample_channels.size(), 1u);
  computer_audio_.clients.pop_back();
  latest().clients_changed(g, computer_audio_.clients);
  runtime_.advance(300ms);
  ASSERT_EQ(computer_audio_.begun.size(), 3u);
  EXPECT_THAT(computer_audio_.begun[2].objects, ElementsAre(30));
}

TEST_F(ComputerAudio, AReportIsJudgedOnTheListItCarriesWithoutAskingTheServer) {
  const auto known = computer_audio_.clients;
  auto with = [&](std::vector<AudioProcess> more) {
    auto list = known;
    list.insert(list.end(), more.begin(), more.end());
    return list;
  };
  auto without = [&](std::uint32_t object) {
    auto list = known;
    std::erase_if(list, [&](const AudioProcess& process) { return process.object == object; });
    return list;
  };
  auto player_stopped = known;
  player_stopped[1].playing = false;
  struct Case {
    const char* what;
    const char* start;
    std::vector<AudioProcess> reported;
    bool rebuilds;
    std::vector<std::uint32_t> rebuilt_from;
  };
  const auto other = client(40, "org.example.Other", "Other", true);
  const Case cases[] = {
      {"the same clients", "start", known, false, {}},
      {"another application starts", "start", with({other}), false, {}},
      {"a player stops", "start", player_stopped, false, {}},
      // Everything leaves the shell's own streams out as they come: its own sound rebuilds nothing.
      {"the web engine's new stream", "start", with({client(11, "app.tallowby.desktop", "Tallowby", true, true)}),
       false, {}},
      {"the shell's own client goes", "start", without(10), false, {}},
      {"another application starts", "start-app:org.example.Chat", with({other}), false, {}},
      {"a second client of the application", "start-app:org.example.Chat",
       with({client(31, "org.example.Chat", "Chat", true)}), true, {30, 31}},
      {"the application's client goes", "start-app:org.example.Chat", without(30), true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " after " + c.start);
    computer_audio_.clients = known;
    post("tab-1", c.start);
    const std::size_t begun = computer_audio_.begun.size();
    const auto built_from = computer_audio_.begun.back().objects;
    // A server that would not answer a listing now: the report must not need one.
    const int queries = computer_audio_.process_queries;
    computer_audio_.server_error = "PipeWire did not answer";
    latest().clients_changed(generation(), c.reported);
    runtime_.run_until_idle();
    EXPECT_EQ(computer_audio_.process_queries, queries);
    EXPECT_EQ(runtime_.pending_timers(), c.rebuilds ? 1u : 0u);

    computer_audio_.server_error.reset();
    computer_audio_.clients = c.reported;
    runtime_.advance(299ms);
    EXPECT_EQ(computer_audio_.begun.size(), begun);
    runtime_.advance(1ms);
    ASSERT_EQ(computer_audio_.begun.size(), begun + (c.rebuilds ? 1 : 0));
    if (c.rebuilds) {
      EXPECT_EQ(computer_audio_.begun.back().generation, generation());
      EXPECT_EQ(computer_audio_.begun.back().objects, c.rebuilt_from);
      EXPECT_NE(computer_audio_.begun.back().objects, built_from);
    }
    EXPECT_EQ(computer_audio_.running(), 1);
  }
}

TEST_F(ComputerAudio, AChangeUndoneWithin300msRebuildsNothing) {
  post("tab-1", "start-app:org.example.Chat");
  const auto g = generation();
  const auto known = computer_audio_.clients;
  auto more_chat = known;
  more_chat.push_back(client(31, "org.example.Chat", "Chat", true));
  latest().clients_changed(g, more_chat);
  runtime_.advance(200ms);
  latest().clients_changed(g, known);
  runtime_.advance(1s);
  EXPECT_EQ(computer_audio_.begun.size(), 1u);
  EXPECT_EQ(computer_audio_.running(), 1);
}

TEST_F(ComputerAudio, AReportOfTheCaptureARebuildReplacedChangesNothing) {
  post("tab-1", "start-app:org.example.Chat");
  const auto g = generation();
  const auto replaced = shell().audio_capture()->active->id;
  const auto known = computer_audio_.clients;
  computer_audio_.clients.push_back(client(31, "org.example.Chat", "Chat", true));
  latest().clients_changed(g, computer_audio_.clients);
  runtime_.advance(300ms);
  ASSERT_EQ(computer_audio_.begun.size(), 2u);
  const auto current = shell().audio_capture()->active->id;
  ASSERT_NE(current, replaced);

  // The replaced capture's last report, still on its way to the main thread when the rebuild ran:
  // under the same generation, it is told apart by the capture's number.
  computer_audio_.clients = known;
  system_audio::clients_changed(shell(), g, replaced, known);
  runtime_.advance(1s);
  EXPECT_EQ(computer_audio_.begun.size(), 2u);
  // The same list from the running capture does rebuild it.
  system_audio::clients_changed(shell(), g, current, known);
  runtime_.advance(300ms);
  ASSERT_EQ(computer_audio_.begun.size(), 3u);
  EXPECT_THAT(computer_audio_.begun[2].objects, ElementsAre(30));
}

TEST_F(ComputerAudio, ARebuildThatFailsEndsTheCapture) {
  post("tab-1", "start-app:org.example.Chat");
  computer_audio_.clients.push_back(client(31, "org.example.Chat", "Chat", true));
  latest().clients_changed(generation(), computer_audio_.clients);
  computer_audio_.begin_error = "Could not open the computer audio";
  runtime_.advance(300ms);
  EXPECT_EQ(computer_audio_.running(), 0);
  EXPECT_THAT(received("tab-1"), ElementsAre(message(PageMessage::Started),
                                             message(PageMessage::Ended, "Could not open the computer audio")));
}

TEST_F(ComputerAudio, AStopBeforeTheRebuildLeavesNothingToRebuild) {
  post("tab-1", "start-app:org.example.Chat");
  computer_audio_.clients.push_back(client(31, "org.example.Chat", "Chat", true));
  latest().clients_changed(generation(), computer_audio_.clients);
  post("tab-1", "stop");
  runtime_.advance(1s);
  EXPECT_EQ(computer_audio_.begun.size(), 1u);
  EXPECT_EQ(computer_audio_.running(), 0);
}

TEST_F(ComputerAudio, TheCaptureStopsWhenItsPageGoes) {
  // Another document in the owner's view, in another view, and the owner's view closing.
  post("tab-1", "start");
  events().load_committed("tab-2", "https://tallowby.com/elsewhere");
  EXPECT_EQ(computer_audio_.running(), 1);
  events().load_committed("tab-1", "https://tallowby.com/elsewhere");
  runtime_.run_until_idle();
  EXPECT_EQ(computer_audio_.running(), 0);

  post("tab-2", "start");
  events().view_closed("tab-1");
  events().view_closed("header-2");
  runtime_.run_until_idle();
  EXPECT_EQ(computer_audio_.running(), 1);
  platform_.drop_window("tab-2");
  events().view_closed("tab-2");
  runtime_.run_until_idle();
  EXPECT_EQ(computer_audio_.running(), 0);
}

TEST_F(ComputerAudio, QuittingStopsTheCaptureOfAPopupToo) {
  platform::WindowFeatures request;
  request.user_gesture = true;
  const auto popup = events().new_window_requested("tab-1", "https://accounts.google.com/o/oauth2", request);
  ASSERT_TRUE(popup.has_value());
  runtime_.run_until_idle();
  post(*popup, "start");
  ASSERT_EQ(computer_audio_.running(), 1);
  lifecycle::begin_closing_every_tab(shell(), lifecycle::QuitMode::Completely);
  // Every page agrees to be left.
  for (int round = 0; round < 5 && platform_.quits.empty(); ++round) {
    for (std::size_t i = 0; i < platform_.scripts.size(); ++i) platform_.answer_script(i, "false");
    runtime_.run_until_idle();
  }
  ASSERT_THAT(platform_.quits, ElementsAre(0));
  EXPECT_EQ(computer_audio_.running(), 0);
}

}  // namespace
}  // namespace tallowby::desktop::testing
