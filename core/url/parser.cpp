// The basic URL parser, without state override (the API's setters are not needed here).
// The state machine runs over UTF-8 bytes: every code point it tests is ASCII, so a byte of a
// multi-byte sequence never matches one, and states that only collect code points consume
// their whole run at once instead of one code point per step.
// @see https://url.spec.whatwg.org/#concept-basic-url-parser

#include <array>
#include <cstring>

#include "core/url/character_sets.h"
#include "core/url/encoding.h"
#include "core/url/host.h"
#include "core/url/url.h"
#include "core/url/utf8.h"

namespace tallowby::url {

namespace {

constexpr int kEof = -1;

enum class State : std::uint8_t {
  SchemeStart,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
  Done,
};

// @see https://url.spec.whatwg.org/#windows-drive-letter
constexpr bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && charset::is_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

// @see https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
constexpr bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

constexpr bool is_dot(std::string_view s, std::size_t& i) {
  if (i < s.size() && s[i] == '.') {
    i += 1;
    return true;
  }
  if (i + 2 < s.size() && s[i] == '%' && s[i + 1] == '2' && (s[i + 2] == 'e' || s[i + 2] == 'E')) {
    i += 3;
    return true;
  }
  return false;
}

// @see https://url.spec.whatwg.org/#single-dot-path-segment
constexpr bool is_single_dot_segment(std::string_view s) {
  std::size_t i = 0;
  return is_dot(s, i) && i == s.size();
}

// @see https://url.spec.whatwg.org/#double-dot-path-segment
constexpr bool is_double_dot_segment(std::string_view s) {
  std::size_t i = 0;
  return is_dot(s, i) && is_dot(s, i) && i == s.size();
}

// The path of a file URL that is exactly one normalized Windows drive letter ("/C:").
constexpr bool is_drive_letter_path(std::string_view path) {
  return path.size() == 3 && path[0] == '/' && charset::is_alpha(static_cast<unsigned char>(path[1])) &&
         path[2] == ':';
}

// The first segment of a serialized path is a normalized Windows drive letter.
constexpr bool first_segment_is_drive_letter(std::string_view path) {
  return path.size() >= 3 && path[0] == '/' && charset::is_alpha(static_cast<unsigned char>(path[1])) &&
         path[2] == ':' && (path.size() == 3 || path[3] == '/');
}

// Bytes that end the scans of the authority and host states.
enum StopClass : std::uint8_t {
  kAuthorityStop = 1 << 0,  // "/", "?", "#"
  kBackslash = 1 << 1,      // "\\", a stop in special URLs only
  kAtSign = 1 << 2,
  kHostMark = 1 << 3,  // ":", "[", "]"
};

constexpr std::array<std::uint8_t, 256> make_stop_table() {
  std::array<std::uint8_t, 256> table{};
  table['/'] = table['?'] = table['#'] = kAuthorityStop;
  table['\\'] = kBackslash;
  table['@'] = kAtSign;
  table[':'] = table['['] = table[']'] = kHostMark;
  return table;
}

inline constexpr std::array<std::uint8_t, 256> kStopTable = make_stop_table();

class Parser {
 public:
  Parser(std::string_view input, const Url* base) : in_(input), n_(input.size()), base_(base) {}

  std::optional<Url> run();

 private:
  int at(std::size_t i) const { return i < n_ ? static_cast<unsigned char>(in_[i]) : kEof; }
  bool special() const { return type_ != SchemeType::NotSpecial; }
  // The code points that end an authority, a host, a port or a path segment.
  bool ends_component(int c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (c == '\\' && special());
  }
  void set_scheme(std::string_view scheme, SchemeType type) {
    url_.scheme.assign(scheme);
    type_ = type;
  }
  void copy_base_authority() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.host_type = base_->host_type;
    url_.port = base_->port;
  }
  bool set_host(std::string_view buffer) {
    auto host = parse_host(buffer, !special());
    if (!host) return false;
    url_.host = std::move(host->text);
    url_.host_type = host->type;
    return true;
  }
  // The host state at its end: a ":" before the port, or the end of the authority. Sets the
  // host and moves past it; false on failure.
  bool host_state_end(std::size_t end) {
    const std::string_view buffer = in_.substr(pos_, end - pos_);
    const bool colon = at(end) == ':';
    if (buffer.empty() && (colon || special())) return false;
    if (!set_host(buffer)) return false;
    pos_ = colon ? end + 1 : end;
    return true;
  }
  // @see https://url.spec.whatwg.org/#shorten-a-urls-path
  void shorten_path() {
    if (type_ == SchemeType::File && is_drive_letter_path(url_.path)) return;
    const std::size_t slash = url_.path.rfind('/');
    if (slash != std::string::npos) url_.path.resize(slash);
  }
  State path_state();
  State opaque_path_state();

