// The statistics service's answers to a key request and to a report (JSON).
#include <string>

#include "FuzzSupport.h"
#include "report/ReportProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Start();
  const std::string answer(reinterpret_cast<const char*>(data), size);
  ReportProtocol::ReadKeyAnswer(answer);
  ReportProtocol::ReadReportAnswer(answer);
  return 0;
}
