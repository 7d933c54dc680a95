// lanternfly-bench COMMAND ARGS...: benchmarks of the program's libraries, one command per file.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include <curl/curl.h>
#include <wx/init.h>

#include "command.h"

namespace {

std::map<std::string, BenchCommand>& Commands() {
  static std::map<std::string, BenchCommand> commands;
  return commands;
}

int Usage() {
  std::fprintf(stderr, "usage: lanternfly-bench COMMAND ARGS...\ncommands:\n");
  for (const auto& [name, command] : Commands())
    std::fprintf(stderr, "  %s %s\n      %s\n", name.c_str(), command.usage, command.summary);
  return 2;
}

}  // namespace

bool RegisterBenchCommand(const BenchCommand& command) {
  Commands()[command.name] = command;
  return true;
}

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  if (argc < 2) return Usage();
  const auto found = Commands().find(argv[1]);
  if (found == Commands().end()) {
    std::fprintf(stderr, "unknown command: %s\n", argv[1]);
    return Usage();
  }
  wxInitializer wx;
  if (!wx.IsOk()) {
    std::fprintf(stderr, "cannot initialise the wx base library\n");
    return 2;
  }
  curl_global_init(CURL_GLOBAL_ALL);
  const int result = found->second.run(BenchArgs(argv + 2, argv + argc));
  // A detached worker that has emptied its slot may still be leaving wx's thread code, which
  // a normal exit would tear down under it. The program itself ends like this, without
  // destructors.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(result);
}