  std::string_view in_;
  std::size_t n_;
  const Url* base_;
  Url url_;
  SchemeType type_ = SchemeType::NotSpecial;
  std::size_t pos_ = 0;
};

// Consumes path segments until the query, the fragment or the end.
// @see https://url.spec.whatwg.org/#path-state
State Parser::path_state() {
  // Most paths need no work: no dot segment, nothing to percent-encode, no backslash. They
  // are copied in one piece; anything else goes through the segment loop below.
  if (type_ != SchemeType::File) {
    std::size_t end = pos_;
    bool plain = end >= n_ || (in_[end] != '.' && in_[end] != '%');
    while (plain && end < n_) {
      const auto c = static_cast<unsigned char>(in_[end]);
      if (c == '/') {
        plain = end + 1 >= n_ || (in_[end + 1] != '.' && in_[end + 1] != '%');
      } else if (charset::in_set(c, EncodeSet::Path) || (c == '\\' && special())) {
        break;
      }
      ++end;
    }
    if (plain && (end == n_ || in_[end] == '?' || in_[end] == '#')) {
      url_.path.reserve(url_.path.size() + end - pos_ + 1);
      url_.path.push_back('/');
      url_.path.append(in_.data() + pos_, end - pos_);
      pos_ = end + 1;
      if (end == n_) return State::Done;
      if (in_[end] == '?') {
        url_.query.emplace();
        return State::Query;
      }
      url_.fragment.emplace();
      return State::Fragment;
    }
  }
  for (;;) {
    std::size_t end = pos_;
    if (special()) {
      while (end < n_) {
        const char c = in_[end];
        if (c == '/' || c == '\\' || c == '?' || c == '#') break;
        ++end;
      }
    } else {
      while (end < n_) {
        const char c = in_[end];
        if (c == '/' || c == '?' || c == '#') break;
        ++end;
      }
    }
    const std::string_view segment = in_.substr(pos_, end - pos_);
    const int c = at(end);
    const bool slash = c == '/' || (c == '\\' && special());
    if (is_double_dot_segment(segment)) {
      shorten_path();
      if (!slash) url_.path.push_back('/');
    } else if (is_single_dot_segment(segment)) {
      if (!slash) url_.path.push_back('/');
    } else if (type_ == SchemeType::File && url_.path.empty() && is_windows_drive_letter(segment)) {
      const char drive[3] = {'/', segment[0], ':'};
      url_.path.append(drive, 3);
    } else {
      url_.path.push_back('/');
      percent_encode(segment, EncodeSet::Path, url_.path);
    }
    pos_ = end + 1;
    if (slash) continue;
    if (c == '?') {
      url_.query.emplace();
      return State::Query;
    }
    if (c == '#') {
      url_.fragment.emplace();
      return State::Fragment;
    }
    return State::Done;
  }
}

// @see https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
State Parser::opaque_path_state() {
  std::size_t end = pos_;
  while (end < n_ && in_[end] != '?' && in_[end] != '#') ++end;
  std::string_view text = in_.substr(pos_, end - pos_);
  // A space just before the query or the fragment is encoded, so that it survives their removal.
  const bool encode_last_space = end < n_ && !text.empty() && text.back() == ' ';
  if (encode_last_space) text.remove_suffix(1);
  percent_encode(text, EncodeSet::C0Control, url_.path);
  if (encode_last_space) url_.path.append("%20");
  pos_ = end + 1;
  if (end == n_) return State::Done;
  if (in_[end] == '?') {
    url_.query.emplace();
    return State::Query;
  }
  url_.fragment.emplace();
  return State::Fragment;
}

std::optional<Url> Parser::run() {
  State state = State::SchemeStart;
  for (;;) {
    const int c = at(pos_);
    switch (state) {
      case State::SchemeStart: {
        // The scheme start and scheme states together.
        if (c != kEof && charset::is_alpha(static_cast<unsigned char>(c))) {
          std::size_t end = 1;
          while (end < n_ && charset::is(static_cast<unsigned char>(in_[end]), charset::kSchemeTail)) ++end;
          if (end < n_ && in_[end] == ':') {
            url_.scheme.resize(end);
            for (std::size_t i = 0; i < end; ++i) url_.scheme[i] = charset::to_lower(in_[i]);
            type_ = scheme_type(url_.scheme);
            pos_ = end + 1;
            if (type_ == SchemeType::File) {
              state = State::File;
            } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
              state = State::SpecialRelativeOrAuthority;
            } else if (special()) {
              state = State::SpecialAuthoritySlashes;
            } else if (at(pos_) == '/') {
              state = State::PathOrAuthority;
              ++pos_;
            } else {
              url_.opaque_path = true;
              state = State::OpaquePath;
            }
            break;
          }
        }
        state = State::NoScheme;
        pos_ = 0;
        break;
      }

      case State::NoScheme: {
        if (base_ == nullptr || (base_->opaque_path && c != '#')) return std::nullopt;
        if (base_->opaque_path) {
          set_scheme(base_->scheme, scheme_type(base_->scheme));
          url_.opaque_path = true;
          url_.path = base_->path;
          url_.query = base_->query;
          url_.fragment.emplace();
          ++pos_;
          state = State::Fragment;
        } else if (base_->scheme != "file") {
          state = State::Relative;
        } else {
          state = State::File;
        }
        break;
      }

      case State::SpecialRelativeOrAuthority: {
        if (c == '/' && at(pos_ + 1) == '/') {
          pos_ += 2;
          state = State::SpecialAuthorityIgnoreSlashes;
        } else {
          state = State::Relative;
        }
        break;
      }

      case State::PathOrAuthority: {
        if (c == '/') {
          ++pos_;
          state = State::Authority;
        } else {
          state = State::Path;
        }
        break;
      }

      case State::Relative: {
        set_scheme(base_->scheme, scheme_type(base_->scheme));
        if (c == '/' || (c == '\\' && special())) {
          ++pos_;
          state = State::RelativeSlash;
          break;
        }
        copy_base_authority();
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
          url_.query.emplace();
          ++pos_;
          state = State::Query;
        } else if (c == '#') {
          url_.fragment.emplace();
          ++pos_;
          state = State::Fragment;
        } else if (c != kEof) {
          url_.query.reset();
          shorten_path();
          state = State::Path;
        } else {
          state = State::Done;
        }
        break;
      }

      case State::RelativeSlash: {
        if (special() && (c == '/' || c == '\\')) {
          ++pos_;
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          ++pos_;
          state = State::Authority;
        } else {
          copy_base_authority();
          state = State::Path;
        }
        break;
      }

      case State::SpecialAuthoritySlashes: {
        if (c == '/' && at(pos_ + 1) == '/') pos_ += 2;
        state = State::SpecialAuthorityIgnoreSlashes;
        break;
      }

      case State::SpecialAuthorityIgnoreSlashes: {
        while (pos_ < n_ && (in_[pos_] == '/' || in_[pos_] == '\\')) ++pos_;
        state = State::Authority;
        break;
      }

      case State::Authority: {
        // The userinfo ends at the last "@" before the end of the authority; an earlier "@"
        // belongs to it (percent-encoded), and its first ":" separates the password. The same
        // scan finds the first ":", "[" or "]" of the host.
        std::size_t end = pos_;
        std::size_t at_sign = std::string_view::npos;
        std::size_t host_mark = std::string_view::npos;
        const std::uint8_t stops = kAuthorityStop | (special() ? kBackslash : 0);
        for (; end < n_; ++end) {
          const std::uint8_t cls = kStopTable[static_cast<unsigned char>(in_[end])];
          if (cls == 0) continue;
          if ((cls & stops) != 0) break;
          if ((cls & kAtSign) != 0) {
            at_sign = end;
            host_mark = std::string_view::npos;
          } else if ((cls & kHostMark) != 0 && host_mark == std::string_view::npos) {
            host_mark = end;
          }
        }
        if (at_sign != std::string_view::npos) {
          const std::string_view userinfo = in_.substr(pos_, at_sign - pos_);
          const std::size_t colon = userinfo.find(':');
          percent_encode(userinfo.substr(0, colon), EncodeSet::Userinfo, url_.username);
          if (colon != std::string_view::npos) {
            percent_encode(userinfo.substr(colon + 1), EncodeSet::Userinfo, url_.password);
          }
          if (at_sign + 1 == end) return std::nullopt;
          pos_ = at_sign + 1;
        }
        if (host_mark == std::string_view::npos) {
          if (!host_state_end(end)) return std::nullopt;
          state = State::PathStart;
        } else if (in_[host_mark] == ':') {
          if (!host_state_end(host_mark)) return std::nullopt;
          state = State::Port;
        } else {
          state = State::Host;
        }
        break;
      }

      case State::Host: {
        // Only hosts with brackets come here; the authority state did the others.
        std::size_t end = pos_;
        bool inside_brackets = false;
        const std::uint8_t stops = kAuthorityStop | kHostMark | (special() ? kBackslash : 0);
        for (; end < n_; ++end) {
          const char ch = in_[end];
          const std::uint8_t cls = kStopTable[static_cast<unsigned char>(ch)];
          if ((cls & stops) == 0) continue;
          if ((cls & kHostMark) == 0) break;
          if (ch == ':' && !inside_brackets) break;
          if (ch == '[') inside_brackets = true;
          if (ch == ']') inside_brackets = false;
        }
        if (!host_state_end(end)) return std::nullopt;
        state = at(end) == ':' ? State::Port : State::PathStart;
        break;
      }

      case State::Port: {
        std::size_t end = pos_;
        std::uint32_t port = 0;
        while (end < n_ && charset::is_digit(static_cast<unsigned char>(in_[end]))) {
          port = port * 10 + static_cast<std::uint32_t>(in_[end] - '0');
          if (port > 65535) return std::nullopt;
          ++end;
        }
        if (!ends_component(at(end))) return std::nullopt;
        if (end > pos_) {
          if (default_port(type_) == port) {
            url_.port.reset();
          } else {
            url_.port = static_cast<std::uint16_t>(port);
          }
        }
        pos_ = end;
        state = State::PathStart;
        break;
      }

      case State::File: {
        set_scheme("file", SchemeType::File);
        url_.host.emplace();
        url_.host_type = HostType::Empty;
        if (c == '/' || c == '\\') {
          ++pos_;
          state = State::FileSlash;
        } else if (base_ != nullptr && base_->scheme == "file") {
          url_.host = base_->host;
          url_.host_type = base_->host_type;
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            url_.query.emplace();
            ++pos_;
            state = State::Query;
          } else if (c == '#') {
            url_.fragment.emplace();
            ++pos_;
            state = State::Fragment;
          } else if (c != kEof) {
            url_.query.reset();
            if (!starts_with_windows_drive_letter(in_.substr(pos_))) {
              shorten_path();
            } else {
              url_.path.clear();
            }
            state = State::Path;
          } else {
            state = State::Done;
          }
        } else {
          state = State::Path;
        }
        break;
      }

