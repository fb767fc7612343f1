// Loaded by the web engine into each of the shell's web processes. It gives the main frame of every
// page the two channels its document-start scripts take (the computer-audio object's and the WebRTC
// stand-in's) and gives no other frame anything: a frame of another site inside a service page has
// no way to post. A request travels to the one view that shows the page, with the address of the
// document that made it; results come back to that page alone. Samples come on a socket of their
// own per capture, read on this process's main loop and handed over as an Int16Array, so that no
// block passes through the shell's main thread or the engine's messages.
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "desktop/platform/gtk/web_extension/channel_protocol.h"

// The engine marks the main frame's accessors deprecated for the time when a page's frames run in
// several processes; every frame of a page runs in its one web process here, and the main frame is
// what the channels are about.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

namespace protocol = tallowby::desktop::platform::gtk::channels;

constexpr const char* channels[] = {protocol::system_audio, protocol::calls};

WebKitWebExtension* extension = nullptr;

// The number of the main frame's document: each new one gets the next. The first is random, so
// that a view never sees one number twice, whichever web process shows it.
constexpr char document_key[] = "tallowby-document";

guint64 next_document(WebKitWebPage* page) {
  auto* number = static_cast<guint64*>(g_object_get_data(G_OBJECT(page), document_key));
  if (!number) {
    number = new guint64((static_cast<guint64>(g_random_int()) << 32) | g_random_int());
    g_object_set_data_full(G_OBJECT(page), document_key, number, [](gpointer data) { delete static_cast<guint64*>(data); });
  }
  return ++*number;
}

// A channel function belongs to the document whose window got it: it says so with every post,
// even when a page kept it past that document.
struct Sender {
  guint64 page_id = 0;
  const char* channel = nullptr;
  guint64 document = 0;
};

void post(const char* body, gpointer data) {
  const auto* sender = static_cast<const Sender*>(data);
  WebKitWebPage* page = webkit_web_extension_get_page(extension, sender->page_id);
  if (!page || !body) return;
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  const char* uri = frame ? webkit_frame_get_uri(frame) : nullptr;
  GVariant* parameters = g_variant_new("(sst)", body, uri ? uri : "", sender->document);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(sender->channel, parameters), nullptr, nullptr,
                                       nullptr);
}

void free_sender(gpointer data) { delete static_cast<Sender*>(data); }

// Each new document of a main frame gets its own functions; its scripts take them off the window
// before any of the page's own code runs.
void close_samples(WebKitWebPage* page);

void window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  // A new document: the last one's samples are not its own.
  close_samples(page);
  const guint64 document = next_document(page);
  // Before any post of this document can leave: the view hears of them in this order.
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(protocol::document, g_variant_new("(t)", document)), nullptr, nullptr, nullptr);
  JSCContext* context = webkit_frame_get_js_context(frame);
  JSCValue* global = jsc_context_get_global_object(context);
  for (const char* channel : channels) {
    auto* sender = new Sender{webkit_web_page_get_id(page), channel, document};
    JSCValue* function = jsc_value_new_function(context, channel, G_CALLBACK(post), sender, free_sender, G_TYPE_NONE,
                                                1, G_TYPE_STRING);
    jsc_value_object_define_property_data(
        global, channel, static_cast<JSCValuePropertyFlags>(JSC_VALUE_PROPERTY_CONFIGURABLE | JSC_VALUE_PROPERTY_WRITABLE),
        function);
    g_object_unref(function);
  }
  g_object_unref(global);
  g_object_unref(context);
}

// The samples' bytes as an Int16Array. Copied: the engine refuses array buffers over memory of its
// embedder's.
JSCValue* samples_value(JSCContext* context, const void* bytes, gsize size) {
  JSCValue* samples = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_INT16, size / 2);
  gsize length = 0;
  if (void* data = jsc_value_typed_array_get_data(samples, &length); data && length > 0) {
    std::memcpy(data, bytes, length * 2);
  }
  return samples;
}

