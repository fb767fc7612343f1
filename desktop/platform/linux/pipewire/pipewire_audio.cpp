#include "desktop/platform/linux/pipewire/pipewire_audio.h"

#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <utility>

#include "core/audio/capture_stream.h"
#include "core/audio/capture_texts.h"
#include "core/build_config.h"
#include "desktop/platform/linux/pipewire/connection.h"
#include "desktop/platform/linux/pipewire/process_tree.h"
#include "desktop/platform/linux/pipewire/sample_ring.h"

namespace tallowby::desktop::platform::pipewire {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int answer_timeout_ms = 3000;
constexpr std::uint32_t rate = 48000;
// Each block wakes the page's web process once, so blocks are made as long as the page can wait:
// about 85 ms (four graph cycles of 1024 frames, two of 2048), below 100 ms of added latency.
constexpr std::size_t delivery_frames = 4096;
// The real-time callback wakes the drain once a block's worth of samples waits, counting what the
// converter already holds.
constexpr std::size_t block_samples = delivery_frames * 2;
// The capture node takes the graph's cycle as the players set it, up to this: smaller would make
// the whole graph run more often than the players need (twice the CPU of a plain recorder, for
// latency the page does not need); larger would delay blocks past 100 ms.
constexpr const char* node_latency = "2048/48000";
// With nothing captured for this long, silence fills the gap so that blocks keep coming. It is
// longer than two of the longest cycles the capture node allows (2048 frames, 43 ms), so a
// running stream is never padded between two of its cycles, even when one comes late.
constexpr std::chrono::milliseconds idle_after{100};
// While idle, silence is added at this interval, a block's worth every couple of them.
constexpr std::chrono::milliseconds idle_interval{40};
// A running capture asks the daemon for an answer this often; one still missing at the next ask
// (a daemon stopped or stuck) ends the capture, instead of silence padded on forever.
constexpr std::chrono::milliseconds liveness_interval{2500};

timespec as_timespec(std::chrono::nanoseconds duration) {
  return timespec{static_cast<time_t>(duration.count() / 1'000'000'000), static_cast<long>(duration.count() % 1'000'000'000)};
}

SelfTest self_test() {
  const std::int32_t self = static_cast<std::int32_t>(getpid());
  return [self](std::int32_t pid) { return in_process_tree(pid, self); };
}

class PipeWireCapture final : public AudioCapture, private ConnectionListener {
 public:
  PipeWireCapture(std::uint64_t generation, CaptureMode mode, std::span<const std::uint32_t> objects,
                  AudioCaptureEvents& events, std::unique_ptr<Connection> connection)
      : generation_(generation),
        mode_(mode),
        objects_(objects.begin(), objects.end()),
        events_(events),
        connection_(std::move(connection)),
        is_self_(self_test()) {
    drained_.resize(rate / 10 * 2);
    silence_.resize(rate / 10 * 2);
  }

  ~PipeWireCapture() override {
    connection_->stop();
    // The stream first: its real-time callback signals the drain's event.
    if (stream_ != nullptr) {
      spa_hook_remove(&stream_listener_);
      pw_stream_destroy(stream_);
    }
    for (auto& [ports, proxy] : links_) pw_proxy_destroy(proxy);
    if (timer_ != nullptr) pw_loop_destroy_source(pw_thread_loop_get_loop(connection_->loop()), timer_);
    if (liveness_ != nullptr) pw_loop_destroy_source(pw_thread_loop_get_loop(connection_->loop()), liveness_);
    if (block_ready_ != nullptr) pw_loop_destroy_source(pw_thread_loop_get_loop(connection_->loop()), block_ready_);
  }

  const std::vector<std::uint32_t>& objects() const override { return objects_; }
  Connection& connection() const { return *connection_; }

  // With the loop's lock held.
  std::optional<std::string> start() {
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_NODE_AUTOCONNECT, "false",
        PW_KEY_NODE_NAME, "tallowby-computer-audio", PW_KEY_NODE_LATENCY, node_latency, nullptr);
    pw_properties_setf(props, PW_KEY_NODE_DESCRIPTION, "%s computer audio", std::string(build::product_name).c_str());
    stream_ = pw_stream_new(connection_->core(), "computer audio", props);
    if (stream_ == nullptr) return audio::pipewire_open_failed_text(std::strerror(errno));
    static constexpr pw_stream_events events = [] {
      pw_stream_events e{};
      e.version = PW_VERSION_STREAM_EVENTS;
      e.state_changed = &PipeWireCapture::on_state_changed;
      e.process = &PipeWireCapture::on_process;
      return e;
    }();
    pw_stream_add_listener(stream_, &stream_listener_, &events, this);
    // Before the stream can run: its real-time callback signals the event.
    pw_loop* loop = pw_thread_loop_get_loop(connection_->loop());
    timer_ = pw_loop_add_timer(loop, &PipeWireCapture::on_idle, this);
    block_ready_ = pw_loop_add_event(loop, &PipeWireCapture::on_block_ready, this);
    liveness_ = pw_loop_add_timer(loop, &PipeWireCapture::on_liveness, this);
    if (timer_ == nullptr || block_ready_ == nullptr || liveness_ == nullptr) {
      return audio::pipewire_open_failed_text(std::strerror(errno));
    }

