#include "desktop/platform/linux/pipewire/graph.h"

#include "core/build_config.h"

#include <algorithm>

namespace tallowby::desktop::platform::pipewire {
namespace {

// A field of the node's properties when it has one, else the client's.
AppProps merged(const AppProps& node, const AppProps& client) {
  return AppProps{node.pid > 0 ? node.pid : client.pid, node.name.empty() ? client.name : node.name,
                  node.binary.empty() ? client.binary : node.binary};
}

// One source is one running program: its program's file name with its process id, so that two
// programs of one interpreter or one web engine never merge (and another program's web process is
// never taken for this shell's own); a sandboxed client is the application PipeWire read from its
// sandbox, whose process ids are its namespace's. A client that names no program is known by its
// application name.
std::optional<audio::AudioOwner> owner_of(const AppProps& app, const ClientRecord* client) {
  if (client != nullptr && !client->sandbox_app_id.empty()) {
    return audio::AudioOwner{client->sandbox_app_id, app.name.empty() ? client->sandbox_app_id : app.name, true};
  }
  std::string id = app.binary.empty() ? app.name : app.binary;
  if (id.empty()) return std::nullopt;
  std::string name = app.name.empty() ? id : app.name;
  if (app.pid > 0) id += ":" + std::to_string(app.pid);
  return audio::AudioOwner{std::move(id), std::move(name), true};
}

const ClientRecord* client_of(const Graph& graph, const NodeRecord& node) {
  const auto it = graph.clients.find(node.client);
  return it == graph.clients.end() ? nullptr : &it->second;
}

}  // namespace

bool node_is_self(const Graph& graph, const NodeRecord& node, const SelfTest& is_self) {
  if (node.app.pid > 0 && is_self(node.app.pid)) return true;
  const ClientRecord* client = client_of(graph, node);
  if (client == nullptr) return false;
  return (client->app.pid > 0 && is_self(client->app.pid)) || (client->sec_pid > 0 && is_self(client->sec_pid)) ||
         client->sandbox_app_id == build::bundle_id;
}

std::vector<audio::AudioProcess> audio_processes(const Graph& graph, const SelfTest& is_self) {
  struct Entry {
    AppProps app;
    bool self = false;
    bool playing = false;
    bool has_node_props = false;
  };
  std::map<std::uint32_t, Entry> by_client;
  for (const auto& [id, node] : graph.nodes) {
    if (!node.output_stream || node.client == 0) continue;
    Entry& entry = by_client[node.client];
    if (!entry.has_node_props && (node.app.pid > 0 || !node.app.name.empty() || !node.app.binary.empty())) {
      entry.app = node.app;
      entry.has_node_props = true;
    }
    entry.self = entry.self || node_is_self(graph, node, is_self);
    entry.playing = entry.playing || node.running;
  }
  std::vector<audio::AudioProcess> processes;
  for (const auto& [client_id, entry] : by_client) {
    const auto client = graph.clients.find(client_id);
    const bool known = client != graph.clients.end();
    const AppProps app = known ? merged(entry.app, client->second.app) : entry.app;
    processes.push_back(
        audio::AudioProcess{owner_of(app, known ? &client->second : nullptr), client_id, entry.self, entry.playing});
  }
  return processes;
}

std::vector<std::uint32_t> captured_nodes(const Graph& graph, CaptureMode mode,
                                          std::span<const std::uint32_t> clients, const SelfTest& is_self) {
  std::vector<std::uint32_t> nodes;
  for (const auto& [id, node] : graph.nodes) {
    if (!node.output_stream) continue;
    const bool listed = std::find(clients.begin(), clients.end(), node.client) != clients.end();
    if (mode == CaptureMode::Only) {
      // Whatever a page names, this application's own sound is never what it captures.
      if (listed && !node_is_self(graph, node, is_self)) nodes.push_back(id);
      continue;
    }
    // Until both the node's and its client's properties are in, it may be one of ours.
    const ClientRecord* client = client_of(graph, node);
    if (listed || !node.known || (client != nullptr && !client->known)) continue;
    if (!node_is_self(graph, node, is_self)) nodes.push_back(id);
  }
  return nodes;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> capture_links(const Graph& graph,
                                                                   std::span<const std::uint32_t> nodes,
                                                                   std::uint32_t sink) {
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  for (const auto& [id, port] : graph.ports) {
    if (port.node != sink || port.output || port.monitor) continue;
    if (port.channel == "FL") left = id;
    if (port.channel == "FR") right = id;
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> links;
  if (left == 0 || right == 0) return links;
  for (const auto& [id, port] : graph.ports) {
    if (!port.output || port.monitor || std::find(nodes.begin(), nodes.end(), port.node) == nodes.end()) continue;
    if (port.channel == "FL" || port.channel == "MONO") links.emplace_back(id, left);
    if (port.channel == "FR" || port.channel == "MONO") links.emplace_back(id, right);
  }
  return links;
}

}  // namespace tallowby::desktop::platform::pipewire
