/*
 * Tests ReportProtocol, which turns download status notices into sealed reports posted to a
 * statistics service. The sequence is a key request, then a start report, gated progress reports,
 * and, on pause, stop, error or completion, a last progress report followed by an end report. A
 * fixture runs a loopback HTTP server whose key and report answers each test can set, and it fills
 * the game config with one address per report type. Time comes from a Clock whose local time and
 * steady milliseconds are fixture fields. Received() opens each posted report with the demo
 * private key, so tests check the decoded JSON as well as the order of requests.
 */
#include "report/ReportProtocol.h"

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/datetime.h>
#include <wx/utils.h>

#include "EnvelopeTestSupport.h"
#include "HttpTestServer.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "config/GameConfig.h"
#include "gear/log/Logger.h"
#include "gear/text/NarrowText.h"
#include "report/ReportMessages.h"

using test_support::HttpReply;
using test_support::HttpRequest;
using test_support::HttpTestServer;
using test_support::LogOf;

using namespace envelope_test;

namespace {

constexpr char kFileUrl[] = "http://files.test/client.zip";
constexpr char kOkAnswer[] = "{\"Result\":true}";

// Builds the expected error-level log line in the "[E] " form that LogOf captures.
std::string E(const std::string& message) { return "[E] " + message; }

// Ignores whether parsing succeeded, so text that is not JSON still yields a value to compare.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

using lf::narrow_text::Utf8;

// The totals copy the file's figures, so each status describes a one-file download; only an error
// status gets a message, the "E_UNEXPECTED" that end reports pass through.
Status MakeStatus(int code, uint64_t fileDownloaded, uint64_t fileSize = 1000, uint64_t speed = 0) {
  Status status;
  status.code = code;
  status.url = kFileUrl;
  status.group = "base";
  status.fileSize = fileSize;
  status.fileDownloaded = fileDownloaded;
  status.totalSize = fileSize;
  status.totalDownloaded = fileDownloaded;
  status.speed = speed;
  if (code == STATUS_ERROR) status.message = "E_UNEXPECTED";
  return status;
}

// One request that reached the statistics server, with its report opened.
struct Sent {
  std::string type;     // the path without its leading '/'
  std::string body;     // as posted
  std::string message;  // the opened report message; empty for the key request
  Json::Value json;     // the parsed message
};

// A statistics service on loopback: its key and report answers are set by the test; the
// reports it receives are opened with the demo private key.
class ReportProtocolTest : public testing::Test {
 protected:
  // The handler picks keyAnswer_ or reportAnswer_ by path under mutex_, the lock the setters also
  // take, so tests can change answers between requests while the server handles them.
  ReportProtocolTest() {
    server_.SetHandler([this](const HttpRequest& request) {
      std::lock_guard<std::mutex> lock(mutex_);
      return request.Path() == "/getseedkey" ? keyAnswer_ : reportAnswer_;
    });
    // Each of the four report types gets a loopback address whose path is its own name, which is
    // how Received() tells the requests apart.
    for (const char* type : {"getseedkey", "poststart", "postseed", "postend"})
      config_.GetSeeds().push_back(SeedEntry{type, server_.Url(std::string("/") + type)});
    // An interval of 2 seconds gives IntervalMs() 2000, the gate the sequence tests step through.
    config_.GetIntervalSettings().interval = 2;
    // These values come back in start reports as CDNInfo "130000281234567890 (-)" and Language
    // "en".
    config_.GetReportEnvironment() = ReportEnvironment{130000281234567890, "en", "-"};
    // Description is (milliseconds + 1) × 7919 mod 9973: with 123 ms, 124 × 7919 = 981956, and
    // 981956 − 98 × 9973 = 4602.
    settings_.descriptionMultiplier = 7919;
    settings_.descriptionModulus = 9973;
    // Both clock functions read fixture fields, so a test moves time by assigning localTime_ or
    // steadyMs_ before a ReportStatus call.
    clock_.localNow = [this] { return localTime_; };
    clock_.steadyMs = [this] { return steadyMs_; };
  }

  // Setup runs here because reports can be sealed only after it; the interval gate starts at the
  // steady time current when the protocol is made.
  std::unique_ptr<ReportProtocol> MakeProtocol() {
    auto protocol = std::make_unique<ReportProtocol>(&config_, settings_, clock_);
    EXPECT_TRUE(protocol->Setup());
    return protocol;
  }

  void SetKeyAnswer(HttpReply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    keyAnswer_ = std::move(reply);
  }
  void SetReportAnswer(HttpReply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    reportAnswer_ = std::move(reply);
  }

  // Everything the server received since the last call, reports opened.
  std::vector<Sent> Received() {
    const std::vector<HttpRequest> requests = server_.Requests();
    std::vector<Sent> sent;
    for (size_t i = seen_; i < requests.size(); ++i) {
      Sent one;
      one.type = requests[i].Path().substr(1);
      one.body = requests[i].body;
      if (one.type != "getseedkey") {
        const Opened opened = Open(Parse(one.body)["seed"].asString());
        EXPECT_TRUE(opened.ok) << one.type << ": " << opened.error;
        one.message = opened.message;
        one.json = Parse(opened.message);
      }
      sent.push_back(one);
    }
    seen_ = requests.size();
    return sent;
  }

