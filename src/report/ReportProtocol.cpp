/*
 * Turns download status events into JSON report messages, seals each with ReportEnvelope and posts
 * it to the seed URLs of the game configuration. Setup imports the public key and finds the key
 * URL, and each start or continue event then fetches a report key that every later report of that
 * download needs. Progress events pass a time gate, and end events send a final progress report
 * before the end report. State shared across calls is the report key, the bytes already reported
 * and the gate's start time, all read through the injected Clock.
 */
#include "report/ReportProtocol.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>

#include <json/reader.h>
#include <json/writer.h>
#include <wx/utils.h>

#include "config/GameConfig.h"
#include "gear/log/Logger.h"
#include "gear/text/NarrowText.h"
#include "report/PostHTTP.h"
#include "report/ReportMessages.h"

namespace {

// StyledText yields UTF-8, which is decoded back into the wide string that the envelope encrypts.
wxString Message(const Json::Value& message) {
  const std::string text = ReportProtocol::StyledText(message);
  return wxString::FromUTF8(text.data(), text.size());
}

std::string Decimal(int64_t value) { return std::to_string(value); }

// Parses an answer of the service; false unless it is a JSON object with at least one member.
// The reader throws on some inputs (nesting too deep); that is an invalid answer too.
bool ParseAnswer(const std::string& answer, Json::Value& root) {
  try {
    Json::Reader reader;
    // The false argument tells the reader not to collect comments.
    if (!reader.parse(answer, root, false)) return false;
  } catch (const std::exception&) {
    return false;
  }
  // Arrays, scalars and {} are all rejected here.
  return root.isObject() && !root.empty();
}

// "Result" of an answer object; missing, or of a type that is no truth value, counts as false.
bool ResultOf(const Json::Value& root) {
  // On a const object a missing member reads as null, which asBool turns into false.
  const Json::Value& result = root["Result"];
  return result.isConvertibleTo(Json::booleanValue) && result.asBool();
}

// "Key" of a key answer: missing gives "0", null the empty text, true and false their names.
// Any other type than a string makes the answer invalid.
std::optional<std::string> KeyOf(const Json::Value& root) {
  // isMember is checked first because the const lookup returns null for a missing member, which
  // would be indistinguishable from an explicit null.
  if (!root.isMember("Key")) return std::string("0");
  const Json::Value& key = root["Key"];
  if (key.isNull()) return std::string();
  if (key.isBool()) return std::string(key.asBool() ? "true" : "false");
  if (key.isString()) return key.asString();
  return std::nullopt;
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
          out += escape;
        } else {
          out += c;  // bytes from 0x80 up stay as they are
        }
    }
  }
  return out + "\"";
}

// Writes the indented form used for report messages and report bodies: three spaces per level and
// " : " between name and value, e.g. {"seed":"x"} at depth 0 becomes "{\n   \"seed\" : \"x\"\n}".
void WriteStyled(const Json::Value& value, int depth, std::string& out) {
  const std::string indent(3 * static_cast<size_t>(depth + 1), ' ');
  switch (value.type()) {
    case Json::objectValue: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      // Members are written in the order getMemberNames returns them.
      const Json::Value::Members names = value.getMemberNames();
      for (size_t i = 0; i < names.size(); ++i) {
        out += indent + Quoted(names[i]) + " : ";
        WriteStyled(value[names[i]], depth + 1, out);
        out += i + 1 < names.size() ? ",\n" : "\n";
      }
      out += std::string(3 * static_cast<size_t>(depth), ' ') + "}";
      return;
    }
    case Json::arrayValue: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
        out += indent;
        WriteStyled(value[i], depth + 1, out);
        out += i + 1 < value.size() ? ",\n" : "\n";
      }
      out += std::string(3 * static_cast<size_t>(depth), ' ') + "]";
      return;
    }
    case Json::stringValue:
      out += Quoted(value.asString());
      return;
    // Numbers, booleans and null go through the compact writer without its trailing newline.
    default: {
      Json::FastWriter scalar;
      scalar.omitEndingLineFeed();
      out += scalar.write(value);
    }
  }
}

}  // namespace

