/*
 * Connects to the PipeWire daemon and keeps a graph of ports, clients and audio output streams
 * current from its events. open builds the loop, context, core and registry in that order, and the
 * destructor takes them down in reverse. On the loop thread, on_global records and binds objects,
 * the info callbacks fill in their details and on_global_remove drops them, with changes passed to
 * the listener. A thread waiting in settle is woken by on_core_done or on_core_error. The graph
 * and the flags are shared under the loop's lock.
 */
#include "desktop/platform/linux/pipewire/connection.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "core/audio/capture_texts.h"
#include "core/build_config.h"

namespace tallowby::desktop::platform::pipewire {

// The proxy for one bound client or node, together with the listener on it. Its own address is the
// callback data, so it must stay where it is for as long as the listener is attached.
struct Connection::Bound {
  Connection* owner = nullptr;
  std::uint32_t id = 0;
  pw_proxy* proxy = nullptr;
  spa_hook listener{};
  ~Bound() {
    // Without a proxy the listener was never attached, so there is nothing to remove. Otherwise
    // the hook goes first, while the proxy it is linked into still exists.
    if (proxy == nullptr) return;
    spa_hook_remove(&listener);
    pw_proxy_destroy(proxy);
  }
};

namespace {

const char* lookup(const spa_dict* props, const char* key) {
  return props == nullptr ? nullptr : spa_dict_lookup(props, key);
}

// A missing property and text without a number both give 0, which is why on_node_info accepts only
// client ids above 0.
std::int32_t int_prop(const spa_dict* props, const char* key) {
  const char* text = lookup(props, key);
  return text == nullptr ? 0 : static_cast<std::int32_t>(std::strtol(text, nullptr, 10));
}

std::string string_prop(const spa_dict* props, const char* key) {
  const char* text = lookup(props, key);
  return text == nullptr ? std::string() : std::string(text);
}

AppProps app_props(const spa_dict* props) {
  return AppProps{int_prop(props, PW_KEY_APP_PROCESS_ID), string_prop(props, PW_KEY_APP_NAME),
                  string_prop(props, PW_KEY_APP_PROCESS_BINARY)};
}

// Holds just the version. The handlers are private members of Connection, so open adds them to its
// own copy.
constexpr pw_registry_events registry_events = [] {
  pw_registry_events events{};
  events.version = PW_VERSION_REGISTRY_EVENTS;
  return events;
}();

}  // namespace

Result<std::unique_ptr<Connection>> Connection::open() {
  static std::once_flag initialised;
  std::call_once(initialised, [] { pw_init(nullptr, nullptr); });

  std::unique_ptr<Connection> connection(new Connection());
  Connection& c = *connection;
  c.loop_ = pw_thread_loop_new("tallowby-audio", nullptr);
  // On this and the later early returns the destructor releases whatever has been made so far,
  // which is why it tests each pointer.
  if (c.loop_ == nullptr) return Error{std::string(audio::pipewire_not_running_text)};
  c.context_ = pw_context_new(pw_thread_loop_get_loop(c.loop_), nullptr, 0);
  if (c.context_ == nullptr || pw_thread_loop_start(c.loop_) < 0) {
    return Error{std::string(audio::pipewire_not_running_text)};
  }
  c.running_ = true;
  // The loop thread runs from here on, so the calls below need its lock. Being declared after
  // connection, the lock is released first on an error return, and the destructor can then stop
  // the thread without holding it.
  Lock lock(c);
  c.core_ = pw_context_connect(
      c.context_, pw_properties_new(PW_KEY_APP_NAME, std::string(build::product_name).c_str(), nullptr), 0);
  if (c.core_ == nullptr) return Error{std::string(audio::pipewire_not_running_text)};

  static constexpr pw_core_events core_events = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = &Connection::on_core_done;
    events.error = &Connection::on_core_error;
    return events;
  }();
  pw_core_add_listener(c.core_, &c.core_listener_, &core_events, &c);

  static constexpr pw_registry_events events = [] {
    pw_registry_events e = registry_events;
    e.global = &Connection::on_global;
    e.global_remove = &Connection::on_global_remove;
    return e;
  }();
  c.registry_ = pw_core_get_registry(c.core_, PW_VERSION_REGISTRY, 0);
  // The lock is still held, so no registry event can be handled before this listener is in place
  // and the daemon's first listing is not missed.
  pw_registry_add_listener(c.registry_, &c.registry_listener_, &events, &c);
  return connection;
}

