#include "HttpTestServerTls.h"

#include <random>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace test_support {

namespace {

class OpensslSession : public TlsSession {
 public:
  // Takes ownership of ssl; the destructor frees it, which is why copying is deleted.
  explicit OpensslSession(SSL* ssl) : ssl_(ssl) {}
  ~OpensslSession() override { SSL_free(ssl_); }
  OpensslSession(const OpensslSession&) = delete;
  OpensslSession& operator=(const OpensslSession&) = delete;

  bool Buffered() const override { return SSL_pending(ssl_) > 0; }
  long Read(char* buffer, size_t size) override {
    return SSL_read(ssl_, buffer, static_cast<int>(size));
  }
  long Write(const char* data, size_t size) override {
    return SSL_write(ssl_, data, static_cast<int>(size));
  }
  void Close() override { SSL_shutdown(ssl_); }

 private:
  SSL* ssl_;
};

// A self-signed certificate for 127.0.0.1 and localhost, made fresh for each server.
class OpensslServer : public TlsServer {
 public:
  OpensslServer() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert) Throw("key");
    X509_set_version(cert, 2);
    // Shifting out the top bit keeps the random serial within a positive long.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(std::random_device()() >> 1));
    // Valid from an hour ago to a day ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    // The certificate is its own issuer, so it is self-signed.
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* san =
        X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    if (!san || !X509_add_ext(cert, san, -1)) Throw("certificate extension");
    X509_EXTENSION_free(san);
    if (!X509_sign(cert, key, EVP_sha256())) Throw("certificate signature");

    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate(ctx_, cert) != 1 || SSL_CTX_use_PrivateKey(ctx_, key) != 1)
      Throw("TLS context");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // data points into the BIO's own buffer, so it is copied before BIO_free.
    long length = BIO_get_mem_data(bio, &data);
    pem_.assign(data, static_cast<size_t>(length));
    BIO_free(bio);
    // The context keeps its own references, so these can be freed here.
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  ~OpensslServer() override { SSL_CTX_free(ctx_); }
  OpensslServer(const OpensslServer&) = delete;
  OpensslServer& operator=(const OpensslServer&) = delete;

  const std::string& CertificatePem() const override { return pem_; }

  std::unique_ptr<TlsSession> Accept(loopback::Socket socket) override {
    SSL* ssl = SSL_new(ctx_);
    if (!ssl) return nullptr;
    // Wrapped before the handshake so that each failure path below frees the SSL through the
    // session.
    auto session = std::make_unique<OpensslSession>(ssl);
    if (SSL_set_fd(ssl, static_cast<int>(socket)) != 1 || SSL_accept(ssl) != 1) return nullptr;
    return session;
  }

 private:
  [[noreturn]] static void Throw(const char* what) {
    char text[256];
    // Reports the earliest queued OpenSSL error, cut to 255 characters.
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    throw std::runtime_error(std::string("HttpTestServer: ") + what + ": " + text);
  }

  SSL_CTX* ctx_ = nullptr;
  std::string pem_;
};

}  // namespace

std::unique_ptr<TlsServer> MakeTlsServer() { return std::make_unique<OpensslServer>(); }

}  // namespace test_support