  static std::vector<std::string> Types(const std::vector<Sent>& sent) {
    std::vector<std::string> types;
    for (const Sent& one : sent) types.push_back(one.type);
    return types;
  }

  HttpTestServer server_;
  GameConfig config_;
  BuildSettings settings_ = DemoSettings();
  ReportProtocol::Clock clock_;
  // Gives RequestDateTime "24-01-15 13:45:30.123" and Description "4602" unless a test sets
  // another time.
  ReportProtocol::LocalTime localTime_{2024, 1, 15, 13, 45, 30, 123};
  int64_t steadyMs_ = 0;

 private:
  std::mutex mutex_;
  // The key every report carries unless a test sets another answer.
  HttpReply keyAnswer_ = HttpReply::Text("{\"Result\":true,\"Key\":\"k-1\"}");
  HttpReply reportAnswer_ = HttpReply::Text(kOkAnswer);
  size_t seen_ = 0;
};

// --------------------------------------------------------------------------------------------
// The texts of the messages

TEST_F(ReportProtocolTest, MessagesAreWrittenInTheStyledLayout) {
  auto protocol = MakeProtocol();
  protocol->ReportStatus(MakeStatus(STATUS_START, 0));
  // The start status triggers the key request, so ReportKey() holds "k-1" before the action info
  // is built from it.
  ASSERT_EQ(protocol->ReportKey(), "k-1");

  Json::Value actionInfo;
  protocol->MakeActionInfo(MakeStatus(STATUS_START, 0), protocol->MakeRequestTime(), actionInfo);
  // Members come out sorted by name with three-space indents. FileByte, DownloadByte and
  // SeedStatus are written as strings, while BPS, MIN, MAX and ResultCode stay integers.
  const std::string actionText =
      "   \"ActionInfo\" : {\n"
      "      \"ClientIP\" : \"\",\n"
      "      \"ContectGroupCode\" : \"base\",\n"
      "      \"Description\" : \"4602\",\n"
      "      \"FileURL\" : \"http://files.test/client.zip\",\n"
      "      \"Key\" : \"k-1\",\n"
      "      \"RequestDateTime\" : \"24-01-15 13:45:30.123\"\n"
      "   },\n";

  const std::string os = Utf8(wxGetOsDescription());
  // A continued status gives SeedStatus "2", and FileByte is the file size, 9000, not the bytes
  // already downloaded.
  EXPECT_EQ(Utf8(protocol->MakeStartMessage(actionInfo, MakeStatus(STATUS_CONTINUE, 5000, 9000))),
            "{\n" + actionText +
                "   \"Seed\" : {\n"
                "      \"CDNInfo\" : \"130000281234567890 (-)\",\n"
                "      \"FileByte\" : \"9000\",\n"
                "      \"FileName\" : \"http://files.test/client.zip\",\n"
                "      \"Language\" : \"en\",\n"
                "      \"OSInfo\" : \"" +
                os +
                "\",\n"
                "      \"SeedStatus\" : \"2\"\n"
                "   }\n"
                "}\n");

  // With 700 bytes downloaded and 200 reported before, DownloadByte is 700 − 200 = 500; MIN and
  // MAX are BPS − 10 and BPS + 10, here −5 and 15.
  EXPECT_EQ(Utf8(ReportProtocol::MakeProgressMessage(
                actionInfo, MakeStatus(STATUS_PROGRESS, 700, 1000, 5), 200)),
            "{\n" + actionText +
                "   \"Seed\" : {\n"
                "      \"BPS\" : 5,\n"
                "      \"DownloadByte\" : \"500\",\n"
                "      \"MAX\" : 15,\n"
                "      \"MIN\" : -5\n"
                "   }\n"
                "}\n");

  // An error end carries ResultCode −1 and passes the status message through as ResultMessage.
  EXPECT_EQ(Utf8(ReportProtocol::MakeEndMessage(actionInfo, MakeStatus(STATUS_ERROR, 700))),
            "{\n" + actionText +
                "   \"Seed\" : {\n"
                "      \"ResultCode\" : -1,\n"
                "      \"ResultMessage\" : \"E_UNEXPECTED\",\n"
                "      \"SeedStatus\" : \"30\"\n"
                "   }\n"
                "}\n");

  // The report body wraps the sealed text in a "seed" member in the same styled layout, while the
  // key request body is compact JSON with an empty Key: 10 characters, with no space or newline.
  EXPECT_EQ(ReportProtocol::MakeReportBody("172AbC+/=="), "{\n   \"seed\" : \"172AbC+/==\"\n}\n");
  EXPECT_EQ(ReportProtocol::KeyRequestBody(), "{\"Key\":\"\"}");
  EXPECT_EQ(ReportProtocol::KeyRequestBody().size(), 10u);
}

TEST_F(ReportProtocolTest, EndMessagesByStatusCode) {
  struct Case {
    int code;
    const char* message;  // the Status message
    int resultCode;
    const char* resultMessage;
  };
  const Case cases[] = {
      {STATUS_PAUSED, "", -1, ""},
      {STATUS_FILE_DONE, "ignored", 1, "success"},
      {STATUS_STOPPED, "ignored", 0, "canceled"},
      {STATUS_ERROR, "E_UNEXPECTED", -1, "E_UNEXPECTED"},
  };
  // SeedStatus is the status code as text. The status message reaches ResultMessage only for an
  // error: a pause gives −1 with an empty message, completion gives 1 "success" and a stop gives 0
  // "canceled", whatever message the status carried.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Status status = MakeStatus(c.code, 10);
    status.message = c.message;
    const Json::Value seed =
        Parse(Utf8(ReportProtocol::MakeEndMessage(Json::Value(Json::objectValue), status)))["Seed"];
    EXPECT_EQ(seed["SeedStatus"].asString(), std::to_string(c.code));
    EXPECT_EQ(seed["ResultCode"], Json::Value(c.resultCode));
    EXPECT_EQ(seed["ResultMessage"].asString(), c.resultMessage);
  }
}

