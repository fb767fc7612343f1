// What the shell's views and the web process extension agree on: the names of the page channels'
// messages, the document numbers that tie a post to the document that got the channel, and the
// largest packet of samples.
#pragma once

#include <cerrno>
#include <cstddef>

namespace tallowby::desktop::platform::gtk::channels {

// Page → view, (s body, s document address, t document): a request of the computer-audio object.
// View → page, (s kind, s text) or (s kind, ay samples), or "channel" with a socket: its results.
inline constexpr char system_audio[] = "tallowbySystemAudio";
// Page → view, (s body, s document address, t document): the WebRTC stand-in's requests.
inline constexpr char calls[] = "tallowbyCalls";
// Page → view, (t document): the main frame has a new document, with this number. Numbers start
// at a random value per page, so that no two documents a view shows share one, even across web
// processes; a post that carries another number than the view's newest is from an older document
// and is dropped.
inline constexpr char document[] = "tallowbyDocument";

// Every packet of samples is whole stereo 16-bit frames and at most this long; longer blocks go
// as several packets.
inline constexpr std::size_t frame_bytes = 4;
inline constexpr std::size_t max_packet_bytes = 64 * 1024;

// What the page's reader does with one read of its sample socket.
enum class PacketFate {
  Deliver,  // a block for the page
  Wait,     // nothing more now: read again at the next wake-up
  End,      // the shell closed its end: the capture is over
  Reject,   // not a block: dropped, and said so in the log
};

// `size` is what recv gave with MSG_TRUNC (a packet's whole length, even past the buffer), or -1
// with `error`; `hung_up` tells whether the wake-up came with a hang-up. A packet socket reads its
// end and an empty packet alike: only the hang-up tells them apart.
constexpr PacketFate packet_fate(long size, int error, bool hung_up, std::size_t capacity) {
  if (size < 0) return error == EAGAIN || error == EWOULDBLOCK || error == EINTR ? PacketFate::Wait : PacketFate::End;
  if (size == 0) return hung_up ? PacketFate::End : PacketFate::Reject;
  const auto bytes = static_cast<std::size_t>(size);
  if (bytes > capacity || bytes % frame_bytes != 0) return PacketFate::Reject;
  return PacketFate::Deliver;
}

}  // namespace tallowby::desktop::platform::gtk::channels