    std::uint8_t buffer[512];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = rate;
    info.channels = 2;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    const int res = pw_stream_connect(stream_, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1);
    if (res < 0) return audio::pipewire_open_failed_text(std::strerror(-res));

    const timespec deadline = connection_->deadline_in(answer_timeout_ms);
    while (state_ != PW_STREAM_STATE_PAUSED && state_ != PW_STREAM_STATE_STREAMING) {
      if (state_ == PW_STREAM_STATE_ERROR) return audio::pipewire_start_failed_text(stream_error_);
      if (connection_->broken()) return std::string(audio::pipewire_stopped_text);
      if (!connection_->wait(deadline)) return std::string(audio::pipewire_no_answer_text);
    }
    node_ = pw_stream_get_node_id(stream_);
    if (!connection_->settle(answer_timeout_ms)) return std::string(audio::pipewire_no_answer_text);

    connection_->set_listener(this);
    accounted_ = last_data_ = Clock::now();
    arm_idle_timer();
    timespec every = as_timespec(liveness_interval);
    pw_loop_update_timer(loop, liveness_, &every, &every, false);
    relink();
    started_ = true;
    return std::nullopt;
  }

 private:
  // Loop thread from here on.
  void graph_changed(bool clients_changed) override {
    if (lost_) return;
    relink();
    // The list from this connection's graph, so that the main thread never waits on the daemon.
    if (clients_changed) events_.clients_changed(generation_, audio_processes(connection_->graph(), is_self_));
  }

  void global_removed(std::uint32_t id) override {
    if (id == node_) lose();
  }

  void connection_broken() override { lose(); }

  void lose(std::string_view reason = audio::pipewire_stopped_text) {
    if (lost_) return;
    lost_ = true;
    pw_loop* loop = pw_thread_loop_get_loop(connection_->loop());
    if (timer_ != nullptr) pw_loop_update_timer(loop, timer_, nullptr, nullptr, false);
    if (liveness_ != nullptr) pw_loop_update_timer(loop, liveness_, nullptr, nullptr, false);
    events_.lost(generation_, std::string(reason));
  }

  static void on_liveness(void* data, std::uint64_t) {
    auto& capture = *static_cast<PipeWireCapture*>(data);
    if (capture.lost_) return;
    if (!capture.connection_->ping_answered()) {
      capture.lose(audio::pipewire_no_answer_text);
      return;
    }
    capture.connection_->ping();
  }

  void relink() {
    if (node_ == SPA_ID_INVALID) return;
    const Graph& graph = connection_->graph();
    const auto nodes = captured_nodes(graph, mode_, objects_, is_self_);
    const auto wanted = capture_links(graph, nodes, node_);
    for (auto it = links_.begin(); it != links_.end();) {
      if (std::find(wanted.begin(), wanted.end(), it->first) == wanted.end()) {
        pw_proxy_destroy(it->second);
        it = links_.erase(it);
      } else {
        ++it;
      }
    }
    for (const auto& ports : wanted) {
      if (links_.contains(ports)) continue;
      pw_properties* props = pw_properties_new(PW_KEY_OBJECT_LINGER, "false", nullptr);
      pw_properties_setf(props, PW_KEY_LINK_OUTPUT_NODE, "%u", graph.ports.at(ports.first).node);
      pw_properties_setf(props, PW_KEY_LINK_OUTPUT_PORT, "%u", ports.first);
      pw_properties_setf(props, PW_KEY_LINK_INPUT_NODE, "%u", node_);
      pw_properties_setf(props, PW_KEY_LINK_INPUT_PORT, "%u", ports.second);
      auto* proxy = static_cast<pw_proxy*>(pw_core_create_object(connection_->core(), "link-factory",
                                                                  PW_TYPE_INTERFACE_Link, PW_VERSION_LINK,
                                                                  &props->dict, 0));
      pw_properties_free(props);
      if (proxy != nullptr) links_.emplace(ports, proxy);
    }
  }