TEST_F(ReportProtocolTest, SpeedsAreTruncatedTo32Bits) {
  struct Case {
    uint64_t speed;
    int bps, min, max;
  };
  const Case cases[] = {
      {0, 0, -10, 10},
      {5, 5, -5, 15},
      {2147483647, 2147483647, 2147483637, -2147483639},
      {0x100000005ull, 5, -5, 15},
  };
  // Only the low 32 bits of the speed are kept, so 0x100000005 reports 5. MIN and MAX are computed
  // in 32 bits too, so 2147483647 + 10 wraps to −2147483639 while 2147483647 − 10 stays
  // 2147483637.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    const Json::Value seed = Parse(Utf8(ReportProtocol::MakeProgressMessage(
        Json::Value(Json::objectValue), MakeStatus(STATUS_PROGRESS, 0, 0, c.speed), 0)))["Seed"];
    EXPECT_EQ(seed["BPS"], Json::Value(c.bps));
    EXPECT_EQ(seed["MIN"], Json::Value(c.min));
    EXPECT_EQ(seed["MAX"], Json::Value(c.max));
  }
}

TEST_F(ReportProtocolTest, NonAsciiTextIsWrittenAsItIs) {
  Status status = MakeStatus(STATUS_PAUSED, 0);
  status.group = wxString::FromUTF8("그룹");
  status.url = wxString::FromUTF8("http://files.test/클라이언트 é.zip");
  status.message = wxString::FromUTF8("Ünïcode\t\"quoted\"");
  Json::Value actionInfo;
  ReportProtocol protocol(&config_, settings_, clock_);
  protocol.MakeActionInfo(status, protocol.MakeRequestTime(), actionInfo);
  const std::string text = Utf8(ReportProtocol::MakeEndMessage(actionInfo, status));
  EXPECT_NE(text.find("\"ContectGroupCode\" : \"그룹\",\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"FileURL\" : \"http://files.test/클라이언트 é.zip\",\n"),
            std::string::npos);
  EXPECT_NE(text.find("\"ResultMessage\" : \"Ünïcode\\t\\\"quoted\\\"\",\n"), std::string::npos);
  EXPECT_EQ(text.find("\\u"), std::string::npos);

  // The same layout as the library's styled writer, apart from the non-ASCII characters.
  Json::Value ascii;
  ascii["b"]["text"] = "tab\t, newline\n, quote \", back\\slash, /, \x01\x1f\x7f";
  ascii["b"]["empty"] = Json::Value(Json::objectValue);
  ascii["a"] = -12;
  ascii["c"] = true;
  ascii["d"] = Json::Value();
  ascii["e"] = 4000000000u;
  // For ASCII-only values, including control characters, an empty object, null and an unsigned
  // value past the int range, StyledText must match the library's StyledWriter exactly.
  EXPECT_EQ(ReportProtocol::StyledText(ascii), Json::StyledWriter().write(ascii));
}

TEST_F(ReportProtocolTest, RequestTimeAndDescription) {
  struct Case {
    ReportProtocol::LocalTime time;
    const char* requestDateTime;
    const char* description;  // (milliseconds + 1) x 7919 mod 9973
  };
  const Case cases[] = {
      {{2024, 1, 15, 13, 45, 30, 123}, "24-01-15 13:45:30.123", "4602"},
      {{2009, 3, 7, 4, 5, 6, 0}, "09-03-07 04:05:06.000", "7919"},
      {{2031, 12, 31, 23, 59, 59, 999}, "31-12-31 23:59:59.999", "438"},
      {{2000, 1, 1, 0, 0, 0, 7}, "00-01-01 00:00:00.007", "3514"},
  };
  ReportProtocol protocol(&config_, settings_, clock_);
  // One protocol serves every case because MakeRequestTime reads the clock at each call. The year
  // is cut to two digits and milliseconds padded to three; 999 ms gives 1000 × 7919 = 7919000,
  // minus 794 × 9973, leaving 438.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requestDateTime);
    localTime_ = c.time;
    const ReportProtocol::RequestTime time = protocol.MakeRequestTime();
    EXPECT_EQ(time.requestDateTime, c.requestDateTime);
    EXPECT_EQ(time.description, c.description);
  }
}

