// The end of a program's output, as shown to the user when the program failed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tallowby::bridge {

// The last `count` non-blank lines of `text`, each without trailing white space, joined with
// "\n". Lines end at "\n", with one "\r" before it dropped.
std::string last_lines(std::string_view text, std::size_t count);

}  // namespace tallowby::bridge
