// Opens report envelopes with the service's RSA private key, key constant and IV: the
// receiving half of the program's report encryption, written from the envelope's layout.
#pragma once

#include <memory>
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

struct OpenedEnvelope {
  bool ok = false;
  std::string error;                      // why it was refused, when !ok
  std::string message;                    // the decrypted message bytes
  std::vector<unsigned char> messageKey;  // the unwrapped 32-byte message key
  std::vector<unsigned char> hmac;        // the 20 bytes that closed the sealed body
};

class EnvelopeOpener {
 public:
  // Reads the PEM private key; empty result with `error` set when it cannot.
  static std::unique_ptr<EnvelopeOpener> Create(const std::string& privateKeyPem,
                                                const std::string& keyConstant,
                                                const std::string& iv, std::string& error);
  ~EnvelopeOpener();
  EnvelopeOpener(const EnvelopeOpener&) = delete;
  EnvelopeOpener& operator=(const EnvelopeOpener&) = delete;

  // Splits, unwraps, decrypts and verifies one envelope text. Checks the key prefix against
  // the key constant, the HMAC, and the key's SHA-1 part against the decrypted message.
  OpenedEnvelope Open(const std::string& envelope) const;

 private:
  EnvelopeOpener(EVP_PKEY* key, std::string keyConstant, std::string iv);

  EVP_PKEY* key_;
  std::string keyConstant_;
  std::string iv_;
};

// Derives one AES key from the message key as the sender does (SHA-1 of key, label length as
// 4 bytes little-endian, label with its zero byte; then the 0x36/0x5C expansion).
std::vector<unsigned char> DeriveEnvelopeKey(const std::vector<unsigned char>& messageKey,
                                             const std::string& label);