// localNow gives the wall-clock time in the local zone for request stamps; steadyMs gives a
// monotonic count for the progress gate.
ReportProtocol::Clock ReportProtocol::SystemClock() {
  Clock clock;
  clock.localNow = [] {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    LocalTime time;
    time.year = local.tm_year + 1900;
    time.month = local.tm_mon + 1;
    time.day = local.tm_mday;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    time.second = local.tm_sec;
    // The millisecond is taken from the epoch count modulo 1000, so it stays within 0–999.
    time.millisecond = static_cast<int>(sinceEpoch.count() % 1000);
    return time;
  };
  // The steady clock's epoch is arbitrary; only differences between two readings mean anything.
  clock.steadyMs = [] {
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
  };
  return clock;
}

// gateStart_ starts at construction time, so the first progress report can pass the gate only
// after one full interval.
ReportProtocol::ReportProtocol(const GameConfig* config, const BuildSettings& settings, Clock clock)
    : config_(config),
      descriptionMultiplier_(settings.descriptionMultiplier),
      descriptionModulus_(settings.descriptionModulus),
      clock_(std::move(clock)),
      envelope_(settings),
      intervalMs_(IntervalMsOf(config->GetIntervalSettings().interval)),
      gateStart_(clock_.steadyMs()) {}

int64_t ReportProtocol::IntervalMsOf(int64_t seconds) {
  // The service's answer is trusted for its meaning, not its range: an interval of 0 or less
  // would make every progress notice a blocking request.
  int64_t clamped = seconds;
  if (seconds < kShortestIntervalSeconds) clamped = kShortestIntervalSeconds;
  if (seconds > kLongestIntervalSeconds) clamped = kLongestIntervalSeconds;
  if (clamped != seconds) {
    Logger::WarnLog(wxString::Format(report_messages::kIntervalClamped,
                                     static_cast<long long>(seconds),
                                     static_cast<long long>(clamped)));
  }
  // Seconds become milliseconds: 30 gives 30000.
  return clamped * 1000;
}

// Only the key import decides the result; a missing key URL merely warns, and every later start
// then fails its key request.
bool ReportProtocol::Setup() {
  const bool keyImported = envelope_.InitReportKey() > 0;
  const std::optional<wxString> url = config_->FindSeedUrl(report_messages::kGetSeedKey);
  if (url) {
    keyAddress_ = *url;
  } else {
    Logger::WarnLog(report_messages::kNoKeyUrl);
    keyAddress_.clear();
  }
  return keyImported;
}

// Opens at most once per interval and restarts the interval only when it opens: with 30000 ms and
// start 0, a call at 29999 returns false and one at 30000 returns true and sets the start to
// 30000.
bool ReportProtocol::GateOpens() {
  const int64_t now = clock_.steadyMs();
  if (now - gateStart_ < intervalMs_) return false;
  gateStart_ = now;
  return true;
}

std::optional<wxString> ReportProtocol::SeedUrl(const char* type) const {
  std::optional<wxString> url = config_->FindSeedUrl(type);
  // An empty URL is treated like a missing one.
  if (url && url->empty()) return std::nullopt;
  return url;
}

void ReportProtocol::ReportStatus(const Status& status) {
  const char* type = nullptr;
  bool ending = false;
  switch (status.code) {
    case STATUS_START:
    case STATUS_CONTINUE:
      type = report_messages::kPostStart;
      // A fresh key is requested on every start or continue; a failed request leaves the key
      // empty, and every report until the next start is dropped as "Insufficient key".
      reportKey_ = lf::narrow_text::ForService(RequestReportKey(KeyRequestBody()));
      break;
    case STATUS_PROGRESS:
      // A closed gate drops the progress event silently, before any key or URL check.
      if (!GateOpens()) return;
      type = report_messages::kPostSeed;
      break;
    case STATUS_PAUSED:
    case STATUS_FILE_DONE:
    case STATUS_STOPPED:
    case STATUS_ERROR:
      type = report_messages::kPostEnd;
      ending = true;
      break;
    // Any other status code sends nothing.
    default:
      return;
  }

  if (reportKey_.empty()) {
    Logger::ErrorLog(report_messages::kInsufficientKey);
    return;
  }
  const std::optional<wxString> url = SeedUrl(type);
  if (!url) {
    Logger::ErrorLog(wxString(report_messages::kNoSeedUrl) + type);
    return;
  }
  std::optional<wxString> progressUrl;
  // Both URLs are looked up before anything is sent, so a missing one stops the end report and its
  // progress report alike.
  if (ending) {
    progressUrl = SeedUrl(report_messages::kPostSeed);
    if (!progressUrl) {
      Logger::ErrorLog(report_messages::kNoSeedUrlOnEnding);
      return;
    }
  }

  Json::Value actionInfo;
  MakeActionInfo(status, MakeRequestTime(), actionInfo);
  wxString message;
  wxString progress;
  if (status.code == STATUS_START || status.code == STATUS_CONTINUE) {
    message = MakeStartMessage(actionInfo, status);
    lastReported_ = status.fileDownloaded;
  } else if (ending) {
    // The final progress covers bytes since the last report: last 1000 and now 1500 give
    // DownloadByte 500.
    progress = MakeProgressMessage(actionInfo, status, lastReported_);
    lastReported_ = status.fileDownloaded;
    message = MakeEndMessage(actionInfo, status);
    // After a pause the next progress report counts from the pause report; after an error the
    // stop that follows it reports nothing twice.
    if (status.code != STATUS_PAUSED && status.code != STATUS_ERROR) lastReported_ = 0;
  } else {
    message = MakeProgressMessage(actionInfo, status, lastReported_);
    lastReported_ = status.fileDownloaded;
  }

  // The progress report goes first; results are not checked, so a failed first send does not stop
  // the second.
  if (ending) SendReport(progress, *progressUrl);
  SendReport(message, *url);
}

