// The download reports to the statistics ("seed") service: a start report when a file transfer
// starts or resumes (after asking the service for a report key), progress reports at most once
// per report interval, and an end report (with the remaining progress) when it ends.
//
// Each report message is a JSON text sealed in a ReportEnvelope and POSTed with a new PostHTTP
// to the seed url of its type from the game configuration. Failures are only logged, at the
// error level: reporting never changes the course of a download, and nothing is thrown.
//
// The download window owns one ReportProtocol for its life and calls it on the user-interface
// thread only; every request blocks that thread (PostHTTP bounds each phase to 5 s).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <json/value.h>
#include <wx/string.h>

#include "build_settings.h"
#include "download/Status.h"
#include "report/ReportEnvelope.h"

class GameConfig;

class ReportProtocol {
 public:
  // A local wall-clock time; month 1-12.
  struct LocalTime {
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
  };
  // The clocks the reports read: local time for the message time stamp, and a monotonic count
  // of milliseconds for the interval gate. Tests set both.
  struct Clock {
    std::function<LocalTime()> localNow;
    std::function<int64_t()> steadyMs;
  };
  static Clock SystemClock();

  // "RequestDateTime" and "Description" of one instant.
  struct RequestTime {
    std::string requestDateTime;
    std::string description;
  };

  // `config` is borrowed and outlives this object; its report interval settings are read here
  // (the gate starts now), its seeds and report environment on each report. `settings` gives
  // the envelope's values and the "Description" constants.
  explicit ReportProtocol(const GameConfig* config,
                          const BuildSettings& settings = GetBuildSettings(),
                          Clock clock = SystemClock());
  ReportProtocol(const ReportProtocol&) = delete;
  ReportProtocol& operator=(const ReportProtocol&) = delete;

  // The window's set-up: imports the report public key (false when that fails; every report
  // then fails to be sealed) and looks up the key address.
  bool Setup();
  // Before a download thread is made.
  void ClearReportKey() { reportKey_.clear(); }

  // The reporting part of the window's handling of a thread status. Codes 1 and 2 (start,
  // continue) request a new report key and send the start report; 3 (progress) sends a
  // progress report when the interval gate opens; 10, 20, 21 and 30 (paused, file done,
  // stopped, error) send the remaining progress and the end report. Other codes send nothing.
  // A stop that follows an error (the worker ends with both) counts no byte a second time.
  void ReportStatus(const Status& status);

  // POSTs `body` to the key address; the key of the answer ("0" when it has none), or empty
  // text after logging why.
  wxString RequestReportKey(const std::string& body);
  // Seals `message`, POSTs it to `url`; true when the service answers with "Result" true.
  bool SendReport(const wxString& message, const wxString& url);
  // The service's answers as the two calls above read them: the key of a key answer, or
  // empty text after logging why; whether a report answer says "Result" true (logged when not).
  static wxString ReadKeyAnswer(const std::string& answer);
  static bool ReadReportAnswer(const std::string& answer);

  // The message builders. Their JSON is laid out as the service's reference writer does
  // (members sorted, one per line, three blanks per level, " : ", a final line feed), except
  // that non-ASCII characters are written as they are.
  RequestTime MakeRequestTime() const;
  void MakeActionInfo(const Status& status, const RequestTime& time, Json::Value& actionInfo) const;
  wxString MakeStartMessage(const Json::Value& actionInfo, const Status& status);
  // The bytes of the current file received since `lastReported`.
  static wxString MakeProgressMessage(const Json::Value& actionInfo, const Status& status,
                                      uint64_t lastReported);
  static wxString MakeEndMessage(const Json::Value& actionInfo, const Status& status);
  static std::string MakeReportBody(const std::string& envelope);
  // {"Key":""}, without blanks or line feed.
  static std::string KeyRequestBody();

  // The builders' layout of a JSON value (objects, texts and numbers; arrays get one item per
  // line); UTF-8 in, UTF-8 out.
  static std::string StyledText(const Json::Value& value);

  const std::string& ReportKey() const { return reportKey_; }
  const wxString& KeyAddress() const { return keyAddress_; }
  uint64_t LastReportedFileBytes() const { return lastReported_; }
  int64_t IntervalMs() const { return intervalMs_; }

  // The report interval in milliseconds for an interval answer in seconds, clamped into
  // [kShortestIntervalSeconds, kLongestIntervalSeconds] (logged when it had to be).
  static constexpr int64_t kShortestIntervalSeconds = 1;
  static constexpr int64_t kLongestIntervalSeconds = 86400;
  static int64_t IntervalMsOf(int64_t seconds);

 private:
  bool GateOpens();
  std::optional<wxString> SeedUrl(const char* type) const;

  const GameConfig* config_;
  long descriptionMultiplier_;
  long descriptionModulus_;
  Clock clock_;
  ReportEnvelope envelope_;
  std::string reportKey_;  // narrow, as the service sent it
  wxString keyAddress_;
  uint64_t lastReported_ = 0;
  int64_t intervalMs_;
  int64_t gateStart_;
  std::optional<std::string> osInfo_;  // asked once: the description runs a child process
};