      case State::FileSlash: {
        if (c == '/' || c == '\\') {
          ++pos_;
          state = State::FileHost;
          break;
        }
        if (base_ != nullptr && base_->scheme == "file") {
          url_.host = base_->host;
          url_.host_type = base_->host_type;
          if (!starts_with_windows_drive_letter(in_.substr(pos_)) &&
              first_segment_is_drive_letter(base_->path)) {
            url_.path.assign(base_->path, 0, 3);
          }
        }
        state = State::Path;
        break;
      }

      case State::FileHost: {
        std::size_t end = pos_;
        while (end < n_ && in_[end] != '/' && in_[end] != '\\' && in_[end] != '?' && in_[end] != '#') ++end;
        const std::string_view buffer = in_.substr(pos_, end - pos_);
        if (is_windows_drive_letter(buffer)) {
          // The drive letter is the first path segment, not a host.
          state = State::Path;
        } else if (buffer.empty()) {
          url_.host.emplace();
          url_.host_type = HostType::Empty;
          pos_ = end;
          state = State::PathStart;
        } else {
          if (!set_host(buffer)) return std::nullopt;
          if (*url_.host == "localhost") {
            url_.host->clear();
            url_.host_type = HostType::Empty;
          }
          pos_ = end;
          state = State::PathStart;
        }
        break;
      }

