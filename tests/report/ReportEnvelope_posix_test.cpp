// The reference receiver (tools/report-receiver, a Linux program on OpenSSL) opens what the
// program sends.
#include "report/ReportEnvelope.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <signal.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "EnvelopeTestSupport.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "WaitFor.h"

using test_support::ChildProcess;
using test_support::Lines;
using test_support::ReadFileText;
using test_support::TempDir;
using test_support::WaitFor;

using namespace envelope_test;

namespace {

// libcurl write callback; returning less than size * count would make libcurl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// POSTs `body` and returns the status and the answer.
std::pair<long, std::string> Post(const std::string& url, const std::string& body) {
  std::string answer;
  // Stays 0 when the transfer fails, so callers see 0 rather than an HTTP status.
  long status = 0;
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  // The length is given explicitly so the body is counted by size, not up to its first NUL.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  // Bounds each request at 20 seconds so a stuck receiver fails the test instead of hanging it.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return {status, answer};
}

Json::Value Parse(const std::string& text) {
  Json::Value value;
  // Parse errors are not reported; checks on the returned value then fail by value.
  Json::Reader().parse(text, value);
  return value;
}

// Wraps the sealed envelope as {"seed": ...} in styled, multi-line JSON, the body the receiver's
// post endpoints read.
std::string StyledBody(const std::string& sealed) {
  Json::Value body;
  body["seed"] = sealed;
  return Json::StyledWriter().write(body);
}

class ReceiverTest : public testing::Test {
 protected:
  void SetUp() override {
    // The envelope must load the demo key, which the header gives as a 148-byte blob, before
    // anything is sealed.
    ASSERT_EQ(envelope_.InitReportKey(), 148u);
    const std::string portFile = dir_.File("port");
    // The receiver gets the same private key, key constant, IV, multiplier and modulus as
    // DemoSettings, so it can open what envelope_ seals; port 0 with a port file lets it choose a
    // free port and report it.
    receiver_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{LF_REPORT_RECEIVER, "--port", "0", "--port-file", portFile,
                                 "--out", dir_.File("records.jsonl"), "--private-key",
                                 DemoPrivateKeyPath(), "--key-constant", kDemoKeyConstant, "--iv",
                                 kDemoIv, "--description-multiplier", "7919",
                                 "--description-modulus", "9973", "--interval", "3"},
        std::map<std::string, std::string>{});
    ASSERT_TRUE(receiver_->Started());
    // The receiver writes the port file once it is listening; until then no request can be sent.
    ASSERT_TRUE(WaitFor([&] { return !ReadFileText(portFile).empty(); }));
    base_ = "http://127.0.0.1:" + std::to_string(std::stoi(ReadFileText(portFile))) + "/seed/";
  }

  // One parsed record per line of records.jsonl, in the order the receiver wrote them.
  std::vector<Json::Value> Records() {
    std::vector<Json::Value> records;
    for (const std::string& line : Lines(ReadFileText(dir_.File("records.jsonl"))))
      records.push_back(Parse(line));
    return records;
  }

  // EXPECT rather than ASSERT: a failed seal returns an empty string and the test carries on to
  // report more.
  std::string Seal(const wxString& message) {
    std::string sealed;
    EXPECT_TRUE(envelope_.EncryptReport(message, sealed));
    return sealed;
  }

  // settings_ is declared before envelope_, so it is initialized first; reordering would build the
  // envelope from unconstructed settings.
  const BuildSettings settings_ = DemoSettings();
  ReportEnvelope envelope_{settings_};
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
  // The key the receiver handed out, so it can mark the report as coming from a known key.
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
  // Replaces the whole Seed object with one holding only the 3000-character DownloadByte.
  progress["Seed"] = Json::Value();
  progress["Seed"]["DownloadByte"] = std::string(3000, '7');
  const auto seed =
      Post(base_ + "postseed",
           StyledBody(Seal(wxString::FromUTF8(Json::StyledWriter().write(progress).c_str()))));
  EXPECT_EQ(seed.first, 200);
  EXPECT_TRUE(Parse(seed.second)["Result"].asBool());

  // A changed HMAC byte is refused, with a reason.
  const Parts parts = Split(Seal("{}"));
  // Flips the lowest bit of the last byte, which lies in the trailing HMAC; length and key block
  // are reused, so only the HMAC differs.
  Bytes sealed = FromBase64(parts.sealedBody);
  sealed.back() ^= 1;
  const std::string tampered = parts.length + parts.keyBlock +
                               ReportEnvelope::ToBase64(sealed.data(), sealed.size()).ToStdString();
  const auto end = Post(base_ + "postend", StyledBody(tampered));
  EXPECT_EQ(end.first, 200);
  EXPECT_FALSE(Parse(end.second)["Result"].asBool());

  // A non-string seed gets 400 and an unknown path 404; neither adds a record, so five records
  // remain.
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
  // The decrypted message must equal the sent JSON as a whole, not just some of its fields.
  EXPECT_EQ(records[2]["message"], message);
  EXPECT_TRUE(records[2]["keyKnown"].asBool());
  EXPECT_TRUE(records[2]["descriptionValid"].asBool());
  EXPECT_EQ(records[3]["message"]["Seed"]["DownloadByte"].asString().size(), 3000u);
  EXPECT_EQ(records[4]["type"].asString(), "postend");
  EXPECT_FALSE(records[4]["ok"].asBool());
  EXPECT_EQ(records[4]["error"].asString(), "HMAC does not match");

  // SIGTERM must end the receiver with exit code 0.
  kill(receiver_->Pid(), SIGTERM);
  EXPECT_EQ(receiver_->Wait(std::chrono::seconds(10)), 0);
}

// Two distinct exit codes: 2 when asked to listen on a non-loopback address, 1 when the private
// key file does not exist.
TEST(ReceiverOptions, RefusesARemoteAddressAndAMissingKey) {
  TempDir dir;
  ChildProcess remote({LF_REPORT_RECEIVER, "--listen", "0.0.0.0", "--port", "0"}, {});
  EXPECT_EQ(remote.Wait(std::chrono::seconds(10)), 2);
  ChildProcess noKey({LF_REPORT_RECEIVER, "--port", "0", "--private-key", dir.File("none.pem")},
                     {});
  EXPECT_EQ(noKey.Wait(std::chrono::seconds(10)), 1);
}

}  // namespace