TEST(ReportProtocolClock, SystemClockReadsTheLocalTime) {
  const ReportProtocol::Clock clock = ReportProtocol::SystemClock();
  const ReportProtocol::LocalTime now = clock.localNow();
  const wxDateTime reference = wxDateTime::Now();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LE(now.millisecond, 999);
  EXPECT_EQ(now.year, reference.GetYear());
  // Only ranges and the year are checked, since the real clock moves; two steady reads in a row
  // must not go backwards.
  EXPECT_LE(clock.steadyMs(), clock.steadyMs());
}

// --------------------------------------------------------------------------------------------
// Sequences of one download

TEST_F(ReportProtocolTest, FreshFileFetchedWithoutInterruption) {
  auto protocol = MakeProtocol();
  const std::vector<std::string> log = LogOf([&] {
    protocol->ReportStatus(MakeStatus(STATUS_START, 0));
    steadyMs_ = 1500;
    protocol->ReportStatus(MakeStatus(STATUS_PROGRESS, 300, 1000, 5));  // gate still closed
    steadyMs_ = 2000;
    // At 2000 ms the 2-second gate opens, so this progress is sent with 400 − 0 = 400 bytes.
    protocol->ReportStatus(MakeStatus(STATUS_PROGRESS, 400, 1000, 7));
    // Completion sends, without waiting for the gate, a last progress report with the remaining
    // 1000 − 400 = 600 bytes and then the end report.
    protocol->ReportStatus(MakeStatus(STATUS_FILE_DONE, 1000));
  });
  EXPECT_TRUE(log.empty()) << log.front();

  const std::vector<Sent> sent = Received();
  ASSERT_EQ(Types(sent), (std::vector<std::string>{"getseedkey", "poststart", "postseed",
                                                   "postseed", "postend"}));
  EXPECT_EQ(sent[0].body, "{\"Key\":\"\"}");
  for (size_t i = 1; i < sent.size(); ++i) {
    SCOPED_TRACE(sent[i].type);
    const Json::Value& actionInfo = sent[i].json["ActionInfo"];
    EXPECT_EQ(actionInfo["Key"].asString(), "k-1");
    EXPECT_EQ(actionInfo["ContectGroupCode"].asString(), "base");
    EXPECT_EQ(actionInfo["FileURL"].asString(), kFileUrl);
    EXPECT_EQ(actionInfo["ClientIP"].asString(), "");
    EXPECT_EQ(actionInfo["RequestDateTime"].asString(), "24-01-15 13:45:30.123");
    EXPECT_EQ(actionInfo["Description"].asString(), "4602");
    // Each message must be exactly the styled form of its own JSON, and each body exactly the
    // styled wrapper of its sealed text, so no other layout passes.
    EXPECT_EQ(sent[i].message, ReportProtocol::StyledText(sent[i].json));
    EXPECT_EQ(sent[i].body, ReportProtocol::MakeReportBody(Parse(sent[i].body)["seed"].asString()));
  }
  const Json::Value& start = sent[1].json["Seed"];
  EXPECT_EQ(start["SeedStatus"].asString(), "1");
  EXPECT_EQ(start["FileByte"].asString(), "1000");
  EXPECT_EQ(start["FileName"].asString(), kFileUrl);
  EXPECT_EQ(start["CDNInfo"].asString(), "130000281234567890 (-)");
  EXPECT_EQ(start["Language"].asString(), "en");
  EXPECT_EQ(start["OSInfo"].asString(), Utf8(wxGetOsDescription()));
  EXPECT_EQ(sent[2].json["Seed"]["DownloadByte"].asString(), "400");
  EXPECT_EQ(sent[2].json["Seed"]["BPS"].asInt(), 7);
  EXPECT_EQ(sent[3].json["Seed"]["DownloadByte"].asString(), "600");
  EXPECT_EQ(sent[4].json["Seed"]["SeedStatus"].asString(), "20");
  EXPECT_EQ(sent[4].json["Seed"]["ResultCode"].asInt(), 1);
  EXPECT_EQ(sent[4].json["Seed"]["ResultMessage"].asString(), "success");
  // Completion resets the reported byte count for the next file.
  EXPECT_EQ(protocol->LastReportedFileBytes(), 0u);

  // The next file starts again with a key request.
  protocol->ReportStatus(MakeStatus(STATUS_START, 0));
  EXPECT_EQ(Types(Received()), (std::vector<std::string>{"getseedkey", "poststart"}));
}

