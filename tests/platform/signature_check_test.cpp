#include "platform/signature_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "SigningSupport.h"
#include "TempDir.h"
#include "build_settings.h"

namespace fs = std::filesystem;

namespace {

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

fs::perms PermsOf(const std::string& path) { return fs::status(path).permissions(); }

// Keys are slow to make; one set serves the whole suite.
class SignatureTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_ = new TempDir;
    rsa_ = MakeSigningKey(*keys_, "rsa", "rsa");
    ec_ = MakeSigningKey(*keys_, "ec", "ec");
    other_ = MakeSigningKey(*keys_, "other", "ec");
    ed_ = MakeSigningKey(*keys_, "ed", "ed25519");
  }
  static void TearDownTestSuite() {
    delete keys_;
    keys_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(rsa_.publicPem.empty());
    ASSERT_FALSE(ec_.publicPem.empty());
    ASSERT_FALSE(other_.publicPem.empty());
  }

  std::string Signed(const std::string& name, const std::string& bytes,
                     const TestSigningKey& key) {
    const std::string path = dir_.Write(name, bytes);
    EXPECT_TRUE(SignFile(key.privatePath, path));
    return path;
  }

  SignatureVerdict Verify(const std::string& path, const std::string& pem, VerifiedCopy* copy) {
    return VerifyIntoPrivateCopy(path, pem, base_, copy);
  }

  static TempDir* keys_;
  static TestSigningKey rsa_, ec_, other_, ed_;
  TempDir dir_;
  std::string base_ = dir_.File("private/verified");
};

TempDir* SignatureTest::keys_ = nullptr;
TestSigningKey SignatureTest::rsa_, SignatureTest::ec_, SignatureTest::other_, SignatureTest::ed_;

