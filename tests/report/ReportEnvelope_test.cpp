/*
 * Tests that ReportEnvelope seals a report message into base64 text that starts with the key
 * block's length in digits, followed by that key block and a sealed body. Helpers from
 * EnvelopeTestSupport split that text and open it with the demo private key. Each fixture test
 * imports the report public key in SetUp, because EncryptReport fails without it. The tests check
 * the exact layout for each message length, a known answer for the body, how the 32-byte message
 * key is built, and the base64 encoder. They also check the single log line each failure writes,
 * at error or warning level.
 */
#include "report/ReportEnvelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EnvelopeTestSupport.h"
#include "LogCapture.h"
#include "gear/log/Logger.h"
#include "report/CryptoMessages.h"

using test_support::LogOf;

using namespace envelope_test;

namespace {

// Hashes only the first count bytes of the text, so a test can check a digest that covers a prefix
// rather than the whole message.
Bytes DigestOf(const std::string& bytes, size_t count) {
  return Sha1(reinterpret_cast<const unsigned char*>(bytes.data()), count);
}

class EnvelopeTest : public testing::Test {
 protected:
  // Stops the test before any sealing if the demo public key fails to import; every successful
  // import in this file returns this same count.
  void SetUp() override { ASSERT_EQ(envelope_.InitReportKey(), 148u); }

  // Uses EXPECT rather than ASSERT, so a failed seal is recorded and the caller's own checks still
  // run on whatever text came back.
  std::string Seal(const wxString& message) {
    std::string sealed;
    EXPECT_TRUE(envelope_.EncryptReport(message, sealed));
    return sealed;
  }

  // Declared before envelope_, so member order builds the settings before the envelope is
  // constructed from them.
  const BuildSettings settings_ = DemoSettings();
  ReportEnvelope envelope_{settings_};
};

// ---------------------------------------------------------------------------------------------
// Layout

TEST_F(EnvelopeTest, LayoutFollowsTheMessageLength) {
  // Each total is the 3 prefix digits plus the 172-character key block plus the body, e.g. 3 + 172
  // + 48 = 223 and 3 + 172 + 176 = 351; the body steps up between 15 and 16 message characters,
  // from 48 to 72.
  const struct {
    size_t messageLength, sealedBodyLength, total;
  } cases[] = {{0, 48, 223}, {15, 48, 223}, {16, 72, 247}, {17, 72, 247}, {100, 176, 351}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.messageLength);
    const std::string sealed = Seal(wxString(c.messageLength, 'm'));
    ASSERT_EQ(sealed.size(), c.total);
    EXPECT_EQ(sealed.substr(0, 3), "172");
    const Parts parts = Split(sealed);
    EXPECT_EQ(parts.keyBlock.size(), 172u);
    EXPECT_EQ(parts.sealedBody.size(), c.sealedBodyLength);
    // The whole envelope, prefix included, may hold only digits and the padded base64 alphabet, so
    // no separator or line break sits between the parts.
    EXPECT_EQ(sealed.find_first_not_of(
                  "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/="),
              std::string::npos);
  }
}

TEST_F(EnvelopeTest, TwoEnvelopesOfOneMessageDifferOnlyInTheWrappedKey) {
  const wxString message = "{\"ActionInfo\" : {}, \"Seed\" : {}}\n";
  const Parts first = Split(Seal(message));
  const Parts second = Split(Seal(message));
  EXPECT_EQ(first.length, second.length);
  EXPECT_NE(first.keyBlock, second.keyBlock);
  EXPECT_EQ(first.sealedBody, second.sealedBody);
  // A different message changes the sealed body.
  EXPECT_NE(Split(Seal(message + " ")).sealedBody, first.sealedBody);
}

// The sealed body depends only on the key constant, the IV and the message: computed outside
// this code base (Python: hashlib, hmac and the cryptography package) for {"a":1} and the demo
// values.
TEST_F(EnvelopeTest, SealedBodyKnownAnswer) {
  EXPECT_EQ(Split(Seal("{\"a\":1}")).sealedBody,
            "Tb/VqO883UgvnGZos7X5GkFlWhQUsa9txO8KSJs2HZ/ArP9O");
}

TEST_F(EnvelopeTest, PrivateKeyOpensItToTheMessageKeyPrefixAndHmac) {
  for (const std::string& message :
       {std::string(), std::string("x"), std::string(100, 'a'),
        std::string("{\n   \"ActionInfo\" : {\n      \"ClientIP\" : \"\"\n   }\n}\n")}) {
    SCOPED_TRACE(message);
    // Each message goes in as wide text and comes out as bytes. The 32-byte message key must be
    // the first 12 bytes of the key constant followed by the 20-byte SHA-1 of the message, and the
    // empty message checks this at zero length.
    const Opened opened = Open(Seal(wxString::FromUTF8(message.c_str())));
    EXPECT_TRUE(opened.ok) << opened.error;
    ASSERT_EQ(opened.messageKey.size(), 32u);
    EXPECT_EQ(std::string(opened.messageKey.begin(), opened.messageKey.begin() + 12),
              std::string(kDemoKeyConstant, 12));
    EXPECT_EQ(Bytes(opened.messageKey.begin() + 12, opened.messageKey.end()),
              DigestOf(message, message.size()));
    EXPECT_EQ(opened.message, message);
    EXPECT_EQ(opened.hmac, opened.expectedHmac);
  }
}

