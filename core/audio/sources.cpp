#include "core/audio/sources.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/audio/json_string.h"

namespace tallowby::audio {
namespace {

// Full Unicode lower-casing without a language's special rules.
std::string lower_case(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

}  // namespace

bool is_self_process(std::int32_t pid, std::int32_t responsible_pid, std::int32_t self_pid,
                     std::int32_t self_responsible_pid) {
  if (pid <= 0) return false;
  return pid == self_pid || (self_responsible_pid >= 1 && responsible_pid == self_responsible_pid);
}

std::vector<AudioSource> source_list(std::span<const AudioProcess> processes,
                                     std::optional<std::string_view> self_id) {
  std::vector<std::string_view> excluded;
  if (self_id) excluded.push_back(*self_id);
  for (const AudioProcess& process : processes) {
    if (process.is_self && process.owner) excluded.push_back(process.owner->bundle_id);
  }

  std::vector<AudioSource> entries;
  std::vector<bool> regular;
  for (const AudioProcess& process : processes) {
    if (process.is_self || !process.owner) continue;
    const AudioOwner& owner = *process.owner;
    if (std::find(excluded.begin(), excluded.end(), owner.bundle_id) != excluded.end()) continue;
    const auto known = std::find_if(entries.begin(), entries.end(),
                                    [&](const AudioSource& entry) { return entry.id == owner.bundle_id; });
    if (known != entries.end()) {
      known->playing = known->playing || process.playing;
    } else {
      entries.push_back({owner.bundle_id, owner.name, process.playing});
      regular.push_back(owner.regular);
    }
  }

  struct Kept {
    AudioSource source;
    std::string key;
  };
  std::vector<Kept> kept;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!regular[i] && !entries[i].playing) continue;
    std::string key = lower_case(entries[i].name);
    kept.push_back({std::move(entries[i]), std::move(key)});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    if (a.source.playing != b.source.playing) return a.source.playing;
    return a.key < b.key;  // std::string compares as unsigned bytes
  });

  std::vector<AudioSource> sources;
  sources.reserve(kept.size());
  for (Kept& entry : kept) sources.push_back(std::move(entry.source));
  return sources;
}

std::vector<std::uint32_t> tap_processes(std::span<const AudioProcess> processes,
                                         std::optional<std::string_view> source) {
  std::vector<std::uint32_t> objects;
  for (const AudioProcess& process : processes) {
    const bool chosen = source ? process.owner && process.owner->bundle_id == *source : process.is_self;
    if (chosen) objects.push_back(process.object);
  }
  return objects;
}

std::string sources_json(std::span<const AudioSource> sources) {
  std::string out = "[";
  for (const AudioSource& source : sources) {
    if (out.size() > 1) out.push_back(',');
    out.append("{\"id\":");
    append_json_string(out, source.id);
    out.append(",\"name\":");
    append_json_string(out, source.name);
    out.append(source.playing ? ",\"playing\":true}" : ",\"playing\":false}");
  }
  out.push_back(']');
  return out;
}

}  // namespace tallowby::audio