  static void on_state_changed(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto& capture = *static_cast<PipeWireCapture*>(data);
    capture.state_ = state;
    if (error != nullptr) capture.stream_error_ = error;
    if (!capture.started_) {
      capture.connection_->signal();
    } else if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
      capture.lose();
    }
  }

  // The real-time thread: only a copy into the ring.
  static void on_process(void* data) {
    auto& capture = *static_cast<PipeWireCapture*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(capture.stream_);
    if (buffer == nullptr) return;
    const spa_data& d = buffer->buffer->datas[0];
    if (d.data != nullptr && d.chunk != nullptr) {
      const std::uint32_t offset = std::min(d.chunk->offset, d.maxsize);
      const std::uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
      const auto* samples = reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(d.data) + offset);
      capture.ring_.push({samples, size / sizeof(float)});
    }
    pw_stream_queue_buffer(capture.stream_, buffer);
    if (capture.ring_.size() + capture.pending_samples_.load(std::memory_order_relaxed) >= block_samples) {
      pw_loop_signal_event(pw_thread_loop_get_loop(capture.connection_->loop()), capture.block_ready_);
    }
  }

  static void on_block_ready(void* data, std::uint64_t) { static_cast<PipeWireCapture*>(data)->drain(); }
  static void on_idle(void* data, std::uint64_t) { static_cast<PipeWireCapture*>(data)->drain(); }

  // Fires `idle_after` from now and then every `idle_interval`, unless samples come first.
  void arm_idle_timer() {
    timespec value = as_timespec(idle_after);
    timespec interval = as_timespec(idle_interval);
    pw_loop_update_timer(pw_thread_loop_get_loop(connection_->loop()), timer_, &value, &interval, false);
  }

  void drain() {
    if (lost_) return;
    const auto now = Clock::now();
    bool captured = false;
    for (;;) {
      const std::size_t count = ring_.pop(drained_) / 2 * 2;
      if (count == 0) break;
      captured = true;
      feed(std::span<const float>(drained_.data(), count));
    }
    if (captured) {
      last_data_ = accounted_ = now;
      arm_idle_timer();
      return;
    }
    if (now - last_data_ < idle_after) return;
    auto frames = static_cast<std::size_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - accounted_).count() *
                                           rate / 1'000'000);
    accounted_ += std::chrono::microseconds(static_cast<std::int64_t>(frames) * 1'000'000 / rate);
    while (frames > 0) {
      const std::size_t part = std::min(frames, silence_.size() / 2);
      feed(std::span<const float>(silence_.data(), part * 2));
      frames -= part;
    }
  }

  void feed(std::span<const float> samples) {
    const audio::SampleBuffer buffer{samples, 2};
    if (converter_.push(std::span<const audio::SampleBuffer>(&buffer, 1), block_)) events_.samples(generation_, block_);
    pending_samples_.store(converter_.pending_frames() * 2, std::memory_order_relaxed);
  }

  const std::uint64_t generation_;
  const CaptureMode mode_;
  const std::vector<std::uint32_t> objects_;
  AudioCaptureEvents& events_;
  std::unique_ptr<Connection> connection_;
  const SelfTest is_self_;

  pw_stream* stream_ = nullptr;
  spa_hook stream_listener_{};
  pw_stream_state state_ = PW_STREAM_STATE_CONNECTING;
  std::string stream_error_;
  std::uint32_t node_ = SPA_ID_INVALID;
  spa_source* timer_ = nullptr;
  spa_source* block_ready_ = nullptr;
  spa_source* liveness_ = nullptr;
  bool started_ = false;
  bool lost_ = false;
  std::map<std::pair<std::uint32_t, std::uint32_t>, pw_proxy*> links_;

  SampleRing ring_{rate * 2 * 2};  // two seconds of stereo
  std::atomic<std::size_t> pending_samples_{0};  // what the converter holds below a block
  audio::CaptureStream converter_{rate, false, delivery_frames};
  std::vector<float> drained_;
  std::vector<float> silence_;
  std::vector<std::uint8_t> block_;
  Clock::time_point last_data_{};
  Clock::time_point accounted_{};
};

}  // namespace

PipeWireAudio::PipeWireAudio() = default;
PipeWireAudio::~PipeWireAudio() = default;

Result<std::vector<audio::AudioProcess>> PipeWireAudio::processes() {
  std::lock_guard guard(registry_mutex_);
  if (registry_) {
    Connection::Lock lock(*registry_);
    if (!registry_->broken()) return audio_processes(registry_->graph(), self_test());
  }
  registry_.reset();
  auto connection = Connection::open();
  if (!connection) return Error{connection.error()};
  Connection& c = *connection.value();
  std::vector<audio::AudioProcess> result;
  {
    Connection::Lock lock(c);
    if (!c.settle(answer_timeout_ms)) {
      return Error{std::string(c.broken() ? audio::pipewire_not_running_text : audio::pipewire_no_answer_text)};
    }
    result = audio_processes(c.graph(), self_test());
  }
  registry_ = std::move(connection.value());
  return result;
}

Result<std::unique_ptr<AudioCapture>> PipeWireAudio::begin_capture(std::uint64_t generation, CaptureMode mode,
                                                                   std::span<const std::uint32_t> objects,
                                                                   AudioCaptureEvents& events) {
  auto connection = Connection::open();
  if (!connection) return Error{connection.error()};
  auto capture = std::make_unique<PipeWireCapture>(generation, mode, objects, events, std::move(connection.value()));
  std::optional<std::string> failure;
  {
    Connection::Lock lock(capture->connection());
    failure = capture->start();
  }
  if (failure) return Error{*failure};
  return std::unique_ptr<AudioCapture>(std::move(capture));
}

}  // namespace tallowby::desktop::platform::pipewire