TEST_F(EnvelopeTest, KeyDigestCoversAsManyBytesAsTheTextHasUtf16Units) {
  // In the C locale these characters have no narrow form: the bytes go out as UTF-8.
  const wxString message = wxString::FromUTF8("caf\xC3\xA9 \xF0\x9F\x98\x80!");  // café 😀!
  const std::string bytes = ReportEnvelope::MessageBytes(message);
  ASSERT_FALSE(bytes.empty());
  const Opened opened = Open(Seal(message));
  ASSERT_EQ(opened.messageKey.size(), 32u);
  EXPECT_EQ(opened.message, bytes);
  // 4 + 1 + 1 + 2 (a surrogate pair) + 1 = 8 units.
  const size_t units = std::min<size_t>(8, bytes.size());
  EXPECT_EQ(Bytes(opened.messageKey.begin() + 12, opened.messageKey.end()), DigestOf(bytes, units));
  EXPECT_EQ(opened.hmac, opened.expectedHmac);
}

TEST(EnvelopeBase64, StandardAlphabetWithPaddingAndNoBreaks) {
  const struct {
    std::string bytes, text;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"\xFB\xFF\xBF", "+/+/"},
               {std::string(60, 'a'), std::string(80, 'Y')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const wxString text = ReportEnvelope::ToBase64(
        reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
    // The 60-byte case checks only the length, 60 / 3 × 4 = 80 characters with no padding, and
    // that no line break is inserted; its text field is not compared.
    if (c.bytes.size() == 60) {
      EXPECT_EQ(text.length(), 80u);
      EXPECT_EQ(text.Find('\n'), wxNOT_FOUND);
    } else {
      EXPECT_EQ(text.ToStdString(), c.text);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Failures: logged at their level, no envelope.

TEST(EnvelopeFailures, InitReportKeyLogsWhyAtErrorLevel) {
  const std::string blobText(kDemoPublicKey);
  std::string badBlob = blobText;
  badBlob[0] = 'C';  // blob type 0x0A
  // Text cut at 101 characters fails at the same step as empty or non-base64 text. At 100
  // characters, a whole number of four-character groups, it gets past that step and is rejected at
  // import, like a blob of the wrong type.
  const struct {
    const char* name;
    std::string publicKey;
    const char* log;
  } cases[] = {
      {"empty", "", crypto_messages::kCalculatePublicKey},
      {"not base64", "not*base64", crypto_messages::kCalculatePublicKey},
      {"cut short", blobText.substr(0, 101), crypto_messages::kCalculatePublicKey},
      {"not a public key blob", badBlob, crypto_messages::kImportPublicKey},
      {"only part of the blob", blobText.substr(0, 100), crypto_messages::kImportPublicKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BuildSettings settings = DemoSettings();
    settings.reportPublicKey = c.publicKey.c_str();
    ReportEnvelope envelope(settings);
    // Starts at 1, so the check below proves InitReportKey itself returned 0.
    size_t length = 1;
    const auto log = LogOf([&] { length = envelope.InitReportKey(); });
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(log, std::vector<std::string>{std::string("[E] ") + c.log});

    // Without the key every envelope fails, and says so.
    std::string sealed = "unchanged";
    bool sealedOk = true;
    const auto warn = LogOf([&] { sealedOk = envelope.EncryptReport("{}", sealed); });
    EXPECT_FALSE(sealedOk);
    EXPECT_EQ(sealed, "unchanged");
    EXPECT_EQ(warn, std::vector<std::string>{std::string("[W] ") + crypto_messages::kCryptKey});
  }
  // The key text may carry line breaks, as a pasted key does.
  std::string wrapped = blobText;
  // Inserting at 76 before inserting at 40 keeps both offsets relative to the original text; the
  // other order would shift the second break by one character.
  wrapped.insert(76, "\r\n").insert(40, "\n");
  BuildSettings settings = DemoSettings();
  settings.reportPublicKey = wrapped.c_str();
  ReportEnvelope envelope(settings);
  EXPECT_EQ(envelope.InitReportKey(), 148u);
}

TEST(EnvelopeFailures, EncryptReportLogsWhyAtWarningLevel) {
  const struct {
    const char* name;
    const char* keyConstant;
    const char* iv;
    const char* log;
  } cases[] = {
      {"short key constant", "f5f89b902c4a", kDemoIv, crypto_messages::kInitializeKey},
      {"short IV", kDemoKeyConstant, "a8b637beb076", crypto_messages::kReadyKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BuildSettings settings = DemoSettings();
    settings.reportKeyConstant = c.keyConstant;
    settings.reportIv = c.iv;
    ReportEnvelope envelope(settings);
    // Import still succeeds with a short key constant or IV, so these values matter only when a
    // report is sealed, and each one fails there with its own warning.
    ASSERT_EQ(envelope.InitReportKey(), 148u);
    std::string sealed;
    bool ok = true;
    const auto log = LogOf([&] { ok = envelope.EncryptReport("{}", sealed); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(sealed.empty());
    EXPECT_EQ(log, std::vector<std::string>{std::string("[W] ") + c.log});
  }
}

}  // namespace