Connection::~Connection() {
  // Once the thread has stopped no callback can run, so the rest is taken down without the lock.
  stop();
  // The bound proxies belong to the core connection and must be destroyed before it is
  // disconnected.
  bound_.clear();
  if (registry_ != nullptr) {
    spa_hook_remove(&registry_listener_);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
  }
  if (core_ != nullptr) {
    spa_hook_remove(&core_listener_);
    pw_core_disconnect(core_);
  }
  if (context_ != nullptr) pw_context_destroy(context_);
  if (loop_ != nullptr) pw_thread_loop_destroy(loop_);
}

void Connection::stop() {
  if (running_) pw_thread_loop_stop(loop_);
  running_ = false;
}

timespec Connection::deadline_in(int timeout_ms) const {
  timespec deadline{};
  pw_thread_loop_get_time(loop_, &deadline, static_cast<std::int64_t>(timeout_ms) * SPA_NSEC_PER_MSEC);
  return deadline;
}

bool Connection::wait(const timespec& deadline) {
  timespec until = deadline;
  return pw_thread_loop_timed_wait_full(loop_, &until) == 0;
}

bool Connection::settle(int timeout_ms) {
  // One absolute deadline covers both rounds: with 2000 ms, a first round that takes 1500 leaves
  // 500 for the second.
  const timespec deadline = deadline_in(timeout_ms);
  for (int round = 0; round < 2; ++round) {
    synced_ = false;
    pending_sync_ = pw_core_sync(core_, PW_ID_CORE, 0);
    // A wake-up may come from another use of signal, so the flags are tested again each time. The
    // lock is given up only inside wait, so the answer cannot be handled before pending_sync_
    // holds its number.
    while (!synced_ && !broken_) {
      if (!wait(deadline)) return false;
    }
    if (broken_) return false;
  }
  return true;
}

void Connection::changed(bool clients_changed) {
  // Changes that come before a listener is set are told to nobody, but graph() already contains
  // them.
  if (listener_ != nullptr) listener_->graph_changed(clients_changed);
}

void Connection::on_global(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                           const spa_dict* props) {
  auto& c = *static_cast<Connection*>(data);
  const std::string_view kind(type);
  // The registry properties hold all that is kept about a port, so it is complete without a
  // binding and is announced at once.
  if (kind == PW_TYPE_INTERFACE_Port) {
    const std::string direction = string_prop(props, PW_KEY_PORT_DIRECTION);
    const char* monitor = lookup(props, PW_KEY_PORT_MONITOR);
    c.graph_.ports[id] = PortRecord{static_cast<std::uint32_t>(int_prop(props, PW_KEY_NODE_ID)), direction == "out",
                                    monitor != nullptr && std::string_view(monitor) == "true",
                                    string_prop(props, PW_KEY_AUDIO_CHANNEL)};
    c.changed(false);
    return;
  }
  // Clients and nodes are not announced yet; that waits for the info event that follows the
  // binding.
  auto bound = std::make_unique<Bound>();
  bound->owner = &c;
  bound->id = id;
  if (kind == PW_TYPE_INTERFACE_Client) {
    static constexpr pw_client_events events = [] {
      pw_client_events e{};
      e.version = PW_VERSION_CLIENT_EVENTS;
      e.info = &Connection::on_client_info;
      return e;
    }();
    c.graph_.clients[id] = ClientRecord{};
    bound->proxy = static_cast<pw_proxy*>(pw_registry_bind(c.registry_, id, type, PW_VERSION_CLIENT, 0));
    if (bound->proxy == nullptr) return;
    pw_client_add_listener(reinterpret_cast<pw_client*>(bound->proxy), &bound->listener, &events, bound.get());
  } else if (kind == PW_TYPE_INTERFACE_Node) {
    const std::string media_class = string_prop(props, PW_KEY_MEDIA_CLASS);
    // Other nodes, such as devices and recording streams, are neither recorded nor bound, so
    // graph_.nodes holds only playback streams.
    if (media_class != "Stream/Output/Audio") return;
    static constexpr pw_node_events events = [] {
      pw_node_events e{};
      e.version = PW_VERSION_NODE_EVENTS;
      e.info = &Connection::on_node_info;
      return e;
    }();
    NodeRecord node;
    node.client = static_cast<std::uint32_t>(int_prop(props, PW_KEY_CLIENT_ID));
    node.output_stream = true;
    c.graph_.nodes[id] = node;
    bound->proxy = static_cast<pw_proxy*>(pw_registry_bind(c.registry_, id, type, PW_VERSION_NODE, 0));
    if (bound->proxy == nullptr) return;
    pw_node_add_listener(reinterpret_cast<pw_node*>(bound->proxy), &bound->listener, &events, bound.get());
  } else {
    return;
  }
  // Moving the pointer leaves the Bound at the same address, so the callback data given to the
  // listener stays valid.
  c.bound_[id] = std::move(bound);
}

