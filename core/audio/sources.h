// The applications a page may capture alone, and the processes a capture taps, decided over
// plain records of the audio processes a platform reports.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tallowby::audio {

// The application that owns an audio process.
struct AudioOwner {
  std::string bundle_id;
  std::string name;      // the display name; the bundle id when the application has none
  bool regular = false;  // an ordinary application with windows, not a background agent
  bool operator==(const AudioOwner&) const = default;
};

// One process the audio system knows as a client, in the order the system lists them.
struct AudioProcess {
  std::optional<AudioOwner> owner;  // the responsible process's application, else its own
  std::uint32_t object = 0;         // the audio system's id of the process
  bool is_self = false;             // see `is_self_process`
  bool playing = false;             // it is producing output now
  bool operator==(const AudioProcess&) const = default;
};

// One entry of the source list sent to a page.
struct AudioSource {
  std::string id;  // the owner's bundle id
  std::string name;
  bool playing = false;
  bool operator==(const AudioSource&) const = default;
};

// Whether a process belongs to this application: its id is positive and is this process, or this
// application's responsible process is known (1 or more) and is also the process's.
bool is_self_process(std::int32_t pid, std::int32_t responsible_pid, std::int32_t self_pid,
                     std::int32_t self_responsible_pid);

// The applications that can be captured alone: one entry per application other than this one
// (`self_id` is this application's bundle id, when known), playing when any of its processes
// plays, kept when regular or playing, playing entries first and then by lower-cased name.
std::vector<AudioSource> source_list(std::span<const AudioProcess> processes,
                                     std::optional<std::string_view> self_id);

// The process objects a capture is built from. Without a source: this application's processes,
// which the capture leaves out. With a source id: every process whose owner's bundle id is
// exactly that id (possibly none), which the capture mixes.
std::vector<std::uint32_t> tap_processes(std::span<const AudioProcess> processes,
                                         std::optional<std::string_view> source);

// The JSON array of the list, without white space: objects with "id", "name", "playing".
std::string sources_json(std::span<const AudioSource> sources);

}  // namespace tallowby::audio
