// Properties of the URL engine on arbitrary input: nothing crashes, every getter answers, and
// parsing what the serializer wrote gives the same URL back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/url/url.h"

namespace {

void check_round_trip(const tallowby::url::Url& url, std::string_view input) {
  const std::string href = url.href();
  const auto again = tallowby::url::parse(href);
  if (!again || again->href() != href) {
    std::fprintf(stderr, "round trip broke\n input: %.*s\n href:  %s\n again: %s\n", static_cast<int>(input.size()),
                 input.data(), href.c_str(), again ? again->href().c_str() : "(failure)");
    std::abort();
  }
  // The getters must answer for every URL the parser accepts.
  (void)url.origin();
  (void)url.protocol();
  (void)url.host_and_port();
  (void)url.hostname();
  (void)url.port_text();
  (void)url.pathname();
  (void)url.search();
  (void)url.hash();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto url = tallowby::url::parse(input)) check_round_trip(*url, input);

  // The same text as a reference against a base with every component, and against a file base.
  static const auto base = tallowby::url::parse("https://user:pass@example.org:8080/a/b/c?q=1#frag");
  static const auto file_base = tallowby::url::parse("file:///C:/dir/file.txt");
  if (auto url = tallowby::url::parse(input, &*base)) check_round_trip(*url, input);
  if (auto url = tallowby::url::parse(input, &*file_base)) check_round_trip(*url, input);

  // A first line as input and the rest as its base, as url-parse reads them.
  if (const auto tab = input.find('\t'); tab != std::string_view::npos) {
    if (auto url = tallowby::url::parse(input.substr(0, tab), input.substr(tab + 1))) check_round_trip(*url, input);
  }
  return 0;
}