// The main frame's context and the computer-audio object's `_receive`, which decides whether a
// result is awaited; none before the object exists. The caller unrefs both.
bool find_receiver(WebKitWebPage* page, JSCContext*& context, JSCValue*& receiver) {
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  if (!frame) return false;
  context = webkit_frame_get_js_context(frame);
  JSCValue* global = jsc_context_get_global_object(context);
  JSCValue* desktop = jsc_value_object_get_property(global, "tallowbyDesktop");
  JSCValue* audio = jsc_value_is_object(desktop) ? jsc_value_object_get_property(desktop, "systemAudio") : nullptr;
  receiver = audio && jsc_value_is_object(audio) ? jsc_value_object_get_property(audio, "_receive") : nullptr;
  if (receiver && !jsc_value_is_function(receiver)) g_clear_object(&receiver);
  if (audio) g_object_unref(audio);
  g_object_unref(desktop);
  g_object_unref(global);
  if (receiver) return true;
  g_clear_object(&context);
  return false;
}

// `_receive` takes its arguments alone: it keeps its state in the page object's closure.
void call_receiver(JSCContext* context, JSCValue* receiver, const char* kind, JSCValue* payload) {
  JSCValue* result = jsc_value_function_call(receiver, G_TYPE_STRING, kind, JSC_TYPE_VALUE, payload, G_TYPE_NONE);
  if (result) g_object_unref(result);
  jsc_context_clear_exception(context);
}

// Hands a result to the main frame's computer-audio object; `make` builds the payload in the
// page's context.
template <typename Make>
void receive(WebKitWebPage* page, const char* kind, Make make) {
  JSCContext* context = nullptr;
  JSCValue* receiver = nullptr;
  if (!find_receiver(page, context, receiver)) return;
  JSCValue* value = make(context);
  call_receiver(context, receiver, kind, value);
  g_object_unref(value);
  g_object_unref(receiver);
  g_object_unref(context);
}

// The page's end of a capture's sample channel: given with "channel", read from "started" on,
// closed with "ended", "failed", a new channel or a new document. While it reads, it keeps the
// document's receiver, looked up once, and one buffer for every packet.
struct SampleReader {
  WebKitWebPage* page = nullptr;
  int pending = -1;
  int fd = -1;
  GSource* source = nullptr;
  JSCContext* context = nullptr;
  JSCValue* receiver = nullptr;
  guint64 rejected = 0;
  guint8 buffer[protocol::max_packet_bytes];

  ~SampleReader() { close_all(); }
  void stop_reading() {
    if (source) {
      g_source_destroy(source);
      g_source_unref(source);
      source = nullptr;
    }
    if (fd >= 0) ::close(fd);
    fd = -1;
    g_clear_object(&receiver);
    g_clear_object(&context);
  }
  void close_all() {
    stop_reading();
    if (pending >= 0) ::close(pending);
    pending = -1;
  }
  // A packet that is not whole frames of at most the largest size never reaches the page; said
  // once, then every thousandth time, so that a flood of them does not flood the log either.
  void reject(gssize size) {
    if (rejected++ % 1000 == 0) {
      g_printerr("tallowby page channels: dropped a packet of %" G_GSSIZE_FORMAT
                 " bytes that is not a block of computer audio (%" G_GUINT64_FORMAT " so far)\n",
                 size, rejected);
    }
  }
};

constexpr char reader_key[] = "tallowby-sample-reader";

SampleReader& reader_of(WebKitWebPage* page) {
  auto* reader = static_cast<SampleReader*>(g_object_get_data(G_OBJECT(page), reader_key));
  if (!reader) {
    reader = new SampleReader;
    reader->page = page;
    g_object_set_data_full(G_OBJECT(page), reader_key, reader, [](gpointer data) { delete static_cast<SampleReader*>(data); });
  }
  return *reader;
}

