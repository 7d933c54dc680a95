// lanternfly-report-receiver: the reference statistics service. It answers the report key
// and interval requests, opens every report envelope with the service's private key, and
// writes one JSON line per request to standard output or to --out.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "EnvelopeOpener.h"
#include "HttpServer.h"
#include "ReceiverService.h"

namespace {

// Set from the signal handler and read by Serve between polls.
std::atomic<bool> stopRequested{false};

// Only sets the flag; Serve notices within half a second.
void OnSignal(int) { stopRequested = true; }

const char kUsage[] =
    "usage: lanternfly-report-receiver [options]\n"
    "  --listen ADDRESS          numeric address to listen on (default 127.0.0.1)\n"
    "  --port N                  port; 0 picks a free one (default 8742)\n"
    "  --allow-remote            allow an address that is not loopback\n"
    "  --private-key FILE        PEM RSA private key (default: the demo key)\n"
    "  --key-constant TEXT       32-character key constant (default: the build's)\n"
    "  --iv TEXT                 16-character IV (default: the build's)\n"
    "  --description-multiplier N, --description-modulus N\n"
    "                            check \"Description\" (default: the build's; modulus 0: off)\n"
    "  --interval SECONDS        interval answer of getthrowinterval (default 20)\n"
    "  --key TEXT                answer every key request with TEXT (default: a new key each)\n"
    "  --out FILE                append the JSON lines to FILE (default: standard output)\n"
    "  --port-file FILE          write the port to FILE once listening\n";

// The whole text must be a number: "80x" and "" fail, and errno catches values beyond the range of
// long.
bool ParseNumber(const char* text, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  std::string address = "127.0.0.1";
  long port = 8742;
  bool allowRemote = false;
  // Defaults come from build-time definitions, and the options below replace them.
  std::string privateKey = LF_RECEIVER_DEFAULT_PRIVATE_KEY;
  std::string keyConstant = LF_RECEIVER_DEFAULT_KEY_CONSTANT;
  std::string iv = LF_RECEIVER_DEFAULT_IV;
  ReceiverOptions options;
  options.descriptionMultiplier = LF_RECEIVER_DEFAULT_MULTIPLIER;
  options.descriptionModulus = LF_RECEIVER_DEFAULT_MODULUS;
  std::string outPath, portFile;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--allow-remote") {
      allowRemote = true;
      continue;
    }
    // Every option other than --help and --allow-remote takes the next argument as its value.
    if (i + 1 >= argc) {
      std::cerr << "missing value for " << arg << "\n" << kUsage;
      return 2;
    }
    const char* value = argv[++i];
    long number = 0;
    bool ok = true;
    if (arg == "--listen")
      address = value;
    else if (arg == "--port")
      ok = ParseNumber(value, port) && port >= 0 && port <= 65535;
    else if (arg == "--private-key")
      privateKey = value;
    else if (arg == "--key-constant")
      keyConstant = value;
    else if (arg == "--iv")
      iv = value;
    else if (arg == "--key")
      options.fixedKey = value;
    else if (arg == "--out")
      outPath = value;
    else if (arg == "--port-file")
      portFile = value;
    else if (arg == "--interval") {
      // Bounded to one day before the narrowing cast; a bad value makes the program exit below
      // before the cast value is used.
      ok = ParseNumber(value, number) && number >= 0 && number <= 86400;
      options.intervalSeconds = static_cast<int>(number);
    } else if (arg == "--description-multiplier") {
      // The multiplier takes any long. Only the modulus must not be negative, and 0 turns the
      // Description check off.
      ok = ParseNumber(value, options.descriptionMultiplier);
    } else if (arg == "--description-modulus") {
      ok = ParseNumber(value, options.descriptionModulus) && options.descriptionModulus >= 0;
    } else {
      std::cerr << "unknown option " << arg << "\n" << kUsage;
      return 2;
    }
    if (!ok) {
      std::cerr << "bad value for " << arg << ": " << value << "\n";
      return 2;
    }
  }

  // Checked first, so a non-loopback address is refused before the key file or the port is
  // touched.
  if (!allowRemote && !IsLoopbackAddress(address)) {
    std::cerr << address << " is not a loopback address; pass --allow-remote to use it\n";
    return 2;
  }
  std::string error;
  // The key and settings are checked before the output file is opened and the port is bound, so a
  // bad key leaves both untouched.
  const auto opener = EnvelopeOpener::Create(privateKey, keyConstant, iv, error);
  if (!opener) {
    std::cerr << error << "\n";
    return 1;
  }
  std::ofstream outFile;
  if (!outPath.empty()) {
    outFile.open(outPath, std::ios::app | std::ios::binary);
    if (!outFile) {
      std::cerr << "cannot open " << outPath << "\n";
      return 1;
    }
  }
  HttpServer server;
  if (!server.Listen(address, static_cast<int>(port), error)) {
    std::cerr << error << "\n";
    return 1;
  }

  // The handlers are installed only once the server is listening. With no flags set, a signal
  // interrupts the wait in Serve.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  if (!portFile.empty()) {
    // Written beside and renamed, so a reader never sees a half-written number.
    const std::string temporary = portFile + ".tmp";
    // The temporary stream is closed at the end of this statement, so the number is complete on
    // disk before the rename. It is the bound port, which matters with --port 0.
    std::ofstream(temporary) << server.Port() << "\n";
    std::rename(temporary.c_str(), portFile.c_str());
  }
  std::cerr << "listening on " << address << ":" << server.Port() << std::endl;

  // Records go to the opened file when --out was given, otherwise to standard output. outFile and
  // opener outlive the service.
  ReceiverService service(*opener, options, outPath.empty() ? std::cout : outFile);
  // Returns only after SIGINT or SIGTERM sets the flag, and the exit status is then 0.
  server.Serve([&](const HttpRequest& request) { return service.Handle(request); }, stopRequested);
  return 0;
}