wxString ReportProtocol::RequestReportKey(const std::string& body) {
  if (keyAddress_.empty()) {
    Logger::ErrorLog(report_messages::kNoKeyAddress);
    return wxString();
  }
  std::string answer;
  // Each request uses its own PostHTTP object.
  if (!std::make_shared<PostHTTP>()->Post(lf::narrow_text::ForService(keyAddress_), body, answer)) {
    Logger::ErrorLog(report_messages::kKeyRequestFailed);
    return wxString();
  }
  return ReadKeyAnswer(answer);
}

wxString ReportProtocol::ReadKeyAnswer(const std::string& answer) {
  Json::Value root;
  if (!ParseAnswer(answer, root)) {
    Logger::ErrorLog(report_messages::kKeyInvalidResponse);
    return wxString();
  }
  if (!ResultOf(root)) {
    Logger::ErrorLog(report_messages::kKeyInvalidResult);
    return wxString();
  }
  const std::optional<std::string> key = KeyOf(root);
  if (!key) {
    Logger::ErrorLog(report_messages::kKeyInvalidResponse);
    return wxString();
  }
  // The key is turned back from the service's narrow form; ReportStatus narrows it again for
  // storage.
  return lf::narrow_text::FromService(*key);
}

bool ReportProtocol::SendReport(const wxString& message, const wxString& url) {
  std::string envelope;
  if (!envelope_.EncryptReport(message, envelope)) {
    Logger::ErrorLog(report_messages::kCryptFailed);
    return false;
  }
  std::string answer;
  // The sealed envelope travels as the single "seed" member of the body.
  if (!std::make_shared<PostHTTP>()->Post(lf::narrow_text::ForService(url), MakeReportBody(envelope),
                                          answer)) {
    Logger::ErrorLog(report_messages::kReportFailed);
    return false;
  }
  return ReadReportAnswer(answer);
}

bool ReportProtocol::ReadReportAnswer(const std::string& answer) {
  Json::Value root;
  if (!ParseAnswer(answer, root)) {
    Logger::ErrorLog(wxString(report_messages::kInvalidSeedResponse) +
                     lf::narrow_text::FromService(answer));
    return false;
  }
  if (!ResultOf(root)) {
    Logger::ErrorLog(report_messages::kInvalidSeedResult);
    return false;
  }
  return true;
}

// The stamp is "YY-MM-DD hh:mm:ss.mmm", with the year less 2000.
ReportProtocol::RequestTime ReportProtocol::MakeRequestTime() const {
  const LocalTime now = clock_.localNow();
  char text[64];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d %02d:%02d:%02d.%03d", now.year - 2000, now.month,
                now.day, now.hour, now.minute, now.second, now.millisecond);
  RequestTime time;
  time.requestDateTime = text;
  // The settings keep (999 + 1) x multiplier below 2^31, so this is the 32-bit result.
  const int64_t product = (static_cast<int64_t>(now.millisecond) + 1) * descriptionMultiplier_;
  // Example: millisecond 499, multiplier 7 and modulus 1000 give 500 × 7 = 3500, and 3500 % 1000
  // gives "500"; a modulus of 0 or below gives "0".
  time.description = descriptionModulus_ > 0 ? Decimal(product % descriptionModulus_) : "0";
  return time;
}

