/*
 * Starts the program with fork and execve, then polls the child with non-blocking waitpid until it
 * ends. Running() reaps the child and stores its result once in status_. Wait(), Kill() and the
 * destructor check Running() first, so nothing is killed or reaped twice.
 */
#include "ChildProcess.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

extern char** environ;

namespace test_support {

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env,
                           const std::string& workDir) {
  pid_ = fork();
  // The parent returns here with the child's pid, or with -1 when fork fails, which makes
  // Started() false.
  if (pid_ != 0) return;
  // Child: only async-signal-safe work would be strictly required, but the parent is a
  // single-threaded test at this point and exec follows at once.
  for (const auto& [name, value] : env) {
    if (value.empty())
      unsetenv(name.c_str());
    else
      setenv(name.c_str(), value.c_str(), 1);
  }
  if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // environ now includes the setenv and unsetenv changes made above.
  execve(args[0], args.data(), environ);
  _exit(127);
}

ChildProcess::~ChildProcess() {
  if (Running()) Kill();
}

bool ChildProcess::Running() {
  if (pid_ <= 0 || status_) return false;
  int status = 0;
  pid_t r = waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
  if (r == 0) return true;
  if (r == pid_) {
    // For example, a child ended by SIGTERM (15) gives 143.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } else {
    // A waitpid error stores -1, so later calls to Running() return false.
    status_ = -1;
  }
  return false;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      Kill();
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

void ChildProcess::Kill() {
  if (!Running()) return;
  kill(static_cast<pid_t>(pid_), SIGKILL);
  int status = 0;
  waitpid(static_cast<pid_t>(pid_), &status, 0);
  // 128 + 9 gives 137, the same as kKilled on Windows.
  status_ = 128 + SIGKILL;
}

}  // namespace test_support
