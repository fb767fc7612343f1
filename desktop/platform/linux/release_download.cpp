/*
 * Fetches one URL into a file with a single blocking libcurl transfer. download_release keeps a
 * Sink on its stack and lends it to both callbacks: write_piece stores the body and enforces the
 * size limit, while transfer_info watches for cancellation and stalls. A callback that gives up
 * leaves its reason in the Sink before it makes curl stop, and that text is preferred to curl's
 * own error code. The callbacks run on the calling thread, so the Sink needs no lock.
 */
#include "desktop/platform/linux/release_download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/build_config.h"
#include "desktop/platform/linux/descriptor.h"

namespace tallowby::desktop::platform::os {
namespace {

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;


// What the write callback shares with the transfer.
struct Sink {
  CURL* easy = nullptr;
  int fd = -1;
  const DownloadProgress* progress = nullptr;
  const std::atomic<bool>* cancelled = nullptr;
  std::chrono::seconds stall{};
  std::uint64_t max_size = 0;
  std::uint64_t written = 0;
  // When the count of received bytes last moved.
  curl_off_t received = -1;
  // Needs no start value: received begins at -1, so the first call of transfer_info sees a change
  // and sets the time.
  std::chrono::steady_clock::time_point moved;
  bool started = false;
  std::optional<std::uint64_t> total;
  std::optional<std::string> error;
};

std::size_t write_piece(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const std::size_t length = size * count;
  // The headers are complete by the first piece, so the status is judged before a byte is stored
  // and an error page does not land in the file.
  if (!sink.started) {
    sink.started = true;
    long status = 0;
    curl_easy_getinfo(sink.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
      sink.error = "the update download answered with HTTP status " + std::to_string(status);
      return 0;  // any short count makes curl abort the transfer
    }
    curl_off_t announced = -1;
    if (curl_easy_getinfo(sink.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced >= 0) {
      sink.total = static_cast<std::uint64_t>(announced);
    }
  }
  // Counted here whatever the server announced: libcurl before 8.4 checks its own size limit only
  // against an announced length.
  if (length > sink.max_size - std::min(sink.written, sink.max_size)) {
    // With max_size 100 and 90 bytes written, 10 remain: a piece of 10 passes and one of 11 ends
    // here.
    sink.error = "the update download is larger than " + std::to_string(sink.max_size) + " bytes";
    return 0;
  }
  sink.written += length;
  for (std::size_t done = 0; done < length;) {
    const ssize_t written = ::write(sink.fd, data + done, length - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      sink.error = std::string("could not write the update download: ") + std::strerror(errno);
      return 0;
    }
    done += static_cast<std::size_t>(written);
  }
  (*sink.progress)(length, sink.total);
  return length;
}

// Called at least once a second while the transfer runs, also when nothing arrives.
int transfer_info(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto& sink = *static_cast<Sink*>(user);
  if (sink.cancelled->load()) {
    sink.error = "the update download was interrupted";
    return 1;
  }
  const auto now = std::chrono::steady_clock::now();
  if (received != sink.received) {
    sink.received = received;
    sink.moved = now;
  } else if (now - sink.moved >= sink.stall) {
    // With a stall of 30 s and the last change at second 100, the first call at second 130 or
    // later ends the transfer. Waiting for the first byte counts as well.
    sink.error = "the update download stalled: nothing arrived for " + std::to_string(sink.stall.count()) + " s";
    return 1;
  }
  return 0;
}

CURLcode global_init() {
  // The first result is kept: a failed setup is reported to later callers too, not tried again.
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return code;
}

std::string failure(CURLcode code, const char* detail) {
  std::string message = std::string("the update download failed: ") + curl_easy_strerror(code);
  std::string extra = detail;
  while (!extra.empty() && (extra.back() == '\n' || extra.back() == '\r')) extra.pop_back();
  if (!extra.empty() && extra != curl_easy_strerror(code)) message += ": " + extra;
  return message;
}

}  // namespace

std::optional<std::string> download_release(const std::string& url, const std::filesystem::path& file,
                                            const DownloadProgress& progress, const DownloadLimits& limits,
                                            const std::atomic<bool>& cancelled) {
  if (const CURLcode code = global_init(); code != CURLE_OK) return failure(code, "");
  Easy easy(curl_easy_init());
  if (!easy) return "could not start the update download";
  Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.get() < 0) return "could not write the update download: " + file.string() + ": " + std::strerror(errno);

  // curl writes here during the transfer, so the buffer has to outlive curl_easy_perform; zeroed,
  // it reads as empty when curl has no detail to give.
  char detail[CURL_ERROR_SIZE] = {};
  Sink sink;
  sink.easy = easy.get();
  sink.fd = fd.get();
  sink.progress = &progress;
  sink.cancelled = &cancelled;
  sink.stall = limits.stall;
  sink.max_size = limits.max_size;
  const std::string user_agent = std::string(build::product_name) + "/" + std::string(build::version);
  CURLcode set = CURLE_OK;
  // Keeps the first failure and skips the options after it, so one check at the end covers them
  // all.
  auto option = [&](CURLoption key, auto value) {
    if (set == CURLE_OK) set = curl_easy_setopt(easy.get(), key, value);
  };
  option(CURLOPT_ERRORBUFFER, detail);
  option(CURLOPT_URL, url.c_str());
  option(CURLOPT_PROTOCOLS_STR, "http,https");
  // Release hosts often answer with a redirect to their storage; the signature, not the address,
  // vouches for the bytes, but the way there stays encrypted.
  option(CURLOPT_FOLLOWLOCATION, 1L);
  option(CURLOPT_MAXREDIRS, 5L);
  option(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  option(CURLOPT_HTTPGET, 1L);
  option(CURLOPT_USERAGENT, user_agent.c_str());
  option(CURLOPT_NOSIGNAL, 1L);
  option(CURLOPT_SSL_VERIFYPEER, 1L);
  option(CURLOPT_SSL_VERIFYHOST, 2L);
  // curl_easy_setopt is variadic and converts nothing, so each number must already have the type
  // its option reads: long here, curl_off_t for the size.
  option(CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count()));
  option(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_size));
  option(CURLOPT_WRITEFUNCTION, &write_piece);
  option(CURLOPT_WRITEDATA, &sink);
  // Progress calls are off by default; without this, transfer_info would not run, and neither
  // cancelling nor a stall would end the transfer.
  option(CURLOPT_NOPROGRESS, 0L);
  option(CURLOPT_XFERINFOFUNCTION, &transfer_info);
  option(CURLOPT_XFERINFODATA, &sink);
  if (set != CURLE_OK) return failure(set, "");

  const CURLcode performed = curl_easy_perform(easy.get());
  if (sink.error) return sink.error;
  if (performed != CURLE_OK) return failure(performed, detail);
  long status = 0;
  // An answer without a body may never reach write_piece, so its status is checked here.
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return "the update download answered with HTTP status " + std::to_string(status);
  // Closed by hand because some write errors surface only at close.
  if (fd.close() != 0) return std::string("could not write the update download: ") + std::strerror(errno);
  return std::nullopt;
}

}  // namespace tallowby::desktop::platform::os
