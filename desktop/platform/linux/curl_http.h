// HTTP GET requests through libcurl.
#pragma once

#include <cstddef>

#include "desktop/platform/services.h"

namespace tallowby::desktop::platform::os {

class CurlHttpClient final : public HttpClient {
 public:
  static constexpr std::size_t default_max_body = 8 * 1024 * 1024;

  // A response body longer than `max_body` bytes fails the request instead of being kept.
  explicit CurlHttpClient(std::size_t max_body = default_max_body);

  // Redirects are not followed (a 3xx is the answer) and only http and https URLs are fetched.
  Result<HttpResponse> get(const std::string& url, const HttpHeaders& headers,
                           std::chrono::seconds total_timeout) override;
  Result<HttpResponse> post(const std::string& url, const HttpHeaders& headers, const std::string& body,
                            std::chrono::seconds total_timeout) override;

 private:
  Result<HttpResponse> perform(const std::string& url, const HttpHeaders& headers, const std::string* body,
                               std::chrono::seconds total_timeout);
  std::size_t max_body_;
};

}  // namespace tallowby::desktop::platform::os
