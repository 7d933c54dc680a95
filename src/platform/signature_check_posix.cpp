/*
 * Checks a file's detached signature and keeps the checked file open. VerifyFile opens the file
 * and takes its identity, reads "{path}.sig" through ReadSignature, and hashes the descriptor
 * through VerifyStream. It then takes the identity again and refuses a file whose identity moved.
 * On success the descriptor, the identity and the ELF or "#!" marks pass to the VerifiedFile,
 * whose MakeExecutable and PathStillNamesIt compare fresh fstat results against that identity.
 */
#include "platform/signature_check_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "platform/openssl_holders.h"
#include "platform/unique_fd.h"

namespace lf {

namespace {

// A DER signature of a 16384-bit RSA key is 2 KB; anything far larger is not a signature.
constexpr off_t kMaxSignatureSize = 64 * 1024;
constexpr size_t kChunk = 64 * 1024;

// Returns null for unparsable PEM and for any key type other than RSA or EC, so VerifyStream
// reports all of these as kBadKey.
lf::openssl::Key ReadPublicKey(const std::string& pem) {
  lf::openssl::Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  lf::openssl::Key key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key) return nullptr;
  const int type = EVP_PKEY_get_base_id(key.get());
  if (type != EVP_PKEY_RSA && type != EVP_PKEY_EC) return nullptr;
  return key;
}

// Retries a read cut short by a signal; any other result goes back to the caller, including 0 at
// end of file and -1 with its errno.
ssize_t ReadSome(int fd, void* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Reads "{path}.sig" whole; empty with the verdict when it cannot be used.
SignatureVerdict ReadSignature(const std::string& path, std::string* signature) {
  UniqueFd fd(::open((path + ".sig").c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.Get() < 0) {
    return errno == ENOENT ? SignatureVerdict::kNoSignature : SignatureVerdict::kUnreadable;
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return SignatureVerdict::kUnreadable;
  // An empty file or one over 64 KiB is rejected up front; the read loop checks the limit again
  // because the file may grow after the fstat.
  if (info.st_size == 0 || info.st_size > kMaxSignatureSize) return SignatureVerdict::kBadSignature;
  signature->clear();
  char buffer[4096];
  for (;;) {
    const ssize_t n = ReadSome(fd.Get(), buffer, sizeof buffer);
    if (n < 0) return SignatureVerdict::kUnreadable;
    if (n == 0) break;
    signature->append(buffer, static_cast<size_t>(n));
    if (signature->size() > static_cast<size_t>(kMaxSignatureSize)) {
      return SignatureVerdict::kBadSignature;
    }
  }
  // kValid here means only that the bytes were read; VerifyStream decides whether they match.
  return SignatureVerdict::kValid;
}

}  // namespace

SignatureVerdict VerifyStream(int fd, const std::string& signature,
                              const std::string& publicKeyPem) {
  auto key = ReadPublicKey(publicKeyPem);
  lf::openssl::DigestContext ctx(EVP_MD_CTX_new());
  if (!key || !ctx ||
      EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
    // Empties OpenSSL's per-thread error queue so a failure here leaves nothing behind for later
    // OpenSSL calls on this thread.
    ERR_clear_error();
    return SignatureVerdict::kBadKey;
  }
  std::vector<unsigned char> buffer(kChunk);
  for (;;) {
    const ssize_t n = ReadSome(fd, buffer.data(), buffer.size());
    if (n < 0) return SignatureVerdict::kUnreadable;
    if (n == 0) break;
    const size_t size = static_cast<size_t>(n);
    if (EVP_DigestVerifyUpdate(ctx.get(), buffer.data(), size) != 1) {
      ERR_clear_error();
      return SignatureVerdict::kBadSignature;
    }
  }
  // Only 1 means the signature matches the SHA-256 digest of every byte read; 0 or a negative
  // result gives kBadSignature.
  const int ok = EVP_DigestVerifyFinal(
      ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size());
  ERR_clear_error();
  return ok == 1 ? SignatureVerdict::kValid : SignatureVerdict::kBadSignature;
}

VerifiedFile::~VerifiedFile() { Reset(); }

VerifiedFile::VerifiedFile(VerifiedFile&& other) noexcept { *this = std::move(other); }

VerifiedFile& VerifiedFile::operator=(VerifiedFile&& other) noexcept {
  if (this != &other) {
    Reset();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    checked_ = other.checked_;
    elf_ = other.elf_;
    script_ = other.script_;
    // Cleared before other.Reset() so the descriptor now owned here is not closed.
    other.fd_ = -1;
    other.Reset();
  }
  return *this;
}

void VerifiedFile::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
  checked_ = {};
  elf_ = script_ = false;
}

int VerifiedFile::MakeExecutable() {
  struct stat info {};
  if (fd_ < 0) return EBADF;
  if (::fstat(fd_, &info) != 0) return errno;
  if (FileIdentity::Of(info) != checked_) return kStartFileChanged;
  // Only a file the owner cannot yet execute is changed; the new mode keeps the permission and
  // special bits and adds S_IXUSR.
  if ((info.st_mode & S_IXUSR) == 0 && ::fchmod(fd_, (info.st_mode & 07777) | S_IXUSR) != 0) {
    return errno;
  }
  // The mode change moved the change time; a write in between would also have moved the
  // modification time, which a mode change leaves alone.
  if (::fstat(fd_, &info) != 0) return errno;
  if (!FileIdentity::Of(info).SameContents(checked_)) return kStartFileChanged;
  // After a mode change, PathStillNamesIt would otherwise compare against the identity from before
  // the change and fail.
  checked_ = FileIdentity::Of(info);
  return 0;
}

bool VerifiedFile::PathStillNamesIt() const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0 || FileIdentity::Of(info) != checked_) return false;
  // stat follows links, so a symbolic link at the path that leads to the same checked file still
  // passes.
  return ::stat(path_.c_str(), &info) == 0 && FileIdentity::Of(info) == checked_;
}