TEST_F(SignatureTest, VerdictsOfSignedUnsignedTamperedAndForeignFiles) {
  const std::string body = "#!/bin/sh\necho installing\n";
  struct Case {
    const char* name;
    std::function<std::string()> make;  // returns the path to check
    std::string pem;
    SignatureVerdict expected;
  };
  const Case cases[] = {
      {"rsa signed", [&] { return Signed("a.sh", body, rsa_); }, rsa_.publicPem,
       SignatureVerdict::kValid},
      {"ec signed", [&] { return Signed("b.sh", body, ec_); }, ec_.publicPem,
       SignatureVerdict::kValid},
      {"empty file signed", [&] { return Signed("empty", "", ec_); }, ec_.publicPem,
       SignatureVerdict::kValid},
      {"no signature", [&] { return dir_.Write("c.sh", body); }, ec_.publicPem,
       SignatureVerdict::kNoSignature},
      {"tampered after signing",
       [&] {
         const std::string path = Signed("d.sh", body, ec_);
         dir_.Write("d.sh", body + "rm -rf ~\n");
         return path;
       },
       ec_.publicPem, SignatureVerdict::kBadSignature},
      {"one bit flipped",
       [&] {
         std::string flipped = body;
         const std::string path = Signed("e.sh", body, rsa_);
         flipped[3] ^= 1;
         dir_.Write("e.sh", flipped);
         return path;
       },
       rsa_.publicPem, SignatureVerdict::kBadSignature},
      {"signed by another key", [&] { return Signed("f.sh", body, other_); }, ec_.publicPem,
       SignatureVerdict::kBadSignature},
      {"signature of another file",
       [&] {
         Signed("g-other.sh", "#!/bin/sh\necho other\n", ec_);
         const std::string path = dir_.Write("g.sh", body);
         fs::copy_file(dir_.File("g-other.sh.sig"), path + ".sig");
         return path;
       },
       ec_.publicPem, SignatureVerdict::kBadSignature},
      {"empty signature",
       [&] {
         dir_.Write("h.sh.sig", "");
         return dir_.Write("h.sh", body);
       },
       ec_.publicPem, SignatureVerdict::kBadSignature},
      {"garbage signature",
       [&] {
         dir_.Write("i.sh.sig", RandomBytes(72, 9));
         return dir_.Write("i.sh", body);
       },
       ec_.publicPem, SignatureVerdict::kBadSignature},
      {"huge signature",
       [&] {
         dir_.Write("j.sh.sig", RandomBytes(200000, 9));
         return dir_.Write("j.sh", body);
       },
       ec_.publicPem, SignatureVerdict::kBadSignature},
      {"signature is a folder",
       [&] {
         fs::create_directories(dir_.Path() / "k.sh.sig");
         return dir_.Write("k.sh", body);
       },
       ec_.publicPem, SignatureVerdict::kUnreadable},
      {"target missing", [&] { return dir_.File("missing.sh"); }, ec_.publicPem,
       SignatureVerdict::kUnreadable},
      {"target is a folder",
       [&] {
         fs::create_directories(dir_.Path() / "l");
         return dir_.File("l");
       },
       ec_.publicPem, SignatureVerdict::kUnreadable},
      {"key is not PEM", [&] { return Signed("m.sh", body, ec_); }, "not a key",
       SignatureVerdict::kBadKey},
      {"key is a private key", [&] { return Signed("n.sh", body, ec_); },
       ReadFileText(ec_.privatePath), SignatureVerdict::kBadKey},
      {"ed25519 key",
       [&] {
         dir_.Write("o.sh.sig", RandomBytes(64, 2));
         return dir_.Write("o.sh", body);
       },
       ed_.publicPem,
       SignatureVerdict::kBadKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.make();
    VerifiedCopy copy;
    const SignatureVerdict verdict = Verify(path, c.pem, &copy);
    EXPECT_EQ(verdict, c.expected) << SignatureVerdictText(verdict);
    EXPECT_EQ(copy.Fd() >= 0, c.expected == SignatureVerdict::kValid);
  }
  // Refused files leave no private copy behind.
  size_t left = 0;
  for (const auto& item : fs::directory_iterator(base_)) left += item.is_directory() ? 1 : 0;
  EXPECT_EQ(left, 0u);
}

TEST_F(SignatureTest, TheBuildsPublisherKeyAcceptsTheDemoSignature) {
  const std::string demoKey = std::string(LF_SOURCE_DIR) + "/demo/keys/demo-publisher-private.pem";
  const std::string pem = GetBuildSettings().publisherKeyPem;
  ASSERT_NE(pem.find("BEGIN PUBLIC KEY"), std::string::npos);
  const std::string path = dir_.Write("setup.sh", "#!/bin/sh\necho demo\n");
  ASSERT_TRUE(SignFile(demoKey, path));
  VerifiedCopy copy;
  EXPECT_EQ(Verify(path, pem, &copy), SignatureVerdict::kValid);
  ASSERT_TRUE(SignFile(ec_.privatePath, path));
  EXPECT_EQ(Verify(path, pem, &copy), SignatureVerdict::kBadSignature);
}

TEST_F(SignatureTest, StreamsALargeFileIntoACopyOfExactlyTheCheckedBytes) {
  const std::string bytes = RandomBytes(5 * 1024 * 1024 + 17, 3);
  const std::string path = Signed("big.bin", bytes, rsa_);
  VerifiedCopy copy;
  ASSERT_EQ(Verify(path, rsa_.publicPem, &copy), SignatureVerdict::kValid);
  EXPECT_EQ(ReadFileText(copy.Path()), bytes);
  EXPECT_FALSE(copy.IsProgram());
  EXPECT_EQ(fs::path(copy.Path()).filename(), "big.bin");
  EXPECT_EQ(fs::path(copy.Path()).parent_path().parent_path(), fs::path(base_));
  EXPECT_EQ(PermsOf(fs::path(copy.Path()).parent_path().string()), fs::perms::owner_all);
  EXPECT_EQ(PermsOf(copy.Path()), fs::perms::owner_read);
}

TEST_F(SignatureTest, ChangingTheOriginalAfterTheCheckDoesNotChangeTheCopy) {
  const std::string body = "#!/bin/sh\necho good\n";
  const std::string path = Signed("setup.sh", body, ec_);
  VerifiedCopy copy;
  ASSERT_EQ(Verify(path, ec_.publicPem, &copy), SignatureVerdict::kValid);
  dir_.Write("setup.sh", "#!/bin/sh\necho evil\n");
  fs::remove(path);
  char buffer[64] = {};
  const ssize_t n = ::pread(copy.Fd(), buffer, sizeof buffer, 0);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), body);
  EXPECT_EQ(ReadFileText(copy.Path()), body);
}

