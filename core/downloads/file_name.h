// The file a download is saved as: the name a server or a page suggests, made into a plain file
// name of the download directory that names no other file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tallowby::downloads {

inline constexpr std::string_view fallback_file_name = "download";
// Room is left below the usual 255-byte limit of a file name for a " (n)" suffix.
inline constexpr std::size_t max_file_name_bytes = 200;

// The suggested name reduced to one file name: its last path component ("/" and "\" both
// separate), ill-formed UTF-8 replaced by U+FFFD, without control characters or the invisible
// marks that reorder text, without leading dots and without white space at either end, cut to
// `max_file_name_bytes` with its extension kept. `fallback_file_name` when nothing is left.
std::string safe_file_name(std::string_view suggested);

// `name` when `taken` says it is free, else the first free one of "stem (2).ext", "stem (3).ext",
// …; nothing when the first 9999 are all taken. A ".tar" before the extension stays with it.
std::optional<std::string> unique_file_name(std::string_view name,
                                            const std::function<bool(const std::string&)>& taken);

}  // namespace tallowby::downloads