TEST_F(ReportProtocolTest, ContinuedFileReportsOnlyBytesAfterTheStart) {
  auto protocol = MakeProtocol();
  protocol->ReportStatus(MakeStatus(STATUS_CONTINUE, 5000, 9000));
  // A continued start counts the 5000 bytes already present as reported, so the progress at 5600
  // sends only 600.
  EXPECT_EQ(protocol->LastReportedFileBytes(), 5000u);
  steadyMs_ = 2000;
  protocol->ReportStatus(MakeStatus(STATUS_PROGRESS, 5600, 9000));
  const std::vector<Sent> sent = Received();
  ASSERT_EQ(Types(sent), (std::vector<std::string>{"getseedkey", "poststart", "postseed"}));
  EXPECT_EQ(sent[1].json["Seed"]["SeedStatus"].asString(), "2");
  EXPECT_EQ(sent[1].json["Seed"]["FileByte"].asString(), "9000");
  EXPECT_EQ(sent[2].json["Seed"]["DownloadByte"].asString(), "600");
}

TEST_F(ReportProtocolTest, PauseAndResume) {
  auto protocol = MakeProtocol();
  protocol->ReportStatus(MakeStatus(STATUS_START, 0));
  steadyMs_ = 2000;
  protocol->ReportStatus(MakeStatus(STATUS_PROGRESS, 300));
  // A pause sends the last 500 − 300 = 200 bytes and an end report. Unlike a stop, it keeps 500 as
  // reported, so the resumed progress at 800 sends 300.
  protocol->ReportStatus(MakeStatus(STATUS_PAUSED, 500));
  EXPECT_EQ(protocol->LastReportedFileBytes(), 500u);
  // Each start or continue asks for a fresh key, so the resumed reports carry "k-2" while the
  // pause's end report kept "k-1".
  SetKeyAnswer(HttpReply::Text("{\"Result\":true,\"Key\":\"k-2\"}"));
  protocol->ReportStatus(MakeStatus(STATUS_CONTINUE, 500));
  steadyMs_ = 4000;
  protocol->ReportStatus(MakeStatus(STATUS_PROGRESS, 800));

  const std::vector<Sent> sent = Received();
  ASSERT_EQ(Types(sent),
            (std::vector<std::string>{"getseedkey", "poststart", "postseed", "postseed", "postend",
                                      "getseedkey", "poststart", "postseed"}));
  EXPECT_EQ(sent[3].json["Seed"]["DownloadByte"].asString(), "200");
  const Json::Value& paused = sent[4].json["Seed"];
  EXPECT_EQ(paused["SeedStatus"].asString(), "10");
  EXPECT_EQ(paused["ResultCode"].asInt(), -1);
  EXPECT_EQ(paused["ResultMessage"].asString(), "");
  EXPECT_EQ(sent[4].json["ActionInfo"]["Key"].asString(), "k-1");
  EXPECT_EQ(sent[6].json["Seed"]["SeedStatus"].asString(), "2");
  EXPECT_EQ(sent[6].json["ActionInfo"]["Key"].asString(), "k-2");
  EXPECT_EQ(sent[7].json["Seed"]["DownloadByte"].asString(), "300");
}

TEST_F(ReportProtocolTest, StopByTheUser) {
  auto protocol = MakeProtocol();
  protocol->ReportStatus(MakeStatus(STATUS_START, 0));
  // The stop comes before any gated progress, so its progress report carries all 700 bytes, and
  // the byte count is reset afterwards.
  protocol->ReportStatus(MakeStatus(STATUS_STOPPED, 700));
  const std::vector<Sent> sent = Received();
  ASSERT_EQ(Types(sent),
            (std::vector<std::string>{"getseedkey", "poststart", "postseed", "postend"}));
  EXPECT_EQ(sent[2].json["Seed"]["DownloadByte"].asString(), "700");
  EXPECT_EQ(sent[3].json["Seed"]["SeedStatus"].asString(), "21");
  EXPECT_EQ(sent[3].json["Seed"]["ResultCode"].asInt(), 0);
  EXPECT_EQ(sent[3].json["Seed"]["ResultMessage"].asString(), "canceled");
  EXPECT_EQ(protocol->LastReportedFileBytes(), 0u);
}

