/*
 * Carries out one blocking HTTP request per call through libcurl. Both public methods go through
 * perform, which makes a fresh easy handle and header list, sets the options, runs the transfer
 * and returns either the response or an error. The response body gathers in a Body on perform's
 * stack, filled by collect as curl delivers the data. Calls share only max_body_ and the result of
 * curl's global initialisation. A status such as 404 is not a failure here: it comes back as a
 * response with that status.
 */
#include "desktop/platform/linux/curl_http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tallowby::desktop::platform::os {
namespace {

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;
using HeaderList = std::unique_ptr<curl_slist, ListCleanup>;

// State that collect shares with perform: text never grows past max, and too_large records why a
// transfer was cut short.
struct Body {
  std::string text;
  std::size_t max = 0;
  bool too_large = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto& body = *static_cast<Body*>(user);
  const std::size_t length = size * count;
  // The subtraction cannot wrap, because text never exceeds max. With max 10 and 8 bytes held, a
  // chunk of 2 is taken and a chunk of 3 is refused.
  if (length > body.max - body.text.size()) {
    body.too_large = true;
    return 0;  // any short count makes curl abort the transfer
  }
  body.text.append(data, length);
  return length;
}

// Concurrent first requests wait for one initialisation. Its result is kept, so a failure is
// returned to every later request too, without another try.
CURLcode global_init() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return code;
}

tallowby::Error failure(CURLcode code, const char* detail = "") {
  std::string message = curl_easy_strerror(code);
  std::string extra = detail;
  while (!extra.empty() && (extra.back() == '\n' || extra.back() == '\r')) extra.pop_back();
  // The detail is added only when it says more than curl's general text for the code.
  if (!extra.empty() && extra != message) message += ": " + extra;
  return {message};
}

// A NUL counts as well: the header line is passed to curl as a C string, which would end there and
// lose the rest.
bool has_line_break(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos || text.find('\0') != std::string::npos;
}

// Header names and values go onto the wire as given, so a line break in one would add headers
// (or a body) the caller never meant to send.
bool safe_header(const std::string& name, const std::string& value) {
  // A colon would move the end of the name: "a:b" with the value "c" would go out as header "a"
  // with the value "b: c".
  return !name.empty() && name.find(':') == std::string::npos && !has_line_break(name) &&
         !has_line_break(value);
}

}  // namespace

CurlHttpClient::CurlHttpClient(std::size_t max_body) : max_body_(max_body) {}

Result<HttpResponse> CurlHttpClient::get(const std::string& url, const HttpHeaders& headers,
                                         std::chrono::seconds total_timeout) {
  return perform(url, headers, nullptr, total_timeout);
}

Result<HttpResponse> CurlHttpClient::post(const std::string& url, const HttpHeaders& headers,
                                          const std::string& body, std::chrono::seconds total_timeout) {
  return perform(url, headers, &body, total_timeout);
}

Result<HttpResponse> CurlHttpClient::perform(const std::string& url, const HttpHeaders& headers,
                                             const std::string* request_body, std::chrono::seconds total_timeout) {
  if (const CURLcode code = global_init(); code != CURLE_OK) return failure(code);
  Easy easy(curl_easy_init());
  if (!easy) return tallowby::Error{"could not create an HTTP request"};

  HeaderList list;
  for (const auto& [name, value] : headers) {
    if (!safe_header(name, value)) return tallowby::Error{"invalid HTTP header: " + name};
    // "Name:" would remove a header curl adds itself; "Name;" is how curl sends an empty one.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* extended = curl_slist_append(list.get(), line.c_str());
    if (extended == nullptr) return tallowby::Error{"out of memory for the HTTP headers"};
    // The returned head already includes the earlier nodes, so the old pointer is let go before
    // the reset, which would otherwise free nodes still in use. When the append fails, list still
    // owns what it had.
    list.release();
    list.reset(extended);
  }

  // Zeroed so that it reads as no detail when curl writes nothing into it.
  char detail[CURL_ERROR_SIZE] = {};
  Body body{.text = {}, .max = max_body_};
  CURLcode set = CURLE_OK;
  // The first option that fails is remembered and the later ones are skipped, so one check after
  // the last is enough. curl_easy_setopt is variadic and converts nothing, hence the L on the
  // numbers passed here.
  auto option = [&](CURLoption key, auto value) {
    if (set == CURLE_OK) set = curl_easy_setopt(easy.get(), key, value);
  };
  option(CURLOPT_ERRORBUFFER, detail);
  option(CURLOPT_URL, url.c_str());
  option(CURLOPT_PROTOCOLS_STR, "http,https");
  option(CURLOPT_FOLLOWLOCATION, 0L);
  // The pointer decides the method, not the length: an empty body is still sent as a POST.
  if (request_body != nullptr) {
    // Sent as it is; curl does not copy it, and it outlives the transfer.
    option(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_body->size()));
    // The explicit size lets the body contain NUL bytes, which curl would otherwise take as its
    // end.
    option(CURLOPT_POSTFIELDS, request_body->data());
  } else {
    option(CURLOPT_HTTPGET, 1L);
  }
  // Null when there are no headers. curl keeps the pointer without copying the nodes, so list must
  // outlive the transfer.
  option(CURLOPT_HTTPHEADER, list.get());
  // Limits the whole transfer, connecting included: 30 s becomes 30000. curl takes zero as no
  // limit.
  option(CURLOPT_TIMEOUT_MS, static_cast<long>(std::chrono::milliseconds(total_timeout).count()));
  // Worker threads: the resolver's time-out must not use signals.
  option(CURLOPT_NOSIGNAL, 1L);
  option(CURLOPT_SSL_VERIFYPEER, 1L);
  option(CURLOPT_SSL_VERIFYHOST, 2L);
  option(CURLOPT_WRITEFUNCTION, &collect);
  option(CURLOPT_WRITEDATA, &body);
  if (set != CURLE_OK) return failure(set);

  const CURLcode performed = curl_easy_perform(easy.get());
  // Tested before the curl code, because the abort from collect shows up there only as a general
  // write error.
  if (body.too_large) {
    return tallowby::Error{"the response body is larger than " + std::to_string(max_body_) + " bytes"};
  }
  if (performed != CURLE_OK) return failure(performed, detail);

  long status = 0;
  if (const CURLcode code = curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status); code != CURLE_OK) {
    return failure(code);
  }
  return HttpResponse{status, std::move(body.text)};
}

}  // namespace tallowby::desktop::platform::os
