// Checking a downloaded file before it is started. Linux has no code signatures in program
// files, so a publisher signs detached: "{file}.sig" beside the file holds the signature of the
// file's SHA-256 digest, as `openssl dgst -sha256 -sign key.pem -out file.sig file` writes it
// (RSA PKCS #1 v1.5, or ECDSA in DER form). Only RSA and EC keys are accepted.
//
// What is checked is what gets started: the file is read once, through one descriptor, and
// every byte that goes into the digest is also written into a private copy (a fresh folder of
// mode 0700 that only this user can enter). The caller starts that copy, never the original
// path, so swapping or rewriting the original after the check changes nothing.
//
// Threads: any thread; nothing is shared.
#pragma once

#include <string>

enum class SignatureVerdict {
  kValid,
  kNoSignature,   // "{file}.sig" is missing
  kBadSignature,  // the signature does not match the bytes or the key (or is malformed)
  kUnreadable,    // the file or its signature cannot be read, or is not a regular file
  kBadKey,        // the public key is not a PEM RSA or EC public key
  kNoCopy,        // the private copy could not be written
};

// A short English description ("no signature", "bad signature", ...).
const char* SignatureVerdictText(SignatureVerdict verdict);

// Reads `fd` to its end in one pass and checks the bytes against `signature` with the PEM
// public key `publicKeyPem`. When `copyFd` is not -1, every byte read is also written to it.
SignatureVerdict VerifyStream(int fd, const std::string& signature,
                              const std::string& publicKeyPem, int copyFd = -1);

// A private, read-only copy of a verified file. Removes itself (file and folder) when it dies
// unless Keep() was called.
class VerifiedCopy {
 public:
  VerifiedCopy() = default;
  ~VerifiedCopy();
  VerifiedCopy(VerifiedCopy&& other) noexcept;
  VerifiedCopy& operator=(VerifiedCopy&& other) noexcept;
  VerifiedCopy(const VerifiedCopy&) = delete;
  VerifiedCopy& operator=(const VerifiedCopy&) = delete;

  // A read-only, close-on-exec descriptor of the copy; -1 when empty.
  int Fd() const { return fd_; }
  // The copy's path while it still has a name.
  const std::string& Path() const { return path_; }
  // The copy starts with the ELF magic, or with "#!" (a script for an interpreter).
  bool IsElf() const { return elf_; }
  bool IsScript() const { return script_; }
  bool IsProgram() const { return elf_ || script_; }

  // Removes the copy's name and folder; the descriptor stays usable.
  void Unlink();
  // Leaves the copy on disk (another program will open it by its path later).
  void Keep();

 private:
  friend SignatureVerdict VerifyIntoPrivateCopy(const std::string&, const std::string&,
                                                const std::string&, VerifiedCopy*);
  void Reset();

  int fd_ = -1;
  std::string path_;
  std::string folder_;
  bool elf_ = false;
  bool script_ = false;
};

// Checks `path` against "{path}.sig" with `publicKeyPem` and, when the signature holds, fills
// `copy` with a private copy of the checked bytes, made in a new folder below `privateBase`
// (created when missing). The copy is executable for its owner when it is a program.
SignatureVerdict VerifyIntoPrivateCopy(const std::string& path, const std::string& publicKeyPem,
                                       const std::string& privateBase, VerifiedCopy* copy);

// Where private copies go by default: "$XDG_CACHE_HOME/lanternfly/verified" when that variable
// is an absolute path, else "$HOME/.cache/lanternfly/verified".
std::string DefaultPrivateCopyBase();