TEST_F(ReportProtocolTest, DownloadErrorThenTheStop) {
  auto protocol = MakeProtocol();
  protocol->ReportStatus(MakeStatus(STATUS_START, 0));
  // An error ends the file with its own progress and end reports, and the stop that follows sends
  // a second pair.
  protocol->ReportStatus(MakeStatus(STATUS_ERROR, 300));
  protocol->ReportStatus(MakeStatus(STATUS_STOPPED, 300));
  const std::vector<Sent> sent = Received();
  ASSERT_EQ(Types(sent), (std::vector<std::string>{"getseedkey", "poststart", "postseed", "postend",
                                                   "postseed", "postend"}));
  EXPECT_EQ(sent[2].json["Seed"]["DownloadByte"].asString(), "300");
  EXPECT_EQ(sent[3].json["Seed"]["SeedStatus"].asString(), "30");
  EXPECT_EQ(sent[3].json["Seed"]["ResultCode"].asInt(), -1);
  EXPECT_EQ(sent[3].json["Seed"]["ResultMessage"].asString(), "E_UNEXPECTED");
  // The file's bytes are counted once: the stop after the error adds none.
  EXPECT_EQ(sent[4].json["Seed"]["DownloadByte"].asString(), "0");
  EXPECT_EQ(sent[5].json["Seed"]["SeedStatus"].asString(), "21");
  EXPECT_EQ(protocol->LastReportedFileBytes(), 0u);
}

TEST_F(ReportProtocolTest, IntervalAnswersOutOfRangeAreClampedAndLogged) {
  struct Row {
    int32_t seconds;
    int64_t expectedMs;
    bool logged;
  };
  // Answers are clamped to 1 to 86400 seconds: 0 and −1 give 1000 ms, while 3600000 and the int32
  // maximum give 86400000 ms. Only a clamped value is logged.
  const Row rows[] = {{0, 1000, true},           {-1, 1000, true},
                      {1, 1000, false},          {86400, 86400000, false},
                      {3600000, 86400000, true}, {2147483647, 86400000, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.seconds);
    config_.GetIntervalSettings().interval = row.seconds;
    std::unique_ptr<ReportProtocol> protocol;
    // The clamp shows up while the protocol is made and set up, so the log is captured around
    // MakeProtocol.
    const std::vector<std::string> log = LogOf([&] { protocol = MakeProtocol(); });
    EXPECT_EQ(protocol->IntervalMs(), row.expectedMs);
    if (row.logged) {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0],
                "[W] " + std::string(wxString::Format(report_messages::kIntervalClamped,
                                                      static_cast<long long>(row.seconds),
                                                      static_cast<long long>(row.expectedMs / 1000))
                                         .utf8_str()));
    } else {
      EXPECT_TRUE(log.empty());
    }
    // Progress notices 200 ms apart do not pass the gate, whatever the answer was.
    protocol->ReportStatus(MakeStatus(STATUS_START, 0));
    Received();
    for (int i = 1; i <= 4; ++i) {
      steadyMs_ = 200 * i;
      protocol->ReportStatus(MakeStatus(STATUS_PROGRESS, 10u * i));
    }
    EXPECT_TRUE(Received().empty());
    // Reset so the next row's protocol also starts its gate at 0.
    steadyMs_ = 0;
  }
}

TEST_F(ReportProtocolTest, IntervalGateOpensAtMostOncePerInterval) {
  struct Step {
    int64_t ms;
    bool reported;
  };
  // Interval 2 s; the gate is made with the protocol, at 0.
  const Step steps[] = {{0, false},   {1999, false}, {2000, true},   {2001, false}, {3999, false},
                        {4000, true}, {9000, true},  {10999, false}, {11000, true}};
  auto protocol = MakeProtocol();
  EXPECT_EQ(protocol->IntervalMs(), 2000);
  protocol->ReportStatus(MakeStatus(STATUS_START, 0));
  Received();
  uint64_t downloaded = 0;
  // Each opening is measured from when the gate last opened, not from a fixed grid: after opening
  // late at 9000, it stays shut at 10999 and opens at 11000 = 9000 + 2000.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.ms);
    steadyMs_ = step.ms;
    downloaded += 10;
    protocol->ReportStatus(MakeStatus(STATUS_PROGRESS, downloaded));
    EXPECT_EQ(Received().size(), step.reported ? 1u : 0u);
  }
  // A download start does not restart the gate.
  protocol->ReportStatus(MakeStatus(STATUS_START, 0));
  Received();
  // 13000 is 2000 after the last opening at 11000, so the gate is open even though a new start
  // came in between.
  steadyMs_ = 13000;
  protocol->ReportStatus(MakeStatus(STATUS_PROGRESS, 10));
  EXPECT_EQ(Received().size(), 1u);
}

TEST_F(ReportProtocolTest, StatusesThatSendNothing) {
  auto protocol = MakeProtocol();
  protocol->ReportStatus(MakeStatus(STATUS_START, 0));
  Received();
  // At 100000 ms the gate would be open, so any silence here comes from the status codes
  // themselves, not from the interval.
  steadyMs_ = 100000;
  const std::vector<std::string> log = LogOf([&] {
    for (int code :
         std::vector<int>{STATUS_NONE, STATUS_UNCOMPRESS_START, STATUS_UNCOMPRESS_PROGRESS,
                          STATUS_UNCOMPRESS_STOPPED, STATUS_UNCOMPRESS_DONE, 4, 99, -1}) {
      protocol->ReportStatus(MakeStatus(code, 500));
    }
  });
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(Received().empty());
  // None of these codes records bytes: the count stays 0 though each status carried 500.
  EXPECT_EQ(protocol->LastReportedFileBytes(), 0u);
}

