/*
 * Tests checking a file against a PEM public key. One set of keys (RSA, two EC and Ed25519) is
 * made once for the whole suite. Signed writes a file and leaves a detached signature beside it at
 * the path plus ".sig". VerifyFile returns a SignatureVerdict, and on kValid it fills a
 * VerifiedFile that holds an open descriptor to the checked bytes. That object then reports
 * whether the path still names the checked file, makes it executable, and tells ELF programs and
 * scripts from other files. VerifyStream checks an already open descriptor against a signature
 * held in memory.
 */
#include "platform/signature_check_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "NoiseBytes.h"
#include "SigningSupport.h"
#include "TempDir.h"
#include "build_settings.h"

using test_support::ReadFileText;
using test_support::TempDir;
using lf::FileIdentity;
using lf::kStartFileChanged;
using lf::SignatureVerdict;
using lf::SignatureVerdictText;
using lf::VerifiedFile;
using lf::VerifyFile;
using lf::VerifyStream;

namespace fs = std::filesystem;

namespace {

using test_support::NoiseBytes;

fs::perms PermsOf(const std::string& path) { return fs::status(path).permissions(); }

// Keys are slow to make; one set serves the whole suite.
class SignatureTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The key folder is static, so it is allocated here and deleted in TearDownTestSuite, and the
    // key files outlive every test.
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
    // Only the RSA and EC keys are required. A missing Ed25519 key is not caught here.
    ASSERT_FALSE(rsa_.publicPem.empty());
    ASSERT_FALSE(ec_.publicPem.empty());
    ASSERT_FALSE(other_.publicPem.empty());
  }

  std::string Signed(const std::string& name, const std::string& bytes, const TestSigningKey& key) {
    const std::string path = dir_.Write(name, bytes);
    // A failed signing is recorded, but the path is still returned.
    EXPECT_TRUE(SignFile(key.privatePath, path));
    return path;
  }

  static SignatureVerdict Verify(const std::string& path, const std::string& pem,
                                 VerifiedFile* file) {
    return VerifyFile(path, pem, file);
  }

  static TempDir* keys_;
  static TestSigningKey rsa_, ec_, other_, ed_;
  TempDir dir_;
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
  // kNoSignature only when there is no .sig file. kBadSignature for any signature that does not
  // verify, whether wrong, empty, random or 200000 bytes long. kUnreadable when the target or its
  // signature is not a readable file. kBadKey for text that is not PEM, a private key, or an
  // Ed25519 key.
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
         // Index 3 of body is 'b', and XOR with 1 turns it into 'c': one bit differs from what was
         // signed.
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
         // Copying a valid signature from another file shows that the signature is tied to the
         // content, not just to the key.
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
         dir_.Write("i.sh.sig", NoiseBytes(72, 9));
         return dir_.Write("i.sh", body);
       },
       ec_.publicPem, SignatureVerdict::kBadSignature},
      {"huge signature",
       [&] {
         dir_.Write("j.sh.sig", NoiseBytes(200000, 9));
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
         // A 64-byte signature file is present, so a missing signature is not what decides this
         // verdict.
         dir_.Write("o.sh.sig", NoiseBytes(64, 2));
         return dir_.Write("o.sh", body);
       },
       ed_.publicPem, SignatureVerdict::kBadKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.make();
    VerifiedFile file;
    const SignatureVerdict verdict = Verify(path, c.pem, &file);
    EXPECT_EQ(verdict, c.expected) << SignatureVerdictText(verdict);
    // A descriptor is held only for kValid. Every other verdict leaves Fd negative.
    EXPECT_EQ(file.Fd() >= 0, c.expected == SignatureVerdict::kValid);
  }
}

TEST_F(SignatureTest, TheBuildsPublisherKeyAcceptsTheDemoSignature) {
  // LF_SOURCE_DIR points at the source tree. The demo private key must pair with the publisher key
  // built into the build settings.
  const std::string demoKey = std::string(LF_SOURCE_DIR) + "/demo/keys/demo-publisher-private.pem";
  const std::string pem = GetBuildSettings().publisherKeyPem;
  ASSERT_NE(pem.find("BEGIN PUBLIC KEY"), std::string::npos);
  const std::string path = dir_.Write("setup.sh", "#!/bin/sh\necho demo\n");
  ASSERT_TRUE(SignFile(demoKey, path));
  VerifiedFile file;
  EXPECT_EQ(Verify(path, pem, &file), SignatureVerdict::kValid);
  // Signing again with the EC test key replaces the .sig file, and the publisher key then rejects
  // it.
  ASSERT_TRUE(SignFile(ec_.privatePath, path));
  EXPECT_EQ(Verify(path, pem, &file), SignatureVerdict::kBadSignature);
}

