// What the PipeWire registry tells about the applications that play sound, as plain records, and
// the decisions over them: which applications a page can pick and which ports a capture links.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/audio/sources.h"
#include "desktop/platform/computer_audio.h"

namespace tallowby::desktop::platform::pipewire {

// The application properties a client or a node carries (empty when absent).
struct AppProps {
  std::int32_t pid = 0;  // application.process.id
  std::string name;      // application.name
  std::string binary;    // application.process.binary
  bool operator==(const AppProps&) const = default;
};

struct ClientRecord {
  bool known = false;  // its full properties have arrived
  AppProps app;
  std::int32_t sec_pid = 0;  // pipewire.sec.pid: the connecting process (pipewire-pulse for Pulse clients)
  // pipewire.access.portal.app_id: the application a sandboxed client belongs to, which PipeWire
  // reads from the sandbox (never from the client). The engine's sandboxed web processes carry this
  // application's id, and, in a process-id namespace of their own, no process id of ours.
  std::string sandbox_app_id = {};
};

struct NodeRecord {
  std::uint32_t client = 0;  // client.id; 0 when none
  bool output_stream = false;  // media.class Stream/Output/Audio
  bool known = false;          // its full properties and state have arrived
  bool running = false;
  AppProps app;
};

struct PortRecord {
  std::uint32_t node = 0;
  bool output = false;
  bool monitor = false;
  std::string channel;  // audio.channel: FL, FR, MONO, ...
};

// The part of the PipeWire graph that capture needs, keyed by global id.
struct Graph {
  std::map<std::uint32_t, ClientRecord> clients;
  std::map<std::uint32_t, NodeRecord> nodes;
  std::map<std::uint32_t, PortRecord> ports;
};

// Whether a process id is this application's own process or one of its descendants.
using SelfTest = std::function<bool(std::int32_t pid)>;

// One process record per client that has audio output streams, in client id order: owner from
// the nodes' application properties, else the client's; object = the client's global id.
std::vector<audio::AudioProcess> audio_processes(const Graph& graph, const SelfTest& is_self);

// Whether a node belongs to this application: its process tree, by the node's or its client's
// process ids, or a client PipeWire found in this application's sandbox.
bool node_is_self(const Graph& graph, const NodeRecord& node, const SelfTest& is_self);

// The output stream nodes a capture takes in: with AllExcept every other application's nodes whose
// properties are known (never this application's, even when a client of its own appeared after the
// capture began); with Only the nodes of the given clients.
std::vector<std::uint32_t> captured_nodes(const Graph& graph, CaptureMode mode,
                                          std::span<const std::uint32_t> clients, const SelfTest& is_self);

// The links (output port, input port) from the captured nodes into the capture node `sink`:
// FL to FL, FR to FR, MONO to both; monitor ports and other channels are left out.
std::vector<std::pair<std::uint32_t, std::uint32_t>> capture_links(const Graph& graph,
                                                                   std::span<const std::uint32_t> nodes,
                                                                   std::uint32_t sink);

}  // namespace tallowby::desktop::platform::pipewire
