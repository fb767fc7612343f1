// What the page's reader of a capture's samples does with each read of its socket.
#include "desktop/platform/gtk/web_extension/channel_protocol.h"

#include <gtest/gtest.h>

namespace tallowby::desktop::platform::gtk::channels {
namespace {

TEST(SamplePackets, OnlyWholeFramesOfAtMostTheLargestBlockReachThePage) {
  constexpr std::size_t capacity = max_packet_bytes;
  struct Case {
    const char* what;
    long size;
    int error;
    bool hung_up;
    PacketFate fate;
  };
  const Case cases[] = {
      {"a block", 16384, 0, false, PacketFate::Deliver},
      {"one frame", 4, 0, false, PacketFate::Deliver},
      {"the largest block", static_cast<long>(capacity), 0, false, PacketFate::Deliver},
      {"the last block before the end", 16384, 0, true, PacketFate::Deliver},
      {"nothing waiting", -1, EAGAIN, false, PacketFate::Wait},
      {"interrupted", -1, EINTR, false, PacketFate::Wait},
      {"the shell's end closed", 0, 0, true, PacketFate::End},
      {"a broken socket", -1, ECONNRESET, false, PacketFate::End},
      {"an empty packet", 0, 0, false, PacketFate::Reject},
      {"one byte", 1, 0, false, PacketFate::Reject},
      {"part of a frame", 4098, 0, false, PacketFate::Reject},
      {"longer than the largest block", static_cast<long>(capacity) + 4, 0, false, PacketFate::Reject},
  };
  for (const auto& c : cases) EXPECT_EQ(packet_fate(c.size, c.error, c.hung_up, capacity), c.fate) << c.what;
}

}  // namespace
}  // namespace tallowby::desktop::platform::gtk::channels
