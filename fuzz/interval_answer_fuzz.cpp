// The report interval answer of the statistics service (JSON).
#include <stdexcept>
#include <string>

#include "FuzzSupport.h"
#include "config/GameConfig.h"
#include "config/GameConfigLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Start();
  ReportIntervalSettings settings;
  try {
    ReadIntervalAnswer(std::string(reinterpret_cast<const char*>(data), size), settings);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
