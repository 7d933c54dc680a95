#include "platform/signature_check.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "platform/app_paths.h"

namespace {

// A DER signature of a 16384-bit RSA key is 2 KB; anything far larger is not a signature.
constexpr off_t kMaxSignatureSize = 64 * 1024;
constexpr size_t kChunk = 64 * 1024;

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::unique_ptr<EVP_PKEY, KeyFree> ReadPublicKey(const std::string& pem) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key) return nullptr;
  const int type = EVP_PKEY_get_base_id(key.get());
  if (type != EVP_PKEY_RSA && type != EVP_PKEY_EC) return nullptr;
  return key;
}

ssize_t ReadSome(int fd, void* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads "{path}.sig" whole; empty with the verdict when it cannot be used.
SignatureVerdict ReadSignature(const std::string& path, std::string* signature) {
  Fd fd(::open((path + ".sig").c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    return errno == ENOENT ? SignatureVerdict::kNoSignature : SignatureVerdict::kUnreadable;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return SignatureVerdict::kUnreadable;
  if (info.st_size == 0 || info.st_size > kMaxSignatureSize) return SignatureVerdict::kBadSignature;
  signature->clear();
  char buffer[4096];
  for (;;) {
    const ssize_t n = ReadSome(fd.get(), buffer, sizeof buffer);
    if (n < 0) return SignatureVerdict::kUnreadable;
    if (n == 0) break;
    signature->append(buffer, static_cast<size_t>(n));
    if (signature->size() > static_cast<size_t>(kMaxSignatureSize)) {
      return SignatureVerdict::kBadSignature;
    }
  }
  return SignatureVerdict::kValid;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.empty() || name == "." || name == ".." ? std::string("file") : name;
}

}  // namespace

const char* SignatureVerdictText(SignatureVerdict verdict) {
  switch (verdict) {
    case SignatureVerdict::kValid:
      return "valid signature";
    case SignatureVerdict::kNoSignature:
      return "no signature";
    case SignatureVerdict::kBadSignature:
      return "bad signature";
    case SignatureVerdict::kUnreadable:
      return "unreadable";
    case SignatureVerdict::kBadKey:
      return "unusable publisher key";
    case SignatureVerdict::kNoCopy:
      return "no private copy";
  }
  return "unknown";
}

SignatureVerdict VerifyStream(int fd, const std::string& signature,
                              const std::string& publicKeyPem, int copyFd) {
  auto key = ReadPublicKey(publicKeyPem);
  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  if (!key || !ctx ||
      EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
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
    if (copyFd >= 0 && !WriteAll(copyFd, buffer.data(), size)) return SignatureVerdict::kNoCopy;
  }
  const int ok = EVP_DigestVerifyFinal(
      ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size());
  ERR_clear_error();
  return ok == 1 ? SignatureVerdict::kValid : SignatureVerdict::kBadSignature;
}

VerifiedCopy::~VerifiedCopy() { Reset(); }

VerifiedCopy::VerifiedCopy(VerifiedCopy&& other) noexcept { *this = std::move(other); }

VerifiedCopy& VerifiedCopy::operator=(VerifiedCopy&& other) noexcept {
  if (this != &other) {
    Reset();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    folder_ = std::move(other.folder_);
    elf_ = other.elf_;
    script_ = other.script_;
    other.fd_ = -1;
    other.path_.clear();
    other.folder_.clear();
  }
  return *this;
}

void VerifiedCopy::Unlink() {
  if (!path_.empty()) ::unlink(path_.c_str());
  if (!folder_.empty()) ::rmdir(folder_.c_str());
  path_.clear();
  folder_.clear();
}

void VerifiedCopy::Keep() {
  path_.clear();
  folder_.clear();
}

void VerifiedCopy::Reset() {
  Unlink();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  elf_ = script_ = false;
}

SignatureVerdict VerifyIntoPrivateCopy(const std::string& path, const std::string& publicKeyPem,
                                       const std::string& privateBase, VerifiedCopy* copy) {
  copy->Reset();
  Fd source(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (source.get() < 0) return SignatureVerdict::kUnreadable;
  struct stat info {};
  if (::fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return SignatureVerdict::kUnreadable;
  }
  std::string signature;
  if (SignatureVerdict read = ReadSignature(path, &signature); read != SignatureVerdict::kValid) {
    return read;
  }
  if (!ReadPublicKey(publicKeyPem)) {
    ERR_clear_error();
    return SignatureVerdict::kBadKey;
  }

  if (privateBase.empty() || privateBase[0] != '/' || !MakeFolders(privateBase, 0700)) {
    return SignatureVerdict::kNoCopy;
  }
  std::string folderTemplate = privateBase + "/copy-XXXXXX";
  if (::mkdtemp(folderTemplate.data()) == nullptr) return SignatureVerdict::kNoCopy;
  VerifiedCopy made;
  made.folder_ = folderTemplate;
  made.path_ = folderTemplate + "/" + BaseName(path);
  {
    Fd target(::open(made.path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (target.get() < 0) return SignatureVerdict::kNoCopy;
    const SignatureVerdict verdict = VerifyStream(source.get(), signature, publicKeyPem, target.get());
    if (verdict != SignatureVerdict::kValid) return verdict;
    // No descriptor open for writing may survive: the kernel refuses to execute such a file.
    if (::close(target.release()) != 0) return SignatureVerdict::kNoCopy;
  }
  made.fd_ = ::open(made.path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (made.fd_ < 0) return SignatureVerdict::kNoCopy;
  unsigned char head[4] = {};
  const ssize_t n = ::pread(made.fd_, head, sizeof head, 0);
  made.elf_ = n == 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0;
  made.script_ = n >= 2 && head[0] == '#' && head[1] == '!';
  if (::fchmod(made.fd_, made.IsProgram() ? 0500 : 0400) != 0) return SignatureVerdict::kNoCopy;
  *copy = std::move(made);
  return SignatureVerdict::kValid;
}

std::string DefaultPrivateCopyBase() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::string base;
  if (cache != nullptr && cache[0] == '/') {
    base = cache;
  } else {
    const std::string home = HomeDir();
    if (home.empty()) return {};
    base = home + "/.cache";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/lanternfly/verified";
}
