// The text of the last-location file: one compact JSON object {"url":"…"} holding the location
// the next start resumes at.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallowby::plan {

// The saved location: the member "url" of the JSON object in `text` when it is a string. Nothing
// for text that is no JSON object, or whose "url" is missing or not a string; other members are
// ignored, and of a repeated "url" the last one counts.
std::optional<std::string> read_last_location(std::string_view text);

// The file's text for `location`, with no white space and no line break at the end. Nothing when
// `location` is not valid UTF-8, as JSON cannot carry it.
std::optional<std::string> last_location_text(std::string_view location);

}  // namespace tallowby::plan
