// url-parse: parses each line of standard input as a URL and prints the URL API's getters.
//
// A line is an input, or an input, a TAB and a base URL. For each line one JSON object is
// printed on one line, with the members href, origin, protocol, username, password, host,
// hostname, port, pathname, search and hash in that order, or {"failure":true} when the input
// or the base does not parse. Output is flushed whenever no further input is waiting, so the
// tool serves both as a filter over a file and as a co-process answering line by line.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/url/url.h"

namespace {

using tallowby::url::Url;

void append_json_string(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (c < 0x20) {
          const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          out.append(escape, 6);
        } else {
          // The getters give percent-encoded ASCII, so no invalid UTF-8 can reach this.
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void append_member(const char* name, std::string_view value, bool first, std::string& out) {
  if (!first) out.push_back(',');
  out.push_back('"');
  out.append(name);
  out.append("\":");
  append_json_string(value, out);
}

void describe(std::string_view line, std::string& out) {
  const std::size_t tab = line.find('\t');
  std::optional<Url> url;
  if (tab == std::string_view::npos) {
    url = tallowby::url::parse(line);
  } else {
    url = tallowby::url::parse(line.substr(0, tab), line.substr(tab + 1));
  }
  if (!url) {
    out.append("{\"failure\":true}\n");
    return;
  }
  out.push_back('{');
  append_member("href", url->href(), true, out);
  append_member("origin", url->origin(), false, out);
  append_member("protocol", url->protocol(), false, out);
  append_member("username", url->username, false, out);
  append_member("password", url->password, false, out);
  append_member("host", url->host_and_port(), false, out);
  append_member("hostname", url->hostname(), false, out);
  append_member("port", url->port_text(), false, out);
  append_member("pathname", url->pathname(), false, out);
  append_member("search", url->search(), false, out);
  append_member("hash", url->hash(), false, out);
  out.append("}\n");
}

bool write_all(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

int main() {
  std::string pending;
  std::string out;
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::fputs("url-parse: cannot read standard input\n", stderr);
      return 1;
    }
    if (got == 0) break;
    pending.append(chunk, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t newline; (newline = pending.find('\n', start)) != std::string::npos; start = newline + 1) {
      describe(std::string_view(pending).substr(start, newline - start), out);
    }
    pending.erase(0, start);
    if (!write_all(out)) return 1;
    out.clear();
  }
  // A last line without a newline still counts.
  if (!pending.empty()) describe(pending, out);
  return write_all(out) ? 0 : 1;
}