// The shell closed its end: the capture is over. The source goes with the caller's return.
gboolean end_reading(SampleReader& reader) {
  g_source_unref(reader.source);
  reader.source = nullptr;
  reader.stop_reading();
  return G_SOURCE_REMOVE;
}

// One packet, one block, per wake-up: reading on until the socket is empty would cost a read
// more per block, and a flood cannot hold the page.
gboolean samples_ready(gint, GIOCondition condition, gpointer data) {
  auto& reader = *static_cast<SampleReader*>(data);
  // MSG_TRUNC: the packet's whole length, even when it is longer than the buffer.
  const ssize_t size = ::recv(reader.fd, reader.buffer, sizeof reader.buffer, MSG_DONTWAIT | MSG_TRUNC);
  switch (protocol::packet_fate(size, errno, (condition & (G_IO_HUP | G_IO_ERR)) != 0, sizeof reader.buffer)) {
    case protocol::PacketFate::Wait:
      return G_SOURCE_CONTINUE;
    case protocol::PacketFate::End:
      return end_reading(reader);
    case protocol::PacketFate::Reject:
      reader.reject(size);
      return G_SOURCE_CONTINUE;
    case protocol::PacketFate::Deliver:
      break;
  }
  JSCValue* samples = samples_value(reader.context, reader.buffer, static_cast<gsize>(size));
  // Held across the call: the page's code may close this reader meanwhile.
  JSCContext* context = JSC_CONTEXT(g_object_ref(reader.context));
  JSCValue* receiver = JSC_VALUE(g_object_ref(reader.receiver));
  call_receiver(context, receiver, "samples", samples);
  g_object_unref(receiver);
  g_object_unref(context);
  g_object_unref(samples);
  // The page's code may have replaced its document meanwhile, and this reader's channel with it.
  return reader.fd < 0 ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

void start_reading(SampleReader& reader) {
  if (reader.pending < 0) return;
  reader.stop_reading();
  if (!find_receiver(reader.page, reader.context, reader.receiver)) {
    reader.close_all();
    return;
  }
  reader.fd = std::exchange(reader.pending, -1);
  reader.source = g_unix_fd_source_new(reader.fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
  g_source_set_callback(reader.source, G_SOURCE_FUNC(samples_ready), &reader, nullptr);
  g_source_attach(reader.source, nullptr);
}

gboolean message_received(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), protocol::system_audio) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !(g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)")) ||
                       g_variant_is_of_type(parameters, G_VARIANT_TYPE("(say)")))) {
    return TRUE;
  }
  const char* kind = nullptr;
  GVariant* payload = nullptr;
  g_variant_get(parameters, "(&s@*)", &kind, &payload);
  auto& reader = reader_of(page);
  if (std::strcmp(kind, "channel") == 0) {
    reader.close_all();
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (fds && g_unix_fd_list_get_length(fds) == 1) reader.pending = g_unix_fd_list_get(fds, 0, nullptr);
  } else if (g_variant_is_of_type(payload, G_VARIANT_TYPE_STRING)) {
    receive(page, kind, [&](JSCContext* context) {
      return jsc_value_new_string(context, g_variant_get_string(payload, nullptr));
    });
    if (std::strcmp(kind, "started") == 0) {
      start_reading(reader);
    } else if (std::strcmp(kind, "ended") == 0 || std::strcmp(kind, "failed") == 0) {
      reader.close_all();
    }
  } else {
    gsize size = 0;
    const void* bytes = g_variant_get_fixed_array(payload, &size, 1);
    receive(page, kind, [&](JSCContext* context) { return samples_value(context, bytes, size); });
  }
  g_variant_unref(payload);
  return TRUE;
}

void close_samples(WebKitWebPage* page) {
  if (auto* reader = static_cast<SampleReader*>(g_object_get_data(G_OBJECT(page), reader_key))) reader->close_all();
}

void page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(message_received), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* web_extension) {
  extension = web_extension;
  g_signal_connect(web_extension, "page-created", G_CALLBACK(page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(window_object_cleared),
                   nullptr);
}
