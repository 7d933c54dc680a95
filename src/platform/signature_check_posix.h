// Checking a downloaded file before it is started, Linux's side. Linux has no code signatures
// in program files, so a publisher signs detached: "{file}.sig" beside the file holds the
// signature of the file's SHA-256 digest, as `openssl dgst -sha256 -sign key.pem -out file.sig
// file` writes it (RSA PKCS #1 v1.5, or ECDSA in DER form). Only RSA and EC keys are accepted.
//
// What is checked is what gets started: the file is read once, through one descriptor that
// stays open, and its identity (device, inode, size, change time) is taken when the check ends.
// The caller starts the file through that descriptor, or by its path after making sure the path
// still names the same unchanged file (platform/launcher_posix.h); a file written, replaced or
// renamed over after the check no longer matches and is not started.
//
// Threads: any thread; nothing is shared.
#pragma once

#include <string>

#include "platform/launcher_posix.h"
#include "platform/signature_check.h"

namespace lf {

// Reads `fd` to its end in one pass and checks the bytes against `signature` with the PEM
// public key `publicKeyPem`.
SignatureVerdict VerifyStream(int fd, const std::string& signature,
                              const std::string& publicKeyPem);

// A file whose signature held, kept open read-only (close-on-exec) as it was checked.
class VerifiedFile {
 public:
  VerifiedFile() = default;
  ~VerifiedFile();
  VerifiedFile(VerifiedFile&& other) noexcept;
  VerifiedFile& operator=(VerifiedFile&& other) noexcept;
  VerifiedFile(const VerifiedFile&) = delete;
  VerifiedFile& operator=(const VerifiedFile&) = delete;

  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  // The file's identity when its check ended (or after MakeExecutable).
  const FileIdentity& Checked() const { return checked_; }
  // The file starts with the ELF magic, or with "#!" (a script for an interpreter).
  bool IsElf() const { return elf_; }
  bool IsScript() const { return script_; }
  bool IsProgram() const { return elf_ || script_; }

  // Gives the owner execute permission (a desktop starts only executable files, and the user
  // may start it again later) and takes the identity anew, since that changes the change
  // time. Returns 0, kStartFileChanged when the file changed since its check, or the errno of
  // the mode change.
  int MakeExecutable();
  // The descriptor still shows the checked file, and the path still names it.
  bool PathStillNamesIt() const;

 private:
  friend SignatureVerdict VerifyFile(const std::string&, const std::string&, VerifiedFile*);
  void Reset();

  int fd_ = -1;
  std::string path_;
  FileIdentity checked_;
  bool elf_ = false;
  bool script_ = false;
};

// Checks `path` against "{path}.sig" with `publicKeyPem`; when the signature holds, `file`
// keeps the checked file open.
SignatureVerdict VerifyFile(const std::string& path, const std::string& publicKeyPem,
                            VerifiedFile* file);

}  // namespace lf
