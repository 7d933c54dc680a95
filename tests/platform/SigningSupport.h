// Throwaway signing keys for tests, made with the openssl command at test time, and detached
// signatures made the way a publisher makes them.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"

struct TestSigningKey {
  std::string privatePath;
  std::string publicPem;
};

inline bool RunOpenssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  test_support::ChildProcess child(argv, {});
  const auto code = child.Wait(std::chrono::minutes(2));
  return code && *code == 0;
}

// `kind`: "rsa", "ec" or "ed25519". An empty public text when openssl failed.
inline TestSigningKey MakeSigningKey(const test_support::TempDir& dir, const std::string& name,
                                     const std::string& kind) {
  TestSigningKey key;
  key.privatePath = dir.File(name + "-private.pem");
  const std::string publicPath = dir.File(name + "-public.pem");
  std::vector<std::string> gen{"genpkey", "-quiet", "-out", key.privatePath};
  if (kind == "rsa") {
    gen.insert(gen.end(), {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"});
  } else if (kind == "ec") {
    gen.insert(gen.end(), {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"});
  } else {
    gen.insert(gen.end(), {"-algorithm", kind});
  }
  if (RunOpenssl(gen) &&
      RunOpenssl({"pkey", "-in", key.privatePath, "-pubout", "-out", publicPath})) {
    key.publicPem = test_support::ReadFileText(publicPath);
  }
  return key;
}

// Writes "{file}.sig": `openssl dgst -sha256 -sign key -out file.sig file`.
inline bool SignFile(const std::string& privatePath, const std::string& file) {
  return RunOpenssl({"dgst", "-sha256", "-sign", privatePath, "-out", file + ".sig", file});
}
