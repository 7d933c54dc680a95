// What the reference statistics service answers, and what it records, for each seed type:
//   getthrowinterval  GET or POST          -> {"Description":"","Milisecond":N,"Result":true,"ResultCode":1}
//   getseedkey        POST {"Key":""}      -> {"Key":"<new key>","Result":true}
//   poststart, postseed, postend
//                     POST {"seed":"<envelope>"} -> {"Result":true}, or {"Result":false,...}
//                     when the envelope does not open
// The type is the last segment of the request path ("/seed/poststart"). Every request that
// reaches a seed type writes one JSON line to the record stream.
#pragma once

#include <cstdint>
#include <ostream>
#include <set>
#include <string>

#include <json/value.h>

#include "EnvelopeOpener.h"
#include "HttpServer.h"

struct ReceiverOptions {
  std::string fixedKey;  // the answer of every key request; a fresh key each time when empty
  int intervalSeconds = 20;
  long descriptionMultiplier = 0;
  long descriptionModulus = 0;  // 0: "Description" is not checked
};

class ReceiverService {
 public:
  ReceiverService(const EnvelopeOpener& opener, ReceiverOptions options, std::ostream& records);

  HttpResponse Handle(const HttpRequest& request);

 private:
  HttpResponse KeyRequest(const HttpRequest& request);
  HttpResponse Report(const std::string& type, const HttpRequest& request);
  void Record(const Json::Value& record);

  const EnvelopeOpener& opener_;
  ReceiverOptions options_;
  std::ostream& records_;
  std::set<std::string> issuedKeys_;
  uint64_t keyCount_ = 0;
};
