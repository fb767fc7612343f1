// Whether a login job of the Bridge runs a given program.
#pragma once

#include <string_view>

namespace tallowby::bridge {

// True when the first program argument of the launch-agent property list `text` is exactly
// `program` once its XML entities are unescaped.
bool login_job_runs(std::string_view text, std::string_view program);

}  // namespace tallowby::bridge
