/*
 * Handle picks a seed type from the last path segment and answers it. getthrowinterval gets the
 * configured interval, getseedkey gets a key, and the three report types are answered by opening
 * the envelope in the body through the shared EnvelopeOpener. Each handled request writes one JSON
 * line through Record, which flushes it at once. Keys issued by KeyRequest stay in issuedKeys_ for
 * the life of the service, so a later report can be marked keyKnown against them.
 */
#include "ReceiverService.h"

#include <json/json.h>
#include <openssl/rand.h>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

// Status and content type keep HttpResponse's defaults, 200 and JSON, and the output is one
// compact line.
HttpResponse Json200(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  HttpResponse response;
  response.body = Json::writeString(builder, value);
  return response;
}

HttpResponse Status(int status, const std::string& text) {
  HttpResponse response;
  response.status = status;
  response.body = text + "\n";
  response.contentType = "text/plain";
  return response;
}

bool ParseJson(const std::string& text, Json::Value& value) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}

// Drops the query or fragment and any trailing slashes, then keeps what follows the last slash.
// "/seed/postseed/?a=1" gives "postseed", and a path without a slash is kept whole.
std::string SeedType(const std::string& target) {
  std::string path = target.substr(0, target.find_first_of("?#"));
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path.substr(path.find_last_of('/') + 1);
}

// Local time to the second, without a zone.
std::string Now() {
  char text[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

std::string Hex(const std::vector<unsigned char>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 0x0f];
  }
  return text;
}

}  // namespace

ReceiverService::ReceiverService(const EnvelopeOpener& opener, ReceiverOptions options,
                                 std::ostream& records)
    : opener_(opener), options_(std::move(options)), records_(records) {}

void ReceiverService::Record(const Json::Value& record) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  // Non-ASCII text is written as UTF-8 rather than escaped. The flush makes each line visible to a
  // reader of the stream at once.
  builder["emitUTF8"] = true;
  records_ << Json::writeString(builder, record) << '\n';
  records_.flush();
}

HttpResponse ReceiverService::Handle(const HttpRequest& request) {
  const std::string type = SeedType(request.target);
  if (type == "getthrowinterval") {
    if (request.method != "GET" && request.method != "POST") return Status(405, "use GET");
    Json::Value record;
    record["type"] = type;
    record["time"] = Now();
    Record(record);
    Json::Value answer;
    answer["Result"] = true;
    answer["ResultCode"] = 1;
    answer["Description"] = "";
    answer["Milisecond"] = options_.intervalSeconds;
    return Json200(answer);
  }
  // Any other type gets 404, even for POST.
  if (type != "getseedkey" && type != "poststart" && type != "postseed" && type != "postend")
    return Status(404, "unknown seed type");
  if (request.method != "POST") return Status(405, "use POST");
  return type == "getseedkey" ? KeyRequest(request) : Report(type, request);
}

HttpResponse ReceiverService::KeyRequest(const HttpRequest& request) {
  Json::Value body;
  if (!ParseJson(request.body, body) || !body.isObject() || !body.isMember("Key"))
    return Status(400, "expected {\"Key\":\"\"}");
  std::string key = options_.fixedKey;
  // With no fixed key, each key is "lf-", a running count, "-" and 12 hex digits from 6 random
  // bytes, so the third key starts "lf-3-".
  if (key.empty()) {
    unsigned char random[6];
    if (RAND_bytes(random, sizeof random) != 1) return Status(500, "no random bytes");
    key = "lf-" + std::to_string(++keyCount_) + "-" +
          Hex(std::vector<unsigned char>(random, random + sizeof random));
  }
  issuedKeys_.insert(key);
  Json::Value record;
  record["type"] = "getseedkey";
  record["time"] = Now();
  record["key"] = key;
  // Records whether the body was sent byte for byte in the compact form, since the parse above
  // also accepts other spellings.
  record["exactBody"] = request.body == "{\"Key\":\"\"}";
  Record(record);
  Json::Value answer;
  answer["Result"] = true;
  answer["Key"] = key;
  return Json200(answer);
}

HttpResponse ReceiverService::Report(const std::string& type, const HttpRequest& request) {
  Json::Value body;
  if (!ParseJson(request.body, body) || !body.isObject() || !body["seed"].isString())
    return Status(400, "expected {\"seed\":\"<envelope>\"}");
  const OpenedEnvelope opened = opener_.Open(body["seed"].asString());

  Json::Value record;
  record["type"] = type;
  record["time"] = Now();
  record["ok"] = opened.ok;
  // A refused envelope is still answered with status 200, with the reason in Description.
  if (!opened.ok) {
    record["error"] = opened.error;
    Record(record);
    Json::Value answer;
    answer["Result"] = false;
    answer["Description"] = opened.error;
    return Json200(answer);
  }
  Json::Value message;
  if (ParseJson(opened.message, message) && message.isObject()) {
    record["message"] = message;
    const Json::Value& info = message["ActionInfo"];
    if (info.isObject()) {
      // In fixed-key mode only the fixed key is known; otherwise any key issued since start is
      // known.
      record["keyKnown"] = options_.fixedKey.empty() ? issuedKeys_.count(info["Key"].asString()) > 0
                                                     : info["Key"].asString() == options_.fixedKey;
      if (options_.descriptionModulus > 0 && info["RequestDateTime"].isString() &&
          info["Description"].isString()) {
        const std::string when = info["RequestDateTime"].asString();
        const size_t dot = when.rfind('.');
        int millis = -1;
        // Only a time ending in a dot and three characters yields milliseconds; any other time
        // gives an expected value of -1. For ".123" with multiplier 7 and modulus 1000, (124 × 7)
        // % 1000 = 868, so Description must be "868".
        if (dot != std::string::npos && when.size() - dot == 4)
          std::sscanf(when.c_str() + dot + 1, "%3d", &millis);
        const long expected = millis < 0 ? -1
                                         : ((millis + 1) * options_.descriptionMultiplier) %
                                               options_.descriptionModulus;
        record["descriptionValid"] = std::to_string(expected) == info["Description"].asString();
      }
    }
  } else {
    // A message that is not a JSON object is kept as its raw text.
    record["raw"] = opened.message;
  }
  Record(record);
  Json::Value answer;
  answer["Result"] = true;
  return Json200(answer);
}