      case State::PathStart: {
        if (special()) {
          if (c == '/' || c == '\\') ++pos_;
          state = State::Path;
        } else if (c == '?') {
          url_.query.emplace();
          ++pos_;
          state = State::Query;
        } else if (c == '#') {
          url_.fragment.emplace();
          ++pos_;
          state = State::Fragment;
        } else if (c != kEof) {
          if (c == '/') ++pos_;
          state = State::Path;
        } else {
          state = State::Done;
        }
        break;
      }

      case State::Path:
        state = path_state();
        break;

      case State::OpaquePath:
        state = opaque_path_state();
        break;

      case State::Query: {
        std::size_t end = pos_ < n_ ? in_.find('#', pos_) : std::string_view::npos;
        if (end == std::string_view::npos) end = n_;
        url_.query->reserve(end - pos_);
        percent_encode(in_.substr(pos_, end - pos_), special() ? EncodeSet::SpecialQuery : EncodeSet::Query,
                       *url_.query);
        if (end < n_) {
          url_.fragment.emplace();
          pos_ = end + 1;
          state = State::Fragment;
        } else {
          state = State::Done;
        }
        break;
      }

      case State::Fragment: {
        if (pos_ < n_) {
          url_.fragment->reserve(n_ - pos_);
          percent_encode(in_.substr(pos_), EncodeSet::Fragment, *url_.fragment);
        }
        state = State::Done;
        break;
      }