SignatureVerdict VerifyFile(const std::string& path, const std::string& publicKeyPem,
                            VerifiedFile* file) {
  file->Reset();
  UniqueFd source(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (source.Get() < 0) return SignatureVerdict::kUnreadable;
  struct stat before {};
  if (::fstat(source.Get(), &before) != 0 || !S_ISREG(before.st_mode)) {
    return SignatureVerdict::kUnreadable;
  }
  std::string signature;
  if (SignatureVerdict read = ReadSignature(path, &signature); read != SignatureVerdict::kValid) {
    return read;
  }
  const SignatureVerdict verdict = VerifyStream(source.Get(), signature, publicKeyPem);
  if (verdict != SignatureVerdict::kValid) return verdict;
  struct stat after {};
  if (::fstat(source.Get(), &after) != 0) return SignatureVerdict::kUnreadable;
  // The identity taken before hashing must match the one taken after it; a write during the read
  // changes it and gives kChanged.
  if (FileIdentity::Of(after) != FileIdentity::Of(before)) return SignatureVerdict::kChanged;
  VerifiedFile made;
  made.path_ = path;
  made.checked_ = FileIdentity::Of(after);
  unsigned char head[4] = {};
  // pread reads the head at offset 0 whatever position hashing left; a file under four bytes
  // cannot be ELF, and one under two cannot be a script.
  const ssize_t n = ::pread(source.Get(), head, sizeof head, 0);
  made.elf_ = n == 4 && std::memcmp(head,
                                    "\x7f"
                                    "ELF",
                                    4) == 0;
  made.script_ = n >= 2 && head[0] == '#' && head[1] == '!';
  // Released only here, so every earlier return lets `source` close the descriptor.
  made.fd_ = source.Release();
  *file = std::move(made);
  return SignatureVerdict::kValid;
}

}  // namespace lf
