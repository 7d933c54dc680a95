/*
 * Tests CCryptoAPIHelper's envelope primitives against answers computed elsewhere and against
 * EnvelopeTestSupport's decoders. The primitives are label-based key derivation, AES-CBC with PKCS
 * #7 padding followed by an HMAC, ciphertext sizing and RSA wrapping with an imported public-key
 * blob. Every refusal is pinned down by its exact report text, its result and LastError. The
 * CipherTest fixture acquires a context and routes every report into a vector, so tests compare
 * the whole list. Calls follow the order the helper needs: AcquireContext, then SetKey or
 * SetKeyWithIv, then Encrypt.
 */
#include "report/CCryptoAPIHelper.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EnvelopeTestSupport.h"
#include "report/CryptoMessages.h"

using namespace envelope_test;

namespace {

// 43 bytes, so it pads to 48 bytes of ciphertext plus a 20-byte HMAC. That gives the 68 bytes (136
// hex digits) of the kFox known answers.
const std::string kFox = "The quick brown fox jumps over the lazy dog";
// The bytes A0..AF, the same IV the Windows tests build.
const Bytes kIv = Range(0xA0, 16);

// The text must be a printf format taking the error name and then the code. Anything past 255
// characters is cut.
std::string Format(const char* text, uint32_t code) {
  char line[256];
  std::snprintf(line, sizeof line, text, CCryptoAPIHelper::ErrorName(code), code);
  return line;
}

// Since C++11, std::string keeps a zero after its last character. Callers therefore pass size() +
// 1 to include the label's terminator.
const unsigned char* Data(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// A helper with a context whose reports the test collects.
class CipherTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each report becomes one std::string, so tests can compare the exact sequence with EXPECT_EQ.
    crypto_.SetReportSink([this](const wxString& text) { reports_.push_back(text.ToStdString()); });
    ASSERT_TRUE(crypto_.AcquireContext("LFTestKey"));
  }

  // Every encryption test uses the fixed kIv, which the known answers and AesCbcDecrypt both
  // assume.
  void SetKeys(const Bytes& key) {
    ASSERT_TRUE(crypto_.SetKeyWithIv(key.data(), key.size(), kIv.data(), kIv.size()));
  }

  // Options 0x11 create the container when missing and delete it when done, as the Windows option
  // table shows.
  CCryptoAPIHelper crypto_{0x11};
  std::vector<std::string> reports_;
};

// ---------------------------------------------------------------------------------------------
// Known answers. Computed outside this code base (Python's hashlib/hmac and the cryptography
// package, cross-checked with the openssl tool): H = SHA-1(master || LE32(label length) ||
// label with its zero byte), key = SHA-1(H ^ 0x36..) || SHA-1(H ^ 0x5C..), cut to the master
// key's length. For the 32-byte master 00..1F, H over "... 0B 00 00 00 encryption 00" is
// 1c7220889fb860695ac828d13db070b73d2111db.

struct DeriveCase {
  size_t keyLength;
  // The terminator is supplied by passing size() + 1, not stored in the string.
  std::string label;  // the zero byte is appended
  std::string expected;
};

TEST_F(CipherTest, DeriveKeyHashesLabelLengthLabelAndItsZeroByte) {
  const DeriveCase cases[] = {
      {32, "encryption", "790c40cc4ed074cfae5e1b5ff1e2a126d198e729efb2100cb4734e7ff449868b"},
      {32, "authentication", "47a53000b83e89f719144d5acb92a8edc4ff11b9f705a10a9720670e6302f6de"},
      {24, "encryption", "e993e91bfcc9fe8e7b0489e2f5b98f4689bb738b1422ddad"},
      {16, "encryption", "9693f782b768f3f68206ba77775946c2"},
  };
  for (const DeriveCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.keyLength) + " " + c.label);
    const Bytes master = Range(0, c.keyLength);
    Bytes out;
    // The length passed is 11 for "encryption", so the hashed LE32 length is 0B 00 00 00 and the
    // label ends with 00, as the known answer assumes.
    ASSERT_TRUE(
        crypto_.DeriveKey(master.data(), master.size(), Data(c.label), c.label.size() + 1, out));
    EXPECT_EQ(Hex(out), c.expected);
  }
  // Without the zero byte the length and the hashed bytes differ, and so does the key.
  const Bytes master = Range(0, 32);
  Bytes out;
  // With length 10, both the LE32 length and the hashed label bytes change.
  ASSERT_TRUE(crypto_.DeriveKey(master.data(), 32, Data("encryption"), 10, out));
  EXPECT_NE(Hex(out), cases[0].expected);
}