// --------------------------------------------------------------------------------------------
// Answers of the service and missing addresses

TEST_F(ReportProtocolTest, KeyAnswers) {
  struct Case {
    const char* name;
    HttpReply answer;
    std::string key;  // the report key afterwards
    std::vector<std::string> log;
  };
  const std::string insufficient = E(report_messages::kInsufficientKey);
  const std::string invalidResponse = E(report_messages::kKeyInvalidResponse);
  const std::string invalidResult = E(report_messages::kKeyInvalidResult);
  // Strings and the booleans true and false become the key as text, and a null Key logs only the
  // insufficient-key error. Other Key types, answers that are not objects, a false or non-boolean
  // Result and a failing HTTP status each log their own error before that one.
  const std::vector<Case> cases = {
      {"a key", HttpReply::Text("{\"Result\":true,\"Key\":\"abc\"}"), "abc", {}},
      {"no Key member", HttpReply::Text("{\"Result\":true}"), "0", {}},
      {"Key null", HttpReply::Text("{\"Result\":true,\"Key\":null}"), "", {insufficient}},
      {"Key true", HttpReply::Text("{\"Result\":true,\"Key\":true}"), "true", {}},
      {"Key false", HttpReply::Text("{\"Result\":true,\"Key\":false}"), "false", {}},
      {"Key a number",
       HttpReply::Text("{\"Result\":true,\"Key\":5}"),
       "",
       {invalidResponse, insufficient}},
      {"Key an array",
       HttpReply::Text("{\"Result\":true,\"Key\":[\"a\"]}"),
       "",
       {invalidResponse, insufficient}},
      {"Key an object",
       HttpReply::Text("{\"Result\":true,\"Key\":{\"a\":1}}"),
       "",
       {invalidResponse, insufficient}},
      {"empty object", HttpReply::Text("{}"), "", {invalidResponse, insufficient}},
      {"an array",
       HttpReply::Text("[{\"Result\":true,\"Key\":\"a\"}]"),
       "",
       {invalidResponse, insufficient}},
      {"an empty array", HttpReply::Text("[]"), "", {invalidResponse, insufficient}},
      {"a string", HttpReply::Text("\"Key\""), "", {invalidResponse, insufficient}},
      {"not JSON", HttpReply::Text("<html>busy</html>"), "", {invalidResponse, insufficient}},
      {"empty", HttpReply::Text(""), "", {invalidResponse, insufficient}},
      {"nested too deep",
       HttpReply::Text(std::string(100000, '[')),
       "",
       {invalidResponse, insufficient}},
      {"Result false",
       HttpReply::Text("{\"Result\":false,\"Key\":\"abc\"}"),
       "",
       {invalidResult, insufficient}},
      {"Result missing", HttpReply::Text("{\"Key\":\"abc\"}"), "", {invalidResult, insufficient}},
      {"Result a text",
       HttpReply::Text("{\"Result\":\"true\",\"Key\":\"abc\"}"),
       "",
       {invalidResult, insufficient}},
      {"status 500",
       HttpReply::Text("{\"Result\":true,\"Key\":\"abc\"}", 500),
       "",
       {E(report_messages::kKeyRequestFailed), insufficient}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh protocol per case, so every case starts with its own key request.
    auto protocol = MakeProtocol();
    SetKeyAnswer(c.answer);
    const std::vector<std::string> log =
        LogOf([&] { protocol->ReportStatus(MakeStatus(STATUS_START, 0)); });
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(protocol->ReportKey(), c.key);
    const std::vector<Sent> sent = Received();
    ASSERT_FALSE(sent.empty());
    // Without a key the start report is not sent, leaving only the key request; with one, the
    // start report carries it.
    if (c.key.empty()) {
      EXPECT_EQ(sent.size(), 1u);
    } else {
      ASSERT_EQ(Types(sent), (std::vector<std::string>{"getseedkey", "poststart"}));
      EXPECT_EQ(sent[1].json["ActionInfo"]["Key"].asString(), c.key);
    }
  }
}

TEST_F(ReportProtocolTest, ReportAnswers) {
  struct Case {
    const char* name;
    HttpReply answer;
    bool ok;
    std::vector<std::string> log;
  };
  // Result true or 1 is accepted. An answer that is not a JSON object is logged with its raw text,
  // non-ASCII included, and a 204 or 500 status fails even with a good body.
  const std::vector<Case> cases = {
      {"Result true", HttpReply::Text("{\"Result\":true,\"Other\":1}"), true, {}},
      {"Result 1", HttpReply::Text("{\"Result\":1}"), true, {}},
      {"empty object", HttpReply::Text("{}"), false, {E("Invalid seed response : {}")}},
      {"an array",
       HttpReply::Text("[{\"Result\":true}]"),
       false,
       {E("Invalid seed response : [{\"Result\":true}]")}},
      {"not JSON", HttpReply::Text("oops"), false, {E("Invalid seed response : oops")}},
      {"non-ASCII answer", HttpReply::Text("échec"), false, {E("Invalid seed response : échec")}},
      {"Result false",
       HttpReply::Text("{\"Result\":false}"),
       false,
       {E(report_messages::kInvalidSeedResult)}},
      {"Result missing",
       HttpReply::Text("{\"ResultCode\":1}"),
       false,
       {E(report_messages::kInvalidSeedResult)}},
      {"Result an object",
       HttpReply::Text("{\"Result\":{}}"),
       false,
       {E(report_messages::kInvalidSeedResult)}},
      {"status 204", HttpReply::Text(kOkAnswer, 204), false, {E(report_messages::kReportFailed)}},
      {"status 500", HttpReply::Text(kOkAnswer, 500), false, {E(report_messages::kReportFailed)}},
  };
  auto protocol = MakeProtocol();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetReportAnswer(c.answer);
    bool ok = !c.ok;
    const std::vector<std::string> log =
        LogOf([&] { ok = protocol->SendReport("{\n   \"a\" : 1\n}\n", server_.Url("/postseed")); });
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(log, c.log);
    const std::vector<Sent> sent = Received();
    // The same protocol is reused across cases, and each case still yields exactly one request
    // whose opened message is the given text, unchanged.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].message, "{\n   \"a\" : 1\n}\n");
  }
}

