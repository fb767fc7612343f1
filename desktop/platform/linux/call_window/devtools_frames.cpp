/*
 * Cuts a stream of bytes into NUL-terminated messages, holding an unfinished one between reads.
 */
#include "desktop/platform/linux/call_window/devtools_frames.h"

namespace tallowby::desktop::platform::os {

void DevToolsFrames::feed(std::string_view bytes, const std::function<void(std::string_view)>& message) {
  while (!bytes.empty()) {
    const auto end = bytes.find('\0');
    const auto part = bytes.substr(0, end);
    // Kept and new bytes count together: with 10 bytes of room left, a part of 11 starts the
    // skipping.
    if (!skipping_ && pending_.size() + part.size() > max_message_bytes) {
      skipping_ = true;
      ++dropped_;
      pending_.clear();
      pending_.shrink_to_fit();
    }
    if (end == std::string_view::npos) {
      if (!skipping_) pending_.append(part);
      return;
    }
    if (!skipping_) {
      // A message whole within one read is passed on uncopied; the view holds only during the
      // call.
      if (pending_.empty()) {
        message(part);
      } else {
        pending_.append(part);
        message(pending_);
        pending_.clear();
        // A long message once does not keep its memory for the rest of the call.
        if (pending_.capacity() > (1u << 20)) pending_.shrink_to_fit();
      }
    }
    skipping_ = false;
    bytes.remove_prefix(end + 1);
  }
}

}  // namespace tallowby::desktop::platform::os
