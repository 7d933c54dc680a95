#include "report/ReportEnvelope.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "EnvelopeTestSupport.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "gear/log/Logger.h"
#include "report/CryptoMessages.h"

using test_support::ChildProcess;
using test_support::Lines;
using test_support::LogOf;
using test_support::ReadFileText;
using test_support::TempDir;
using test_support::WaitFor;

using namespace envelope_test;

namespace {

// The envelope's three pieces: the key block's length, the key block (the wrapped message key)
// and the sealed body (the encrypted message and its HMAC).
struct Parts {
  std::string length, keyBlock, sealedBody;
};

Parts Split(const std::string& envelope) {
  Parts parts;
  parts.length = envelope.substr(0, 3);
  const size_t keyBlockLength = static_cast<size_t>(std::stoi(parts.length));
  parts.keyBlock = envelope.substr(3, keyBlockLength);
  parts.sealedBody = envelope.substr(3 + keyBlockLength);
  return parts;
}

// The sender's key derivation, written out here as the receiving side would.
Bytes Derive(const Bytes& master, const std::string& label) {
  Bytes input = master;
  const uint32_t length = static_cast<uint32_t>(label.size() + 1);
  for (int i = 0; i < 4; ++i) input.push_back(static_cast<unsigned char>(length >> (8 * i)));
  input.insert(input.end(), label.begin(), label.end());
  input.push_back(0);
  unsigned char h[20];
  SHA1(input.data(), input.size(), h);
  Bytes key;
  for (unsigned char pad : {0x36, 0x5C}) {
    unsigned char block[64];
    std::memset(block, pad, sizeof block);
    for (int i = 0; i < 20; ++i) block[i] ^= h[i];
    unsigned char half[20];
    SHA1(block, sizeof block, half);
    key.insert(key.end(), half, half + 20);
  }
  key.resize(master.size());
  return key;
}

struct Opened {
  Bytes messageKey;
  std::string message;
  Bytes hmac;
  Bytes expectedHmac;
};

Opened Open(const std::string& envelope) {
  const Parts parts = Split(envelope);
  Opened opened;
  opened.messageKey = RsaUnwrap(FromBase64(parts.keyBlock));
  const Bytes sealed = FromBase64(parts.sealedBody);
  if (opened.messageKey.size() != 32 || sealed.size() < 36) return opened;
  const Bytes cipherText(sealed.begin(), sealed.end() - 20);
  opened.hmac.assign(sealed.end() - 20, sealed.end());
  const Bytes iv(kDemoIv, kDemoIv + 16);
  const Bytes plain = AesCbcDecrypt(Derive(opened.messageKey, "encryption"), iv, cipherText);
  opened.message.assign(plain.begin(), plain.end());
  const Bytes authentication = Derive(opened.messageKey, "authentication");
  unsigned char mac[20];
  unsigned int macLength = 0;
  HMAC(EVP_sha1(), authentication.data(), static_cast<int>(authentication.size()), plain.data(),
       plain.size(), mac, &macLength);
  opened.expectedHmac.assign(mac, mac + macLength);
  return opened;
}

Bytes Sha1(const std::string& bytes, size_t count) {
  unsigned char digest[20];
  SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), count, digest);
  return Bytes(digest, digest + 20);
}

class EnvelopeTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(envelope_.InitReportKey(), 148u); }

  std::string Seal(const wxString& message) {
    std::string sealed;
    EXPECT_TRUE(envelope_.EncryptReport(message, sealed));
    return sealed;
  }

  const BuildSettings settings_ = DemoSettings();
  ReportEnvelope envelope_{settings_};
};

// ---------------------------------------------------------------------------------------------
// Layout

