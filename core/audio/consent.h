// The user's consent to computer-audio capture: which service origins may capture without asking,
// as kept in the data directory's "computer-audio.json", the question and the texts around it.
// Nothing on Linux asks the user before a program records what the computer plays, so the shell
// asks, once per origin, and shows while a capture runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/menu/menu.h"

namespace tallowby::audio {

inline constexpr std::string_view consent_file_name = "computer-audio.json";

inline constexpr std::string_view allow_button_text = "Allow";
inline constexpr std::string_view dont_allow_button_text = "Don't Allow";
// The page's start is rejected with this when the user said no.
inline constexpr std::string_view not_allowed_text = "The user did not allow capturing the computer's audio.";
// The page's start is rejected with this when a newer start of the shell took its place.
inline constexpr std::string_view superseded_text = "Superseded by a newer start";

inline constexpr std::string_view sharing_text = "Sharing computer audio";
inline constexpr std::string_view stop_sharing_text = "Stop Sharing Computer Audio";
inline constexpr std::string_view forget_permission_text = "Forget Computer Audio Permission";

// The origin that a page at `page_url` asks for: the serialized origin of an http or https URL;
// nothing for any other (an opaque origin can never be remembered).
std::optional<std::string> consent_origin(std::string_view page_url);

// "Allow {host} to capture your computer's audio?", with the origin's host.
std::string consent_question(std::string_view origin);

// The origins a file's text allows: {"allowed": ["https://origin", …]}. Text that is not such a
// document allows nothing; entries that are not origins are left out.
std::vector<std::string> read_allowed_origins(std::string_view text);
// The file's text for `origins`.
std::string allowed_origins_text(const std::vector<std::string>& origins);

// The tray's tooltip while a capture runs.
std::string sharing_tooltip(std::string_view tooltip);
// The tray's rows for the capture: a row that ends it while one runs, none otherwise.
menu::MenuRows sharing_rows(bool sharing);

}  // namespace tallowby::audio
