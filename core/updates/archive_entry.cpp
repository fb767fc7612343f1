#include "core/updates/archive_entry.h"

#include <optional>
#include <vector>

namespace tallowby::updates {
namespace {

// The non-empty components other than ".", or nothing when a ".." occurs.
std::optional<std::vector<std::string_view>> components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto end = path.find('/');
    const auto part = path.substr(0, end);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.push_back(part);
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return parts;
}

// Whether `target`, read from the directory `dir` (components below the top), stays inside the
// tree.
bool stays_inside(std::vector<std::string_view> dir, std::string_view target) {
  while (!target.empty()) {
    const auto end = target.find('/');
    const auto part = target.substr(0, end);
    if (part == "..") {
      if (dir.empty()) return false;
      dir.pop_back();
    } else if (!part.empty() && part != ".") {
      dir.push_back(part);
    }
    if (end == std::string_view::npos) break;
    target.remove_prefix(end + 1);
  }
  return true;
}

Error refused(const ArchiveEntry& entry, const std::string& why) { return {why + ": " + entry.path}; }

}  // namespace

std::string release_top_directory(std::string_view version) { return "tallowby-" + std::string(version); }

Result<std::string> place_entry(const ArchiveEntry& entry, std::string_view top) {
  if (entry.path.empty()) return Error{"an archive entry has no name"};
  if (entry.path.front() == '/') return refused(entry, "absolute path");
  const auto parts = components(entry.path);
  if (!parts) return refused(entry, "path with '..'");
  if (parts->empty() || parts->front() != top) {
    return refused(entry, "outside the top directory " + std::string(top) + "/");
  }
  if (parts->size() == 1 && entry.kind != EntryKind::Directory) {
    return refused(entry, "the top entry is not a directory");
  }
  switch (entry.kind) {
    case EntryKind::Other:
      return refused(entry, "not a file, directory or symbolic link");
    case EntryKind::Hardlink:
      return refused(entry, "hard links are not accepted");
    case EntryKind::Symlink:
      if (entry.link_target.empty()) return refused(entry, "symbolic link without a target");
      if (entry.link_target.front() == '/') return refused(entry, "symbolic link to an absolute path");
      if (!stays_inside({parts->begin() + 1, parts->end() - 1}, entry.link_target)) {
        return refused(entry, "symbolic link leading outside " + std::string(top) + "/");
      }
      break;
    case EntryKind::File:
    case EntryKind::Directory:
      break;
  }
  std::string placed;
  for (auto part = parts->begin() + 1; part != parts->end(); ++part) {
    if (!placed.empty()) placed += '/';
    placed += *part;
  }
  return placed;
}

std::uint32_t unpacked_mode(EntryKind kind, std::uint32_t archive_mode) {
  if (kind == EntryKind::Directory) return 0755;
  return (archive_mode & 0111) != 0 ? 0755 : 0644;
}

}  // namespace tallowby::updates
