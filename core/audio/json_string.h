// String literals that are valid both as JSON (ECMA-404) and as JavaScript source, for the
// scripts evaluated in pages and the JSON texts they receive.
#pragma once

#include <string>
#include <string_view>

namespace tallowby::audio {

// `text` in double quotes with the double quote, the backslash, line feed, carriage return,
// U+2028, U+2029 and every other control character below U+0020 escaped; everything else is
// copied. Ill-formed UTF-8 becomes U+FFFD, so the literal is always well-formed text.
std::string json_string(std::string_view text);

// Appends `json_string(text)` to `out`.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tallowby::audio