TEST_F(SignatureTest, ProgramsAreToldFromDocumentsByTheCheckedBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    bool elf, script;
  };
  const Case cases[] = {
      {"elf", std::string("\x7f" "ELF\x02\x01\x01", 7) + RandomBytes(100, 1), true, false},
      {"script", "#!/bin/sh\nexit 0\n", false, true},
      {"hash without bang", "# notes\n", false, false},
      {"page", "<html></html>", false, false},
      {"one byte", "#", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Signed(c.name, c.bytes, ec_);
    VerifiedCopy copy;
    ASSERT_EQ(Verify(path, ec_.publicPem, &copy), SignatureVerdict::kValid);
    EXPECT_EQ(copy.IsElf(), c.elf);
    EXPECT_EQ(copy.IsScript(), c.script);
    EXPECT_EQ(PermsOf(copy.Path()), c.elf || c.script
                                        ? fs::perms::owner_read | fs::perms::owner_exec
                                        : fs::perms::owner_read);
  }
}

TEST_F(SignatureTest, ACopyRemovesItselfUnlessKept) {
  const std::string path = Signed("doc.txt", "read me", ec_);
  std::string dropped, unlinked, kept;
  {
    VerifiedCopy copy;
    ASSERT_EQ(Verify(path, ec_.publicPem, &copy), SignatureVerdict::kValid);
    dropped = copy.Path();
    EXPECT_TRUE(fs::exists(dropped));
  }
  EXPECT_FALSE(fs::exists(fs::path(dropped).parent_path()));
  {
    VerifiedCopy copy;
    ASSERT_EQ(Verify(path, ec_.publicPem, &copy), SignatureVerdict::kValid);
    unlinked = copy.Path();
    copy.Unlink();
    EXPECT_FALSE(fs::exists(fs::path(unlinked).parent_path()));
    char c = 0;
    EXPECT_EQ(::pread(copy.Fd(), &c, 1, 0), 1);  // still readable through the descriptor
    EXPECT_EQ(c, 'r');
  }
  {
    VerifiedCopy copy;
    ASSERT_EQ(Verify(path, ec_.publicPem, &copy), SignatureVerdict::kValid);
    kept = copy.Path();
    copy.Keep();
  }
  EXPECT_EQ(ReadFileText(kept), "read me");
}

TEST_F(SignatureTest, VerifyStreamChecksWithoutACopy) {
  const std::string path = Signed("plain.bin", RandomBytes(100000, 5), rsa_);
  const std::string signature = ReadFileText(path + ".sig");
  for (const auto& [pem, expected] :
       {std::pair{rsa_.publicPem, SignatureVerdict::kValid},
        std::pair{ec_.publicPem, SignatureVerdict::kBadSignature}}) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(VerifyStream(fd, signature, pem), expected);
    ::close(fd);
  }
}

class PrivateBaseTest : public SandboxTest {};

TEST_F(PrivateBaseTest, CopiesGoToTheUsersCacheFolder) {
  EXPECT_EQ(DefaultPrivateCopyBase(), sandbox_.File("home/.cache") + "/lanternfly/verified");
  setenv("XDG_CACHE_HOME", "relative/cache", 1);
  EXPECT_EQ(DefaultPrivateCopyBase(), sandbox_.File("home") + "/.cache/lanternfly/verified");
}

}  // namespace
