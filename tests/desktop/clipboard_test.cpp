/*
 * Checks how a tab opens the link on the clipboard and how the address of the offline page is
 * built. The clipboard tests set the platform's clipboard, call open_link_from_clipboard with a
 * tab label, and read the outcome from the recorded loads, dialogs and log. A first-party link
 * ends in a load, other text in a dialog, and a tab without a page in neither. The offline test
 * calls the URL builder directly and needs no shell.
 */
#include "desktop/tabs/offline.h"
#include "shell_fixture.h"

namespace tallowby::desktop::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using ClipboardLink = ShellTest;

TEST_F(ClipboardLink, FirstPartyLinksOpenInTheSameTab) {
  open_tab();
  open_tab();
  struct Case {
    const char* clipboard;
    const char* loaded;
  };
  // The expected address is the normalized one: outer whitespace is cut, the host goes to lower
  // case, and an inner space becomes %20.
  const Case cases[] = {
      {"https://tallowby.com/login/token?t=abc", "https://tallowby.com/login/token?t=abc"},
      {"  https://tallowby.com/login/token?t=abc \r\n", "https://tallowby.com/login/token?t=abc"},
      {"\thttps://Live.Tallowby.com/events/7#crew", "https://live.tallowby.com/events/7#crew"},
      {"https://tallowby.dev/x y", "https://tallowby.dev/x%20y"},
  };
  for (const auto& c : cases) {
    platform_.clipboard = c.clipboard;
    platform_.loads.clear();
    tabs::open_link_from_clipboard(shell(), "tab-2");
    EXPECT_THAT(platform_.loads, ElementsAre(std::make_pair(std::string("tab-2"), std::string(c.loaded))))
        << c.clipboard;
  }
  // The dialogs are not cleared in the loop, so this covers all the cases.
  EXPECT_THAT(platform_.dialogs, IsEmpty());
  EXPECT_THAT(labels(), ElementsAre("tab-1", "tab-2"));
}

TEST_F(ClipboardLink, AnythingElseExplainsWhatToCopy) {
  open_tab();
  const std::optional<std::string> cases[] = {
      std::nullopt,  // no text at all, as when the clipboard holds an image
      "",
      "   \n",
      "tallowby.com/login/token?t=abc",
      "https://example.com/login/token?t=abc",
      "https://checkout.stripe.com/pay",
      "https://tallowby.com.example.com/",
      "javascript:alert(1)",
      "mailto:crew@tallowby.com",
      "see https://tallowby.com/login",
  };
  for (const auto& text : cases) {
    platform_.clipboard = text;
    platform_.loads.clear();
    const auto dialogs = platform_.dialogs.size();
    tabs::open_link_from_clipboard(shell(), "tab-1");
    EXPECT_THAT(platform_.loads, IsEmpty()) << text.value_or("(no text)");
    // An assertion that ends the test, because back() below needs a recorded dialog.
    ASSERT_EQ(platform_.dialogs.size(), dialogs + 1) << text.value_or("(no text)");
  }
  const auto& spec = platform_.dialogs.back().spec;
  EXPECT_EQ(spec.title, "No Tallowby link on the clipboard");
  EXPECT_EQ(spec.message, "Copy a tallowby.com link (for example the sign-in link from your email), then try again.");
  EXPECT_THAT(spec.buttons, ElementsAre("OK"));
  EXPECT_EQ(spec.parent, "tab-1");
}

TEST_F(ClipboardLink, NothingHappensWithoutThePage) {
  open_tab();
  platform_.clipboard = "https://tallowby.com/login/token?t=abc";
  platform_.drop_view("tab-1");
  platform_.log.clear();
  tabs::open_link_from_clipboard(shell(), "tab-1");
  tabs::open_link_from_clipboard(shell(), "tab-9");
  EXPECT_THAT(platform_.log, IsEmpty());
}

TEST(OfflinePage, RetryIsFormEncoded) {
  struct Case {
    const char* retry;
    const char* url;
  };
  // Escaping & and # keeps the whole address inside the retry parameter. A space becomes + here,
  // not %20, and é becomes its two UTF-8 bytes, %C3%A9.
  const Case cases[] = {
      {"", "tallowby://localhost/offline.html?retry="},
      {"https://tallowby.com/", "tallowby://localhost/offline.html?retry=https%3A%2F%2Ftallowby.com%2F"},
      {"https://tallowby.com/a b?c=d&e=f#g",
       "tallowby://localhost/offline.html?retry=https%3A%2F%2Ftallowby.com%2Fa+b%3Fc%3Dd%26e%3Df%23g"},
      {"https://tallowby.com/é", "tallowby://localhost/offline.html?retry=https%3A%2F%2Ftallowby.com%2F%C3%A9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tabs::offline_page_url(c.retry), c.url);
    EXPECT_TRUE(urls::is_offline_page(tabs::offline_page_url(c.retry)));
  }
}

}  // namespace
}  // namespace tallowby::desktop::testing