TEST_F(SignatureTest, TheCheckedFileStaysOpenInPlaceAndKnowsWhenItsPathChanges) {
  // A size above 5 MiB that is not a round number.
  const std::string bytes = NoiseBytes(5 * 1024 * 1024 + 17, 3);
  const std::string path = Signed("big.bin", bytes, rsa_);
  VerifiedFile file;
  ASSERT_EQ(Verify(path, rsa_.publicPem, &file), SignatureVerdict::kValid);
  EXPECT_EQ(file.Path(), path);
  // Noise bytes start with neither the ELF header nor "#!", so the file is not a program.
  EXPECT_FALSE(file.IsProgram());
  EXPECT_TRUE(file.PathStillNamesIt());
  struct stat info {};
  ASSERT_EQ(::fstat(file.Fd(), &info), 0);
  // The identity recorded at check time matches the descriptor the object holds.
  EXPECT_EQ(file.Checked(), FileIdentity::Of(info));
  // Close-on-exec keeps the held descriptor out of programs that are started.
  EXPECT_NE(::fcntl(file.Fd(), F_GETFD) & FD_CLOEXEC, 0);

  struct Change {
    const char* name;
    std::function<void()> apply;
  };
  const Change changes[] = {
      {"written to", [&] { std::ofstream(path, std::ios::app | std::ios::binary) << "X"; }},
      {"replaced by another file",
       [&] {
         fs::remove(path);
         dir_.Write("big.bin", bytes);
       }},
      {"renamed over", [&] { fs::rename(dir_.Write("other.bin", bytes), path); }},
      {"removed", [&] { fs::remove(path); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    // Each change starts from a freshly signed file that is verified again, so file refers to the
    // file now at the path.
    Signed("big.bin", bytes, rsa_);
    ASSERT_EQ(Verify(path, rsa_.publicPem, &file), SignatureVerdict::kValid);
    c.apply();
    EXPECT_FALSE(file.PathStillNamesIt());
  }
}

TEST_F(SignatureTest, MakingAProgramExecutableKeepsItChecked) {
  const std::string path = Signed("setup.sh", "#!/bin/sh\nexit 0\n", ec_);
  // 0640 becomes 0740: only owner execute is added, and group and others gain nothing.
  fs::permissions(path, fs::perms(0640));
  VerifiedFile file;
  ASSERT_EQ(Verify(path, ec_.publicPem, &file), SignatureVerdict::kValid);
  ASSERT_EQ(file.MakeExecutable(), 0);
  EXPECT_EQ(PermsOf(path), fs::perms(0740));
  EXPECT_TRUE(file.PathStillNamesIt());

  // A write after the check is seen.
  ASSERT_EQ(Verify(path, ec_.publicPem, &file), SignatureVerdict::kValid);
  std::ofstream(path, std::ios::app) << "echo more\n";
  // MakeExecutable refuses with kStartFileChanged once the file has been written after the check.
  EXPECT_EQ(file.MakeExecutable(), kStartFileChanged);
}

TEST_F(SignatureTest, ProgramsAreToldFromDocumentsByTheCheckedBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    bool elf, script;
  };
  // clang-format off
  const Case cases[] = {
      {"elf", std::string("\x7f" "ELF\x02\x01\x01", 7) + NoiseBytes(100, 1), true, false},
      {"script", "#!/bin/sh\nexit 0\n", false, true},
      {"hash without bang", "# notes\n", false, false},
      {"page", "<html></html>", false, false},
      {"one byte", "#", false, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ELF is recognised by the 0x7f "ELF" header and a script by a leading "#!". A lone '#' or "#
    // " is neither.
    const std::string path = Signed(c.name, c.bytes, ec_);
    VerifiedFile file;
    ASSERT_EQ(Verify(path, ec_.publicPem, &file), SignatureVerdict::kValid);
    EXPECT_EQ(file.IsElf(), c.elf);
    EXPECT_EQ(file.IsScript(), c.script);
  }
}

TEST_F(SignatureTest, VerifyStreamChecksAnOpenDescriptor) {
  const std::string path = Signed("plain.bin", NoiseBytes(100000, 5), rsa_);
  // The signature is taken from the .sig file that Signed wrote.
  const std::string signature = ReadFileText(path + ".sig");
  for (const auto& [pem, expected] : {std::pair{rsa_.publicPem, SignatureVerdict::kValid},
                                      std::pair{ec_.publicPem, SignatureVerdict::kBadSignature}}) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The same bytes with the wrong key must give kBadSignature.
    EXPECT_EQ(VerifyStream(fd, signature, pem), expected);
    ::close(fd);
  }
}

}  // namespace
