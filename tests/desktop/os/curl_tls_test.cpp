// The client against a TLS server whose certificate no authority signed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>

#include "desktop/platform/linux/curl_http.h"
#include "tests/desktop/os/loopback_server.h"

namespace tallowby::desktop::platform::os {
namespace {

template <auto release>
struct Releaser {
  template <class T>
  void operator()(T* object) const { release(object); }
};
using Key = std::unique_ptr<EVP_PKEY, Releaser<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Releaser<X509_free>>;
using Context = std::unique_ptr<SSL_CTX, Releaser<SSL_CTX_free>>;
using Connection = std::unique_ptr<SSL, Releaser<SSL_free>>;

// Good for 127.0.0.1 but for one thing: nothing vouches for it.
Context self_signed_context() {
  Key key(EVP_EC_gen("P-256"));
  Certificate certificate(X509_new());
  if (!key || !certificate) return nullptr;
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
  X509_set_pubkey(certificate.get(), key.get());
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(certificate.get(), name);
  X509_EXTENSION* alt_name = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1");
  if (alt_name == nullptr) return nullptr;
  X509_add_ext(certificate.get(), alt_name, -1);
  X509_EXTENSION_free(alt_name);
  if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) return nullptr;
  Context context(SSL_CTX_new(TLS_server_method()));
  if (!context || SSL_CTX_use_certificate(context.get(), certificate.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1) {
    return nullptr;
  }
  return context;
}

TEST(CurlHttpClient, RefusesACertificateNoAuthoritySigned) {
  const Context context = self_signed_context();
  ASSERT_TRUE(context);
  testing::LoopbackServer server([&](int connection, int) {
    Connection tls(SSL_new(context.get()));
    SSL_set_fd(tls.get(), connection);
    if (SSL_accept(tls.get()) != 1) return;
    char request[4096];
    SSL_read(tls.get(), request, sizeof request);
    const std::string_view answer = "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\naccepted";
    SSL_write(tls.get(), answer.data(), static_cast<int>(answer.size()));
    SSL_shutdown(tls.get());
  });
  CurlHttpClient client;
  const auto answer = client.get(server.url("https"), {}, std::chrono::seconds(5));
  ASSERT_FALSE(answer.ok()) << "answered " << answer->status;
  EXPECT_THAT(answer.error(), ::testing::HasSubstr("certificate"));
}

}  // namespace
}  // namespace tallowby::desktop::platform::os