struct EncryptCase {
  size_t keyLength;
  std::string plaintext;
  std::string expected;  // ciphertext then HMAC
};

TEST_F(CipherTest, EncryptGivesAesCbcWithPkcs7ThenHmacOfThePlaintext) {
  const EncryptCase cases[] = {
      {32, kFox,
       "11ad66548df19d0b99de66b94801cc8851daf4787d033c4fbe844c79b1613081d65305b75d4dd35f5b5b58"
       "35cab2fa317a9f0050c3425be03bcc3a9a247fede8d9ab2cc8"},
      {32, "", "94cf2daea27babf407e7c2b5452fefe7e04a15f5893dff1d76a269e74fa5ca05f433b870"},
      {24, kFox,
       "58c01aede5750981d17c16ba9d64ca5b7c8de6892600f76d47b57f66567d753ccb5498b6b01c7eea5f98f5"
       "72ce8ce8258dd223cecc82207af2287a1a8a9fd5b2e97dcf81"},
      {16, kFox,
       "d382bc9ff9836f95c31f5fc4005606dcb9afb3042a6cbe7f2169ce50256d717c9469eccedd6ea89d51fd91"
       "80ec2d6b6eedea2b254cd73f5a81b537679c781a2f72e2dc21"},
  };
  for (const EncryptCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.keyLength) + " '" + c.plaintext + "'");
    SetKeys(Range(0, c.keyLength));

    // CipherTextSize returns the whole output: padded ciphertext plus the 20-byte HMAC.
    size_t size = 0;
    ASSERT_TRUE(crypto_.CipherTextSize(c.plaintext.size(), size));
    Bytes copied(size);
    size_t copiedLength = copied.size();
    // The copying form accepts a null plaintext when its length is 0. The empty case gives one
    // padding block plus the HMAC, 36 bytes.
    ASSERT_TRUE(crypto_.Encrypt(c.plaintext.empty() ? nullptr : Data(c.plaintext),
                                c.plaintext.size(), copied.data(), copiedLength));
    EXPECT_EQ(Hex(copied.data(), copiedLength), c.expected);
    // A successful Encrypt resets LastError to 0.
    EXPECT_EQ(CCryptoAPIHelper::LastError(), 0u);

    // The in-place form takes the buffer and its capacity, the plaintext length and an output
    // length. The buffer must already hold the plaintext and have room for the result.
    Bytes inPlace(c.plaintext.begin(), c.plaintext.end());
    inPlace.resize(size);
    size_t inPlaceLength = 0;
    ASSERT_TRUE(crypto_.Encrypt(inPlace.data(), inPlace.size(), c.plaintext.size(), inPlaceLength));
    EXPECT_EQ(Hex(inPlace.data(), inPlaceLength), c.expected);
  }
  // Successful calls produce no reports at all.
  EXPECT_TRUE(reports_.empty());
}

TEST_F(CipherTest, SizesFollowTheBlockBoundary) {
  SetKeys(Range(0, 32));
  const struct {
    size_t plaintext, cipherText, result;
  } cases[] = {{0, 16, 36}, {15, 16, 36}, {16, 32, 52}, {17, 32, 52}, {1000, 1008, 1028}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plaintext);
    size_t size = 0;
    ASSERT_TRUE(crypto_.CipherTextSize(c.plaintext, size));
    EXPECT_EQ(size, c.result);
    const Bytes plain(c.plaintext, 'x');
    Bytes out(size);
    size_t length = out.size();
    ASSERT_TRUE(
        crypto_.Encrypt(plain.empty() ? nullptr : plain.data(), plain.size(), out.data(), length));
    EXPECT_EQ(length, c.result);
    // The ciphertext alone decrypts back; the rest is the HMAC.
    const Bytes cipherText(out.begin(), out.begin() + static_cast<long>(c.cipherText));
    Bytes key;
    // The derived encryption key and kIv decrypt the ciphertext. This shows the HMAC follows the
    // ciphertext and uses a different key.
    ASSERT_TRUE(crypto_.DeriveKey(Range(0, 32).data(), 32, Data("encryption"), 11, key));
    EXPECT_EQ(AesCbcDecrypt(key, kIv, cipherText), plain);
  }
  size_t size = 0;
  // Rounding SIZE_MAX - 10 up to a block and adding 20 would overflow size_t, so the size is
  // refused.
  EXPECT_FALSE(crypto_.CipherTextSize(SIZE_MAX - 10, size));
}