void ReportProtocol::MakeActionInfo(const Status& status, const RequestTime& time,
                                    Json::Value& actionInfo) const {
  actionInfo = Json::Value(Json::objectValue);
  // Every message carries the current report key, so the key must be set before the message is
  // built.
  actionInfo["Key"] = lf::narrow_text::Utf8(lf::narrow_text::FromService(reportKey_));
  actionInfo["ContectGroupCode"] = lf::narrow_text::Utf8(status.group);
  actionInfo["FileURL"] = lf::narrow_text::Utf8(status.url);
  actionInfo["Description"] = time.description;
  actionInfo["RequestDateTime"] = time.requestDateTime;
  // ClientIP is always sent empty.
  actionInfo["ClientIP"] = "";
}

wxString ReportProtocol::MakeStartMessage(const Json::Value& actionInfo, const Status& status) {
  // The OS description is read once and reused for every later start message.
  if (!osInfo_) osInfo_ = lf::narrow_text::Utf8(wxGetOsDescription());
  const ReportEnvironment& environment = config_->GetReportEnvironment();
  Json::Value message;
  message["ActionInfo"] = actionInfo;
  Json::Value& seed = message["Seed"];
  // "1" marks a fresh start and "2" a continued one.
  seed["SeedStatus"] = status.code == STATUS_START ? "1" : "2";
  seed["FileName"] = lf::narrow_text::Utf8(status.url);
  seed["FileByte"] = Decimal(static_cast<int64_t>(status.fileSize));
  seed["CDNInfo"] =
      Decimal(environment.machineId) + " (" + lf::narrow_text::Utf8(environment.idText) + ")";
  seed["OSInfo"] = *osInfo_;
  seed["Language"] = lf::narrow_text::Utf8(environment.language);
  return Message(message);
}

wxString ReportProtocol::MakeProgressMessage(const Json::Value& actionInfo, const Status& status,
                                             uint64_t lastReported) {
  // Keeps the low 32 bits as a signed value: speed 5 gives MIN 5 − 10, which wraps in 64 bits and
  // becomes −5; 0x80000000 becomes −2147483648.
  const auto int32 = [](uint64_t value) {
    return static_cast<Json::Int>(static_cast<int32_t>(static_cast<uint32_t>(value)));
  };
  Json::Value message;
  message["ActionInfo"] = actionInfo;
  Json::Value& seed = message["Seed"];
  seed["DownloadByte"] = Decimal(static_cast<int64_t>(status.fileDownloaded - lastReported));
  seed["BPS"] = int32(status.speed);
  seed["MIN"] = int32(status.speed - 10);
  seed["MAX"] = int32(status.speed + 10);
  return Message(message);
}

// SeedStatus is the status code itself in decimal; only a finished file or a stop get fixed
// results, any other code gets −1 with the status text.
wxString ReportProtocol::MakeEndMessage(const Json::Value& actionInfo, const Status& status) {
  Json::Value message;
  message["ActionInfo"] = actionInfo;
  Json::Value& seed = message["Seed"];
  seed["SeedStatus"] = Decimal(status.code);
  switch (status.code) {
    case STATUS_FILE_DONE:
      seed["ResultCode"] = 1;
      seed["ResultMessage"] = report_messages::kSuccess;
      break;
    case STATUS_STOPPED:
      seed["ResultCode"] = 0;
      seed["ResultMessage"] = report_messages::kCanceled;
      break;
    default:
      seed["ResultCode"] = -1;
      seed["ResultMessage"] = lf::narrow_text::Utf8(status.message);
  }
  return Message(message);
}

// Produces "{\n   \"seed\" : \"…\"\n}\n".
std::string ReportProtocol::MakeReportBody(const std::string& envelope) {
  Json::Value body;
  body["seed"] = envelope;
  return StyledText(body);
}

// Compact {"Key":""} without a trailing newline.
std::string ReportProtocol::KeyRequestBody() {
  Json::Value body;
  body["Key"] = "";
  Json::FastWriter writer;
  writer.omitEndingLineFeed();
  return writer.write(body);
}

// The one trailing newline sits here, so nested values written by WriteStyled carry none.
std::string ReportProtocol::StyledText(const Json::Value& value) {
  std::string out;
  WriteStyled(value, 0, out);
  return out + "\n";
}
