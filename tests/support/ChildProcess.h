// Runs a program as a child process with its own environment, for tests that drive the real
// executable. Every child is bounded: it is killed when its time runs out or the object dies.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

class ChildProcess {
 public:
  // Starts `argv[0]` (a path; no search of PATH) with the current environment plus `env` (a
  // value of "" removes the variable; on Windows names match in any case), in `workDir` when it
  // is not empty. On Windows the arguments are quoted so that the C runtime's parsing gives them
  // back unchanged.
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& workDir = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Linux starts every child and a program that cannot run exits with 127 (126: no working
  // folder). Windows knows at once: Started() is false and Wait() gives the same 127 or 126.
  bool Started() const { return pid_ > 0; }
  int64_t Pid() const { return pid_; }
  // The exit code once it ended by itself within `timeout` (0-255 on Linux, the whole 32-bit
  // code on Windows); otherwise it is killed and the result is empty. A child ended by a signal
  // gives 128 + the signal number; a killed one 137 on both systems.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  bool Running();
  void Kill();

 private:
  int64_t pid_ = -1;
  void* process_ = nullptr;  // Windows: the process handle
  std::optional<int> status_;
};

}  // namespace test_support