TEST_F(EnvelopeTest, LayoutFollowsTheMessageLength) {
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
    const Opened opened = Open(Seal(wxString::FromUTF8(message.c_str())));
    ASSERT_EQ(opened.messageKey.size(), 32u);
    EXPECT_EQ(std::string(opened.messageKey.begin(), opened.messageKey.begin() + 12),
              std::string(kDemoKeyConstant, 12));
    EXPECT_EQ(Bytes(opened.messageKey.begin() + 12, opened.messageKey.end()),
              Sha1(message, message.size()));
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
  EXPECT_EQ(Bytes(opened.messageKey.begin() + 12, opened.messageKey.end()), Sha1(bytes, units));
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
    ASSERT_EQ(envelope.InitReportKey(), 148u);
    std::string sealed;
    bool ok = true;
    const auto log = LogOf([&] { ok = envelope.EncryptReport("{}", sealed); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(sealed.empty());
    EXPECT_EQ(log, std::vector<std::string>{std::string("[W] ") + c.log});
  }
}

// ---------------------------------------------------------------------------------------------
// The reference receiver opens what the program sends.

size_t Collect(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// POSTs `body` and returns the status and the answer.
std::pair<long, std::string> Post(const std::string& url, const std::string& body) {
  std::string answer;
  long status = 0;
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return {status, answer};
}

Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

std::string StyledBody(const std::string& sealed) {
  Json::Value body;
  body["seed"] = sealed;
  return Json::StyledWriter().write(body);
}

class ReceiverTest : public EnvelopeTest {
 protected:
  void SetUp() override {
    EnvelopeTest::SetUp();
    const std::string portFile = dir_.File("port");
    receiver_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{LF_REPORT_RECEIVER, "--port", "0", "--port-file", portFile,
                                 "--out", dir_.File("records.jsonl"), "--private-key",
                                 DemoPrivateKeyPath(), "--key-constant", kDemoKeyConstant, "--iv",
                                 kDemoIv, "--description-multiplier", "7919",
                                 "--description-modulus", "9973", "--interval", "3"},
        std::map<std::string, std::string>{});
    ASSERT_TRUE(receiver_->Started());
    ASSERT_TRUE(WaitFor([&] { return !ReadFileText(portFile).empty(); }));
    base_ = "http://127.0.0.1:" + std::to_string(std::stoi(ReadFileText(portFile))) + "/seed/";
  }

  std::vector<Json::Value> Records() {
    std::vector<Json::Value> records;
    for (const std::string& line : Lines(ReadFileText(dir_.File("records.jsonl"))))
      records.push_back(Parse(line));
    return records;
  }

  TempDir dir_;
  std::unique_ptr<ChildProcess> receiver_;
  std::string base_;
};

TEST_F(ReceiverTest, OpensEnvelopesMadeByTheProgram) {
  const auto interval = Post(base_ + "getthrowinterval", "");
  EXPECT_EQ(interval.first, 200);
  EXPECT_EQ(Parse(interval.second)["Milisecond"].asInt(), 3);
  EXPECT_TRUE(Parse(interval.second)["Result"].asBool());

  const auto key = Post(base_ + "getseedkey", "{\"Key\":\"\"}");
  ASSERT_EQ(key.first, 200);
  const Json::Value keyAnswer = Parse(key.second);
  EXPECT_TRUE(keyAnswer["Result"].asBool());
  const std::string reportKey = keyAnswer["Key"].asString();
  ASSERT_FALSE(reportKey.empty());

  // A start message as the report protocol writes it. 123 ms give
  // the Description (124 x 7919) mod 9973 = 4602.
  Json::Value message;
  message["ActionInfo"]["Key"] = reportKey;
  message["ActionInfo"]["ClientIP"] = "";
  message["ActionInfo"]["ContectGroupCode"] = "base";
  message["ActionInfo"]["FileURL"] = "http://files.test/client.zip";
  message["ActionInfo"]["RequestDateTime"] = "24-01-15 13:45:30.123";
  message["ActionInfo"]["Description"] = "4602";
  message["Seed"]["SeedStatus"] = "1";
  message["Seed"]["FileByte"] = "1000";
  message["Seed"]["FileName"] = "http://files.test/client.zip";
  const std::string text = Json::StyledWriter().write(message);
  const auto start = Post(base_ + "poststart", StyledBody(Seal(wxString::FromUTF8(text.c_str()))));
  EXPECT_EQ(start.first, 200);
  EXPECT_TRUE(Parse(start.second)["Result"].asBool());

  // A large message crosses libcurl's 100-continue threshold.
  Json::Value progress = message;
  progress["Seed"] = Json::Value();
  progress["Seed"]["DownloadByte"] = std::string(3000, '7');
  const auto seed =
      Post(base_ + "postseed",
           StyledBody(Seal(wxString::FromUTF8(Json::StyledWriter().write(progress).c_str()))));
  EXPECT_EQ(seed.first, 200);
  EXPECT_TRUE(Parse(seed.second)["Result"].asBool());

  // A changed HMAC byte is refused, with a reason.
  const Parts parts = Split(Seal("{}"));
  Bytes sealed = FromBase64(parts.sealedBody);
  sealed.back() ^= 1;
  const std::string tampered = parts.length + parts.keyBlock +
                               ReportEnvelope::ToBase64(sealed.data(), sealed.size()).ToStdString();
  const auto end = Post(base_ + "postend", StyledBody(tampered));
  EXPECT_EQ(end.first, 200);
  EXPECT_FALSE(Parse(end.second)["Result"].asBool());

  EXPECT_EQ(Post(base_ + "postend", "{\"seed\":1}").first, 400);
  EXPECT_EQ(Post(base_ + "elsewhere", "{}").first, 404);

  const std::vector<Json::Value> records = Records();
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0]["type"].asString(), "getthrowinterval");
  EXPECT_EQ(records[1]["type"].asString(), "getseedkey");
  EXPECT_EQ(records[1]["key"].asString(), reportKey);
  EXPECT_TRUE(records[1]["exactBody"].asBool());
  EXPECT_EQ(records[2]["type"].asString(), "poststart");
  EXPECT_TRUE(records[2]["ok"].asBool());
  EXPECT_EQ(records[2]["message"], message);
  EXPECT_TRUE(records[2]["keyKnown"].asBool());
  EXPECT_TRUE(records[2]["descriptionValid"].asBool());
  EXPECT_EQ(records[3]["message"]["Seed"]["DownloadByte"].asString().size(), 3000u);
  EXPECT_EQ(records[4]["type"].asString(), "postend");
  EXPECT_FALSE(records[4]["ok"].asBool());
  EXPECT_EQ(records[4]["error"].asString(), "HMAC does not match");

  kill(receiver_->Pid(), SIGTERM);
  EXPECT_EQ(receiver_->Wait(std::chrono::seconds(10)), 0);
}

TEST(ReceiverOptions, RefusesARemoteAddressAndAMissingKey) {
  TempDir dir;
  ChildProcess remote({LF_REPORT_RECEIVER, "--listen", "0.0.0.0", "--port", "0"}, {});
  EXPECT_EQ(remote.Wait(std::chrono::seconds(10)), 2);
  ChildProcess noKey({LF_REPORT_RECEIVER, "--port", "0", "--private-key", dir.File("none.pem")},
                     {});
  EXPECT_EQ(noKey.Wait(std::chrono::seconds(10)), 1);
}

}  // namespace