// ---------------------------------------------------------------------------------------------
// Refusals: the exact report, the result and the last error.

TEST_F(CipherTest, SetKeyWithIvRefusesBadArgumentsInOrder) {
  // The rows show key checks come before IV checks: a 20-byte key with a null IV reports the key
  // size.
  const Bytes key32 = Range(0, 32), key20 = Range(0, 20), iv15 = Range(0, 15);
  const struct {
    const char* name;
    const unsigned char* key;
    size_t keyLength;
    const unsigned char* iv;
    size_t ivLength;
    const char* report;
  } cases[] = {
      {"20-byte key", key20.data(), 20, kIv.data(), 16, crypto_messages::kSetKeyWithIvKeySize},
      {"no key", nullptr, 32, kIv.data(), 16, crypto_messages::kSetKeyWithIvKeyBuffer},
      {"key size before IV", key20.data(), 20, nullptr, 16, crypto_messages::kSetKeyWithIvKeySize},
      {"no IV", key32.data(), 32, nullptr, 16, crypto_messages::kSetKeyWithIvIvBuffer},
      {"15-byte IV", key32.data(), 32, iv15.data(), 15, crypto_messages::kSetKeyWithIvIvSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reports_.clear();
    EXPECT_FALSE(crypto_.SetKeyWithIv(c.key, c.keyLength, c.iv, c.ivLength));
    // Each refusal produces exactly one report.
    EXPECT_EQ(reports_, std::vector<std::string>{c.report});
  }

  // A helper that never acquired a context refuses SetKeyWithIv with the provider report.
  CCryptoAPIHelper without(0x11);
  std::vector<std::string> reports;
  without.SetReportSink([&](const wxString& text) { reports.push_back(text.ToStdString()); });
  EXPECT_FALSE(without.SetKeyWithIv(key32.data(), 32, kIv.data(), 16));
  EXPECT_EQ(reports, std::vector<std::string>{crypto_messages::kSetKeyWithIvProvider});
}

TEST_F(CipherTest, EncryptRefusesWithoutIvOrKey) {
  const Bytes key = Range(0, 32);
  Bytes buffer(64, 'p');
  size_t length = 99;

  // In-place form. Refusal sets length to 0 even though it started at 99.
  EXPECT_FALSE(crypto_.Encrypt(buffer.data(), buffer.size(), 10, length));
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(CCryptoAPIHelper::LastError(), CCryptoAPIHelper::kBadKey);
  EXPECT_EQ(reports_, std::vector<std::string>{crypto_messages::kEncrypt1Key});

  // SetKey alone leaves the IV unset: Encrypt must refuse rather than use a stale or zero IV.
  reports_.clear();
  // SetKey installs only the key and leaves IvSet false.
  ASSERT_TRUE(crypto_.SetKey(key.data(), key.size()));
  EXPECT_FALSE(crypto_.IvSet());
  EXPECT_FALSE(crypto_.Encrypt(buffer.data(), buffer.size(), 10, length));
  EXPECT_EQ(CCryptoAPIHelper::LastError(), CCryptoAPIHelper::kInvalidParameter);
  EXPECT_EQ(reports_, std::vector<std::string>{"Encrypt(1): IV has not been set"});

  // A new key after SetIv clears the IV again.
  ASSERT_TRUE(crypto_.SetIv(kIv.data(), kIv.size()));
  // Installing a key after SetIv clears the IV, so a key and an IV from different calls are never
  // paired.
  ASSERT_TRUE(crypto_.SetKey(key.data(), key.size()));
  EXPECT_FALSE(crypto_.IvSet());

  reports_.clear();
  // A null buffer is caught only once a key is present, because the key check reports first.
  EXPECT_FALSE(crypto_.Encrypt(nullptr, 64, 10, length));
  EXPECT_EQ(CCryptoAPIHelper::LastError(), CCryptoAPIHelper::kErrorInvalidUserBuffer);
  EXPECT_EQ(reports_, std::vector<std::string>{crypto_messages::kEncrypt1Buffer});
}

TEST_F(CipherTest, BufferOneByteShortIsRefusedByBothForms) {
  SetKeys(Range(0, 32));
  for (size_t plainLength : {0u, 15u, 16u, 17u}) {
    SCOPED_TRACE(plainLength);
    size_t size = 0;
    ASSERT_TRUE(crypto_.CipherTextSize(plainLength, size));
    const Bytes plain(plainLength, 'a');
    // One byte below CipherTextSize must fail for every length, including the aligned 16, whose
    // padding block is easy to miss.
    Bytes out(size - 1);
    size_t length = out.size();
    reports_.clear();
    EXPECT_FALSE(
        crypto_.Encrypt(plain.empty() ? nullptr : plain.data(), plain.size(), out.data(), length));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(CCryptoAPIHelper::LastError(), CCryptoAPIHelper::kBufferTooSmall);
    // The copying form reports twice: its own size check, then the Encrypt(2) failure with the
    // error's name and code.
    EXPECT_EQ(reports_, (std::vector<std::string>{
                            "Encrypt(1): Buffer is too small",
                            "Encrypt(2): Encryption failed - NTE_BUFFER_TOO_SMALL (0x80090028)"}));

    Bytes inPlace(size - 1, 'a');
    reports_.clear();
    EXPECT_FALSE(crypto_.Encrypt(inPlace.data(), inPlace.size(), plainLength, length));
    // The in-place form stops after its own check, so only one report appears.
    EXPECT_EQ(reports_, std::vector<std::string>{"Encrypt(1): Buffer is too small"});
  }
}

TEST_F(CipherTest, CopyingEncryptRefusesTouchingBuffersAndMissingPointers) {
  SetKeys(Range(0, 32));
  Bytes arena(200, 'z');
  size_t length = 0;
  const struct {
    const char* name;
    const unsigned char* plain;
    size_t plainLength;
    unsigned char* out;
    size_t outLength;
    uint32_t error;
    const char* report;
  } cases[] = {
      {"same buffer", arena.data(), 20, arena.data(), 52, CCryptoAPIHelper::kBuffersOverlap,
       crypto_messages::kEncrypt2Overlap},
      {"output inside plaintext", arena.data(), 100, arena.data() + 50, 52,
       CCryptoAPIHelper::kBuffersOverlap, crypto_messages::kEncrypt2Overlap},
      {"adjacent", arena.data(), 20, arena.data() + 20, 52, CCryptoAPIHelper::kBuffersOverlap,
       crypto_messages::kEncrypt2Overlap},
      {"no plaintext", nullptr, 5, arena.data(), 52, CCryptoAPIHelper::kErrorInvalidUserBuffer,
       crypto_messages::kEncrypt2Plain},
      {"no output", arena.data(), 5, nullptr, 52, CCryptoAPIHelper::kErrorInvalidUserBuffer,
       crypto_messages::kEncrypt2Cipher},
      {"plaintext longer than output", arena.data(), 40, arena.data() + 100, 30,
       CCryptoAPIHelper::kBufferTooSmall, crypto_messages::kEncrypt2Prepare},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reports_.clear();
    length = c.outLength;
    EXPECT_FALSE(crypto_.Encrypt(c.plain, c.plainLength, c.out, length));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(CCryptoAPIHelper::LastError(), c.error);
    EXPECT_EQ(reports_, std::vector<std::string>{c.report});
  }
  // One byte of space between them is enough.
  length = 52;
  EXPECT_TRUE(crypto_.Encrypt(arena.data(), 20, arena.data() + 21, length));
  EXPECT_EQ(length, 52u);
}

TEST_F(CipherTest, DeriveKeyAndSetIvRefusals) {
  const Bytes key = Range(0, 32);
  Bytes out;
  const struct {
    const char* name;
    const unsigned char* key;
    size_t keyLength;
    const unsigned char* label;
    const char* report;
  } cases[] = {
      {"no key", nullptr, 32, Data("encryption"), crypto_messages::kDeriveKeyBuffer},
      {"key of 31", key.data(), 31, Data("encryption"), crypto_messages::kDeriveKeySize},
      {"no label", key.data(), 32, nullptr, crypto_messages::kDeriveLabelBuffer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reports_.clear();
    // The label length 11 covers "encryption" and its zero.
    EXPECT_FALSE(crypto_.DeriveKey(c.key, c.keyLength, c.label, 11, out));
    EXPECT_EQ(reports_, std::vector<std::string>{c.report});
  }

  reports_.clear();
  // SetIv needs a key first, like Encrypt.
  EXPECT_FALSE(crypto_.SetIv(kIv.data(), 16));
  EXPECT_EQ(reports_, std::vector<std::string>{crypto_messages::kSetIvKey});
  ASSERT_TRUE(crypto_.SetKey(key.data(), 32));
  reports_.clear();
  EXPECT_FALSE(crypto_.SetIv(kIv.data(), 8));
  EXPECT_FALSE(crypto_.SetIv(nullptr, 16));
  EXPECT_EQ(reports_,
            (std::vector<std::string>{crypto_messages::kSetIvSize, crypto_messages::kSetIvBuffer}));
  reports_.clear();
  // SetKey keeps SetKeyWithIv's size rule: a 20-byte key is refused.
  EXPECT_FALSE(crypto_.SetKey(key.data(), 20));
  EXPECT_EQ(reports_, std::vector<std::string>{crypto_messages::kSetKeyKeySize});
}

// ---------------------------------------------------------------------------------------------
// The public key.

TEST_F(CipherTest, ImportedKeyWrapsForThePrivateKeyInLittleEndianOrder) {
  const Bytes blob = PublicKeyBlob();
  // 148 bytes: a 128-byte modulus, the size of each wrapped output, starting at offset 20, with 20
  // bytes ahead of it.
  ASSERT_EQ(blob.size(), 148u);
  ASSERT_TRUE(crypto_.ImportKey(blob.data(), blob.size()));

  const Bytes secret = Range(0x40, 32);
  Bytes first, second;
  ASSERT_TRUE(crypto_.EncryptWithImportedKey(secret.data(), secret.size(), first));
  ASSERT_TRUE(crypto_.EncryptWithImportedKey(secret.data(), secret.size(), second));
  EXPECT_EQ(first.size(), 128u);
  // PKCS #1 v1.5 padding is random, so the same secret wraps differently each time.
  EXPECT_NE(first, second);  // random padding
  EXPECT_EQ(RsaUnwrap(first), secret);
  EXPECT_EQ(RsaUnwrap(second), secret);
  // In the received order the PKCS #1 block would not decrypt.
  EXPECT_TRUE(RsaUnwrap(Bytes(first.rbegin(), first.rend())).empty());

  // PKCS #1 v1.5 leaves room for 128 - 11 bytes.
  const Bytes tooLong(118, 1);
  Bytes out;
  reports_.clear();
  EXPECT_FALSE(crypto_.EncryptWithImportedKey(tooLong.data(), tooLong.size(), out));
  ASSERT_FALSE(reports_.empty());
  EXPECT_EQ(reports_[0], Format(crypto_messages::kEncryptFailed, CCryptoAPIHelper::kBadLen));
  EXPECT_TRUE(crypto_.EncryptWithImportedKey(tooLong.data(), 117, out));
  EXPECT_EQ(RsaUnwrap(out), Bytes(tooLong.begin(), tooLong.begin() + 117));
}

TEST_F(CipherTest, ImportKeyChecksTheBlobByHand) {
  const Bytes good = PublicKeyBlob();
  ASSERT_EQ(good.size(), 148u);
  // Copies the good blob with one byte replaced, so each case breaks a single field.
  auto with = [&](size_t offset, unsigned char value) {
    Bytes blob = good;
    blob[offset] = value;
    return blob;
  };
  const struct {
    const char* name;
    Bytes blob;
    uint32_t error;
  } cases[] = {
      {"empty", {}, CCryptoAPIHelper::kBadLen},
      {"header only", Bytes(good.begin(), good.begin() + 19), CCryptoAPIHelper::kBadLen},
      {"one byte short", Bytes(good.begin(), good.end() - 1), CCryptoAPIHelper::kBadLen},
      {"private key blob type", with(0, 0x07), CCryptoAPIHelper::kBadType},
      {"version 3", with(1, 0x03), CCryptoAPIHelper::kBadVer},
      {"signature key", with(5, 0x24), CCryptoAPIHelper::kBadAlgId},
      {"RSA2 magic", with(11, '2'), CCryptoAPIHelper::kBadData},
      {"even exponent", with(16, 0x00), CCryptoAPIHelper::kBadData},
      {"even modulus", with(20, static_cast<unsigned char>(good[20] & 0xFE)),
       CCryptoAPIHelper::kBadData},
      {"short modulus top", with(147, 0x00), CCryptoAPIHelper::kBadData},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reports_.clear();
    EXPECT_FALSE(crypto_.ImportKey(c.blob.empty() ? nullptr : c.blob.data(), c.blob.size()));
    // A failed import leaves no key behind.
    EXPECT_FALSE(crypto_.HasImportedKey());
    EXPECT_EQ(reports_, std::vector<std::string>{Format(crypto_messages::kImportFailed, c.error)});
  }
  // A stated bit length that disagrees with the blob's size.
  Bytes longer = good;
  longer[12] = 0x08;  // 0x408 bits = 1032
  reports_.clear();
  EXPECT_FALSE(crypto_.ImportKey(longer.data(), longer.size()));
  EXPECT_EQ(reports_, std::vector<std::string>{
                          Format(crypto_messages::kImportFailed, CCryptoAPIHelper::kBadLen)});
}

// ---------------------------------------------------------------------------------------------
// Context life.

TEST(CipherLifecycle, ContextHoldsKeysUntilReleased) {
  CCryptoAPIHelper crypto(0x11);
  std::vector<std::string> reports;
  crypto.SetReportSink([&](const wxString& text) { reports.push_back(text.ToStdString()); });
  const Bytes blob = PublicKeyBlob();
  const Bytes key = Range(0, 32);
  Bytes out;

  // Before AcquireContext, ImportKey and EncryptWithImportedKey return false without any report.
  EXPECT_FALSE(crypto.ImportKey(blob.data(), blob.size()));  // no context: silently false
  EXPECT_FALSE(crypto.EncryptWithImportedKey(key.data(), key.size(), out));
  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(crypto.ContainerName().has_value());

  ASSERT_TRUE(crypto.AcquireContext("LFDemoKey"));
  EXPECT_EQ(crypto.ContainerName().value_or(""), "LFDemoKey");
  ASSERT_TRUE(crypto.ImportKey(blob.data(), blob.size()));
  ASSERT_TRUE(crypto.SetKeyWithIv(key.data(), 32, kIv.data(), 16));
  EXPECT_TRUE(crypto.IvSet());

  // Acquiring again starts from nothing.
  ASSERT_TRUE(crypto.AcquireContext("Other"));
  EXPECT_EQ(crypto.ContainerName().value_or(""), "Other");
  EXPECT_FALSE(crypto.HasImportedKey());
  EXPECT_FALSE(crypto.IvSet());

  ASSERT_TRUE(crypto.ImportKey(blob.data(), blob.size()));
  ASSERT_TRUE(crypto.SetKeyWithIv(key.data(), 32, kIv.data(), 16));
  // Releasing also drops the keys. The next Encrypt reports a missing key.
  EXPECT_TRUE(crypto.ReleaseContext(0));
  EXPECT_FALSE(crypto.HasContext());
  EXPECT_FALSE(crypto.HasImportedKey());
  Bytes buffer(36);
  size_t length = 0;
  reports.clear();
  EXPECT_FALSE(crypto.Encrypt(buffer.data(), buffer.size(), 0, length));
  EXPECT_EQ(reports, std::vector<std::string>{crypto_messages::kEncrypt1Key});
  // A second release with nothing held still returns true.
  EXPECT_TRUE(crypto.ReleaseContext(0));  // nothing held
}

TEST(CipherLifecycle, ErrorNamesAndTheDefaultSink) {
  EXPECT_STREQ(CCryptoAPIHelper::ErrorName(0x80090028), "NTE_BUFFER_TOO_SMALL");
  EXPECT_STREQ(CCryptoAPIHelper::ErrorName(0x8009002B), "NTE_BUFFERS_OVERLAP");
  EXPECT_STREQ(CCryptoAPIHelper::ErrorName(87), "ERROR_INVALID_PARAMETER");
  // Codes without a name, including 0, map to "Unknown".
  EXPECT_STREQ(CCryptoAPIHelper::ErrorName(1784), "Unknown");
  EXPECT_STREQ(CCryptoAPIHelper::ErrorName(0), "Unknown");
  // Without a sink the report goes to standard error and nothing breaks.
  CCryptoAPIHelper crypto(0);
  EXPECT_FALSE(crypto.SetKeyWithIv(nullptr, 0, nullptr, 0));
}

}  // namespace
