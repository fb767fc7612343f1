// The start-up trace: with TALLOWBY_DESKTOP_TRACE_STARTUP=1 each step of the start writes one line
// to the standard error stream the first time it happens: "startup: <milliseconds since the
// process began> <milliseconds of CPU its thread has used> <step>". Off, a step costs one atomic
// load. bench/desktop/trace reads it.
#pragma once

#include <chrono>
#include <string_view>

namespace tallowby::desktop::startup_trace {

// Turns the trace on; `process_start` is when the process began, on the steady clock.
void enable(std::chrono::steady_clock::time_point process_start);
bool enabled();
// Safe from any thread; a step already written is not written again.
void step(std::string_view name);

}  // namespace tallowby::desktop::startup_trace
