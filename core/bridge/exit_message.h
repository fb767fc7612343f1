// What the tray menu says when the Bridge child failed soon after starting.
#pragma once

#include <string>
#include <string_view>

namespace tallowby::bridge {

// The last non-blank line of the log's tail, without a leading "[time level] " prefix: a line
// that starts with "[" loses everything up to the first "] ". "The Bridge stopped" when nothing
// is left.
std::string stopped_message_from_log(std::string_view log_tail);

}  // namespace tallowby::bridge
