// Text shown where a server may read markup: the body of a desktop notification, which servers that
// announce "body-markup" read as a small XML subset (bold, links, images).
// @see https://specifications.freedesktop.org/notification-spec/latest/markup.html
#pragma once

#include <string>
#include <string_view>

namespace tallowby::text {

// `text` as it reads, with "&", "<" and ">" written as entities so that no part of it is markup.
std::string escape_markup(std::string_view text);

}  // namespace tallowby::text
