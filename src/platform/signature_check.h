// Checking a downloaded file before it is started: the verdicts and their texts. Linux checks
// a detached signature beside the file (platform/signature_check_posix.h); Windows checks the
// code signature inside it (WinVerifyTrust, the generic Authenticode policy). The check and the
// start of one file go together in platform/launcher.h, so that what is checked is what runs.
#pragma once

namespace lf {

enum class SignatureVerdict {
  kValid,
  kNoSignature,   // Linux: "{file}.sig" is missing; Windows: the file carries no signature
  kBadSignature,  // the signature does not match the bytes or the key, or its signer is not
                  // trusted (or it is malformed)
  kUnreadable,    // the file or its signature cannot be read, or is not a regular file
  kBadKey,        // Linux: the public key is not a PEM RSA or EC public key
  kChanged,       // Linux: the file changed while it was read
};

// A short English description ("no signature", "bad signature", ...).
const char* SignatureVerdictText(SignatureVerdict verdict);

}  // namespace lf