void Connection::on_global_remove(void* data, std::uint32_t id) {
  auto& c = *static_cast<Connection*>(data);
  // The event does not say what kind of object went, so the id is erased from each map; where it
  // is absent, that does nothing.
  c.bound_.erase(id);
  // A client's own going is told by its streams'; clients without streams (every listing's
  // connection among them) do not matter to capture.
  const bool clients_changed = c.graph_.nodes.erase(id) > 0;
  c.graph_.clients.erase(id);
  c.graph_.ports.erase(id);
  c.changed(clients_changed);
  if (c.listener_ != nullptr) c.listener_->global_removed(id);
}

void Connection::on_node_info(void* data, const pw_node_info* info) {
  auto& bound = *static_cast<Bound*>(data);
  Connection& c = *bound.owner;
  const auto it = c.graph_.nodes.find(bound.id);
  // Without a record there is nothing to update, and a late event must not create one.
  if (it == c.graph_.nodes.end()) return;
  NodeRecord& node = it->second;
  const bool was_known = node.known;
  const bool was_running = node.running;
  // An info event marks which parts changed, and the unmarked ones keep their earlier values. A
  // state change alone therefore leaves app as it was.
  if ((info->change_mask & PW_NODE_CHANGE_MASK_PROPS) != 0 && info->props != nullptr) {
    node.app = app_props(info->props);
    // A missing id reads as 0 and keeps the client taken from the registry properties.
    const std::int32_t client = int_prop(info->props, PW_KEY_CLIENT_ID);
    if (client > 0) node.client = static_cast<std::uint32_t>(client);
  }
  if ((info->change_mask & PW_NODE_CHANGE_MASK_STATE) != 0) node.running = info->state == PW_NODE_STATE_RUNNING;
  node.known = true;
  // The first info and each start or stop count as a client change. New properties on a stream
  // already known, such as another name, are passed on with false.
  c.changed(!was_known || was_running != node.running);
}

void Connection::on_client_info(void* data, const pw_client_info* info) {
  auto& bound = *static_cast<Bound*>(data);
  Connection& c = *bound.owner;
  const auto it = c.graph_.clients.find(bound.id);
  if (it == c.graph_.clients.end()) return;
  ClientRecord& client = it->second;
  const bool was_known = client.known;
  if ((info->change_mask & PW_CLIENT_CHANGE_MASK_PROPS) != 0 && info->props != nullptr) {
    client.app = app_props(info->props);
    client.sec_pid = int_prop(info->props, PW_KEY_SEC_PID);
    client.sandbox_app_id = string_prop(info->props, "pipewire.access.portal.app_id");
  }
  client.known = true;
  // The nodes are all output streams, so one match means that this client has a stream. Only the
  // first info for such a client counts as a client change.
  const bool has_streams = std::any_of(c.graph_.nodes.begin(), c.graph_.nodes.end(),
                                       [&](const auto& node) { return node.second.client == bound.id; });
  c.changed(!was_known && has_streams);
}

void Connection::ping() {
  // Cleared before the new request, so that an earlier answer cannot pass for this one.
  ping_answered_ = false;
  ping_seq_ = pw_core_sync(core_, PW_ID_CORE, 0);
}

void Connection::on_core_done(void* data, std::uint32_t id, int seq) {
  auto& c = *static_cast<Connection*>(data);
  // Pings have their own number, so a ping can overlap a settle without ending it. No signal is
  // given for one: the caller looks at ping_answered later.
  if (id == PW_ID_CORE && seq == c.ping_seq_) c.ping_answered_ = true;
  if (id != PW_ID_CORE || seq != c.pending_sync_) return;
  c.synced_ = true;
  c.signal();
}

void Connection::on_core_error(void* data, std::uint32_t id, int, int res, const char*) {
  auto& c = *static_cast<Connection*>(data);
  // Errors about other objects (a link that could not be made) leave the connection usable.
  if (id != PW_ID_CORE || res != -EPIPE || c.broken_) return;
  // Set before the signal, so that a settle woken by it sees the break and returns false. The flag
  // stays set, and the test above uses it to tell the listener only once.
  c.broken_ = true;
  c.signal();
  if (c.listener_ != nullptr) c.listener_->connection_broken();
}

}  // namespace tallowby::desktop::platform::pipewire