TEST_F(ReportProtocolTest, MissingAddresses) {
  struct Case {
    const char* name;
    const char* removed;  // the seed type taken out, or given an empty url
    bool emptyInstead;
    int code;
    std::vector<std::string> log;
    std::vector<std::string> sent;
  };
  const std::string insufficient = E(report_messages::kInsufficientKey);
  const std::string noKeyAddress = E(report_messages::kNoKeyAddress);
  // A missing key seed logs a warning before the errors, while an empty key URL logs only the
  // errors. For an ending, a missing progress or end address sends neither report, so an ending
  // posts nothing unless both exist.
  const std::vector<Case> cases = {
      {"no key seed",
       "getseedkey",
       false,
       STATUS_START,
       {"[W] Fail to find url for get seed key", noKeyAddress, insufficient},
       {}},
      {"empty key url", "getseedkey", true, STATUS_START, {noKeyAddress, insufficient}, {}},
      {"no start seed",
       "poststart",
       false,
       STATUS_CONTINUE,
       {E("Fail to find seed url for poststart")},
       {"getseedkey"}},
      {"empty end url",
       "postend",
       true,
       STATUS_FILE_DONE,
       {E("Fail to find seed url for postend")},
       {}},
      {"no progress seed",
       "postseed",
       false,
       STATUS_PROGRESS,
       {E("Fail to find seed url for postseed")},
       {}},
      {"no progress seed on ending",
       "postseed",
       false,
       STATUS_STOPPED,
       {E("Fail to find seed url for postseed on ending")},
       {}},
      {"empty progress url on pausing",
       "postseed",
       true,
       STATUS_PAUSED,
       {E("Fail to find seed url for postseed on ending")},
       {}},
  };
  const SeedList all = config_.GetSeeds();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeedList seeds;
    for (SeedEntry seed : all) {
      if (seed.type == c.removed) {
        if (!c.emptyInstead) continue;
        seed.url.clear();
      }
      seeds.push_back(seed);
    }
    // The key address is looked up once, at set-up; the others at each report.
    const bool keyCase = std::string(c.removed) == "getseedkey";
    config_.GetSeeds() = keyCase ? seeds : all;
    steadyMs_ = 0;
    std::unique_ptr<ReportProtocol> protocol;
    std::vector<std::string> log = LogOf([&] {
      protocol = std::make_unique<ReportProtocol>(&config_, settings_, clock_);
      EXPECT_TRUE(protocol->Setup());
    });
    if (!keyCase) {
      // Other cases start with every address so the key comes back, and lose theirs only just
      // before the status under test.
      protocol->ReportStatus(MakeStatus(STATUS_START, 0));
      ASSERT_EQ(protocol->ReportKey(), "k-1");
      Received();
      config_.GetSeeds() = seeds;
    }
    // 5000 ms opens the 2-second gate, so the progress case gets as far as its address lookup.
    steadyMs_ = 5000;
    for (const std::string& line : LogOf([&] { protocol->ReportStatus(MakeStatus(c.code, 100)); }))
      log.push_back(line);
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(Types(Received()), c.sent);
  }
}

TEST_F(ReportProtocolTest, ReportThatCannotBeSealedIsSkipped) {
  ReportProtocol protocol(&config_, settings_, clock_);  // Setup never imported the key
  const std::vector<std::string> log =
      LogOf([&] { EXPECT_FALSE(protocol.SendReport("{}", server_.Url("/postseed"))); });
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), E(report_messages::kCryptFailed));
  EXPECT_EQ(server_.RequestCount(), 0u);
}

}  // namespace
