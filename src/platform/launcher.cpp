#include "platform/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace {

std::string FindOnPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
    if (!dir.empty()) {
      const std::string candidate = dir + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

[[noreturn]] void ReportAndExit(int pipeFd, int error) {
  while (::write(pipeFd, &error, sizeof error) < 0 && errno == EINTR) {
  }
  _exit(127);
}

// The grandchild: a clean signal state, the folder, then exec. Reports a failed step through
// the pipe, whose write end otherwise closes with the exec.
[[noreturn]] void RunGrandchild(int pipeFd, const char* file, int programFd, bool isScript,
                                char* const argv[], const char* workDir) {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaults, nullptr);
  if (workDir != nullptr && ::chdir(workDir) != 0) ReportAndExit(pipeFd, errno);
  if (programFd >= 0) {
    if (isScript) {
      const int flags = ::fcntl(programFd, F_GETFD);
      if (flags < 0 || ::fcntl(programFd, F_SETFD, flags & ~FD_CLOEXEC) != 0) {
        ReportAndExit(pipeFd, errno);
      }
    }
    ::fexecve(programFd, argv, environ);
  } else {
    ::execve(file, argv, environ);
  }
  ReportAndExit(pipeFd, errno);
}

bool Spawn(const std::string& file, int programFd, bool isScript,
           const std::vector<std::string>& args, const std::string& workDir) {
  if (args.empty()) return false;
  // Everything the children need is built before fork: after it only async-signal-safe calls.
  std::vector<std::string> owned(args);
  std::vector<char*> argv;
  for (std::string& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const char* dir = workDir.empty() ? nullptr : workDir.c_str();

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild < 0) ReportAndExit(pipeFds[1], errno);
    if (grandchild > 0) _exit(0);
    RunGrandchild(pipeFds[1], file.c_str(), programFd, isScript, argv.data(), dir);
  }
  ::close(pipeFds[1]);
  if (child < 0) {
    ::close(pipeFds[0]);
    return false;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // With SIGCHLD ignored the intermediate process is reaped by the system (ECHILD); the pipe
  // still tells what happened.
  int error = 0;
  ssize_t n;
  do {
    n = ::read(pipeFds[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(pipeFds[0]);
  return n == 0;
}

}  // namespace

bool StartDetached(const std::vector<std::string>& argv, const std::string& workDir) {
  if (argv.empty() || argv[0].empty()) return false;
  const std::string file = FindOnPath(argv[0]);
  if (file.empty()) return false;
  return Spawn(file, -1, false, argv, workDir);
}

bool StartDetachedFromFd(int programFd, bool isScript, const std::vector<std::string>& argv,
                         const std::string& workDir) {
  if (programFd < 0) return false;
  return Spawn({}, programFd, isScript, argv, workDir);
}

bool OpenWithDefaultApp(const std::string& path) {
  if (path.empty()) return false;
  std::string absolute = path;
  if (absolute[0] != '/') {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) return false;
    absolute = std::string(cwd) + "/" + path;
    std::free(cwd);
  }
  return StartDetached({"xdg-open", absolute});
}
