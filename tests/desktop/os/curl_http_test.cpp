#include "desktop/platform/linux/curl_http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/desktop/os/loopback_server.h"

namespace tallowby::desktop::platform::os {
namespace {

using namespace std::chrono_literals;
using desktop::testing::CannedServer;
using desktop::testing::LoopbackServer;
using desktop::testing::read_request_head;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(CurlHttpClient, EveryStatusIsAnAnswer) {
  struct Case {
    std::string response;
    long status;
    std::string body;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"ok\":true}", 200,
       "{\"ok\":true}"},
      {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\nboom", 500, "boom"},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", 404, ""},
      // A redirect is the answer, not a request to follow it.
      {"HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n", 302, ""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", 200,
       "hello world"},
  };
  CurlHttpClient client;
  for (const auto& c : cases) {
    CannedServer server(c.response);
    const auto answer = client.get(server.url("http"), {}, 5s);
    ASSERT_TRUE(answer.ok()) << c.response << "\n" << answer.error();
    EXPECT_EQ(answer->status, c.status) << c.response;
    EXPECT_EQ(answer->body, c.body) << c.response;
    EXPECT_EQ(server.requests().size(), 1u) << c.response;
  }
}

TEST(CurlHttpClient, APostSendsItsBodyAndReadsTheAnswer) {
  CannedServer server("HTTP/1.1 401 Unauthorized\r\nContent-Length: 2\r\n\r\nno");
  CurlHttpClient client;
  const std::string body = R"({"json":{"access":"full"}})";
  const auto answer = client.post(server.url("http", "/trpc/pair"),
                                  {{"Authorization", "Bearer t0k3n"}, {"Content-Type", "application/json"}}, body, 5s);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->status, 401);
  EXPECT_EQ(answer->body, "no");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_THAT(requests.front(), StartsWith("POST /trpc/pair HTTP/1.1\r\n"));
  EXPECT_THAT(requests.front(), HasSubstr("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"));
  EXPECT_THAT(requests.front(), HasSubstr("\r\nContent-Type: application/json\r\n"));
}

TEST(CurlHttpClient, SendsThePathAndHeadersAsGiven) {
  CannedServer server("HTTP/1.1 204 No Content\r\n\r\n");
  CurlHttpClient client;
  const auto answer = client.get(server.url("http", "/v1/agenda?day=2024-05-01"),
                                 {{"Authorization", "Bearer t0k3n"}, {"Accept", "application/json"}}, 5s);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->status, 204);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& head = requests.front();
  EXPECT_THAT(head, StartsWith("GET /v1/agenda?day=2024-05-01 HTTP/1.1\r\n"));
  EXPECT_THAT(head, HasSubstr("\r\nAuthorization: Bearer t0k3n\r\n"));
  // The caller's Accept replaces curl's own.
  EXPECT_EQ(count_of(head, "\r\nAccept:"), 1u) << head;
  EXPECT_THAT(head, HasSubstr("\r\nAccept: application/json\r\n"));
}

TEST(CurlHttpClient, BodyOverTheCapFailsTheRequest) {
  struct Case {
    std::size_t body_size;
    bool ok;
  };
  const Case cases[] = {{0, true}, {16, true}, {17, false}, {4000, false}};
  CurlHttpClient client(16);
  for (const auto& c : cases) {
    const std::string body(c.body_size, 'x');
    CannedServer server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    const auto answer = client.get(server.url("http"), {}, 5s);
    ASSERT_EQ(answer.ok(), c.ok) << c.body_size;
    if (answer.ok()) {
      EXPECT_EQ(answer->body, body);
    } else {
      EXPECT_THAT(answer.error(), HasSubstr("larger than 16 bytes"));
    }
  }
}

TEST(CurlHttpClient, ServerThatNeverAnswersTimesOut) {
  LoopbackServer silent([](int connection, int stop) {
    read_request_head(connection);
    pollfd until_stopped{stop, POLLIN, 0};
    ::poll(&until_stopped, 1, -1);
  });
  CurlHttpClient client;
  const auto answer = client.get(silent.url("http"), {}, 1s);
  ASSERT_FALSE(answer.ok());
  EXPECT_THAT(answer.error(), HasSubstr("Timeout was reached"));
}

int closed_port() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}

TEST(CurlHttpClient, RequestsThatGetNoAnswerAreErrors) {
  CannedServer plain("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  struct Case {
    std::string url;
    HttpHeaders headers;
    std::string error;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(closed_port()) + "/", {}, "Couldn't connect to server"},
      // TLS to a server that speaks plain HTTP.
      {plain.url("https"), {}, "SSL"},
      {"file:///etc/hostname", {}, "Unsupported protocol"},
      {"ftp://127.0.0.1/", {}, "Unsupported protocol"},
      {plain.url("http"), {{"X-Note", "a\r\nX-Injected: 1"}}, "invalid HTTP header"},
      {plain.url("http"), {{"X-Bad:Name", "a"}}, "invalid HTTP header"},
  };
  CurlHttpClient client;
  for (const auto& c : cases) {
    const auto answer = client.get(c.url, c.headers, 5s);
    ASSERT_FALSE(answer.ok()) << c.url << " answered " << answer->status;
    EXPECT_THAT(answer.error(), HasSubstr(c.error)) << c.url;
  }
  // The refused headers never reached the server.
  for (const auto& head : plain.requests()) EXPECT_THAT(head, ::testing::Not(StartsWith("GET")));
}

}  // namespace
}  // namespace tallowby::desktop::platform::os
