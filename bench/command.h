// The subcommands of lanternfly-bench. A command file defines its function and registers it:
//   BENCH_COMMAND(download, "--dir DIR URL...", "size, download and time every URL")
// The function gets the arguments after the command's name and returns the exit code.
#pragma once

#include <string>
#include <vector>

using BenchArgs = std::vector<std::string>;
using BenchFunction = int (*)(const BenchArgs& args);

struct BenchCommand {
  const char* name;
  const char* usage;
  const char* summary;
  BenchFunction run;
};

// Adds a command to the table main() dispatches on; returns true (for a static initialiser).
bool RegisterBenchCommand(const BenchCommand& command);

#define BENCH_COMMAND(name, usage, summary)                                   \
  static int name##_Run(const BenchArgs& args);                               \
  static const bool name##_registered =                                       \
      RegisterBenchCommand(BenchCommand{#name, usage, summary, &name##_Run}); \
  static int name##_Run(const BenchArgs& args)