      case State::Done:
        return std::move(url_);
    }
  }
}

// C0 controls and space, trimmed from both ends of the input.
constexpr bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

constexpr bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<Url> parse(std::string_view input, const Url* base) {
  std::size_t begin = 0;
  std::size_t end = input.size();
  while (begin < end && is_c0_or_space(input[begin])) ++begin;
  while (end > begin && is_c0_or_space(input[end - 1])) --end;
  std::string_view text = input.substr(begin, end - begin);

  bool has_tab_or_newline = false;
  bool has_non_ascii = false;
  std::size_t i = 0;
  // Eight bytes at a time, looking only closer at words with a byte below 0x0E or above 0x7F.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (((word - kOnes * 0x0E) | word) & kHighs) {
      for (std::size_t k = i; k < i + 8; ++k) {
        has_tab_or_newline = has_tab_or_newline || is_tab_or_newline(text[k]);
        has_non_ascii = has_non_ascii || static_cast<unsigned char>(text[k]) >= 0x80;
      }
    }
  }
  for (; i < text.size(); ++i) {
    has_tab_or_newline = has_tab_or_newline || is_tab_or_newline(text[i]);
    has_non_ascii = has_non_ascii || static_cast<unsigned char>(text[i]) >= 0x80;
  }
  std::string cleaned;
  if (has_tab_or_newline) {
    cleaned.reserve(text.size());
    for (const char ch : text) {
      if (!is_tab_or_newline(ch)) cleaned.push_back(ch);
    }
    text = cleaned;
  }
  // The Standard parses scalar values: invalid UTF-8 is decoded to U+FFFD first.
  if (has_non_ascii && utf8::find_invalid(text) != text.size()) {
    std::string replaced;
    replaced.reserve(text.size() + 16);
    utf8::append_replacing(text, replaced);
    cleaned = std::move(replaced);
    text = cleaned;
  }
  return Parser(text, base).run();
}

}  // namespace tallowby::url
