// Which entries of a release archive may be unpacked, and where. A release archive holds one top
// directory "tallowby-{version}/" whose content becomes the version's directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tallowby::updates {

enum class EntryKind : std::uint8_t { File, Directory, Symlink, Hardlink, Other };

struct ArchiveEntry {
  std::string path;  // as the archive names it
  EntryKind kind = EntryKind::File;
  std::string link_target;  // symbolic and hard links
};

// The top directory a release of `version` must have.
std::string release_top_directory(std::string_view version);

// The entry's path inside the version's directory ("bin/tallowby"; "" for the top directory
// itself), or why it is refused: an absolute path, a ".." component, a path outside `top`, a
// device, pipe or socket, a hard link, a symbolic link to an absolute path or leading out of the
// tree, or a top entry that is no directory. Paths are compared lexically; the unpacker checks
// where links really lead once they exist.
Result<std::string> place_entry(const ArchiveEntry& entry, std::string_view top);

// Permissions of an unpacked entry: directories 0755, files 0755 when the archive marks any
// execute bit and 0644 otherwise; set-id and sticky bits and others' write are never kept.
std::uint32_t unpacked_mode(EntryKind kind, std::uint32_t archive_mode);

}  // namespace tallowby::updates
