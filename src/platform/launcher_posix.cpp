/*
 * Starts checked targets and other programs on Linux without waiting for them. Spawn forks an
 * intermediate child that forks again and exits at once, so the grandchild is not this process's
 * child and needs no reaping. The grandchild resets signals, closes inherited descriptors, changes
 * folder and execs, and it writes an error number into a close-on-exec pipe only when a step
 * fails. CheckedTarget::Start takes the VerifiedFile kept by Check, and before exec the grandchild
 * compares the file with the FileIdentity recorded at the check, so a changed file ends as
 * kChanged instead of running.
 */
#include "platform/launcher.h"

#include "platform/launcher_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/signature_check_posix.h"

extern char** environ;

namespace lf {

namespace {

// A name holding a slash is used as given. Otherwise each PATH entry is tried in order, empty
// entries skipped, and the first executable match wins; an unset or empty PATH falls back to a
// fixed list, and no match gives an empty string.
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

// Runs in the children after fork: the error goes down the pipe as raw int bytes, and _exit skips
// the atexit handlers and stream flushes that belong to the parent.
[[noreturn]] void ReportAndExit(int pipeFd, int error) {
  while (::write(pipeFd, &error, sizeof error) < 0 && errno == EINTR) {
  }
  _exit(127);
}

// Closes every descriptor from `first` to `last`.
void CloseRange(unsigned first, unsigned last) {
  if (first > last) return;
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, first, last, 0) == 0) return;
#endif
  // Kernels before 5.9: every number up to the limit of open descriptors.
  struct rlimit limit {};
  // When the limit is unknown or unlimited, 65536 is the bound, and any limit is capped at 2^20 so
  // the loop stays short.
  unsigned end = 65536;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    end = static_cast<unsigned>(std::min<rlim_t>(limit.rlim_cur, 1U << 20));
  }
  for (unsigned fd = first; fd <= last && fd < end; ++fd) ::close(static_cast<int>(fd));
}

// Closes every descriptor above standard error except `keepA` and `keepB` (-1: none).
void CloseInherited(int keepA, int keepB) {
  // Keeps are handled lowest first, and one below 3, including -1, is skipped. Keeps 4 and 7 close
  // 3, then 5 to 6, then 8 upward.
  const int low = std::min(keepA, keepB);
  const int high = std::max(keepA, keepB);
  unsigned from = 3;
  for (int keep : {low, high}) {
    if (keep < static_cast<int>(from)) continue;
    CloseRange(from, static_cast<unsigned>(keep) - 1);
    from = static_cast<unsigned>(keep) + 1;
  }
  CloseRange(from, ~0U);
}

// What the grandchild executes: a path resolved by StartDetached, or a checked descriptor from
// StartVerified.
struct Program {
  const char* file = nullptr;  // execve this path,
  int fd = -1;                 // or this descriptor
  bool fromPath = false;       // with fd only: execve argv[0] once it still names fd's file
  // The identity recorded at the check; null means nothing is compared before exec.
  const FileIdentity* checked = nullptr;
};

// An exec from the descriptor reads the open file itself, so only its contents fields must still
// match. An exec by path reopens the file by name, so the descriptor must also keep its change
// time, and the path must still resolve to that same file with the same times.
bool StillChecked(const Program& program, const char* path) {
  if (program.checked == nullptr) return true;
  struct stat info {};
  if (::fstat(program.fd, &info) != 0) return false;
  if (!program.fromPath) return FileIdentity::Of(info).SameContents(*program.checked);
  if (FileIdentity::Of(info) != *program.checked) return false;
  return ::stat(path, &info) == 0 && FileIdentity::Of(info) == *program.checked;
}

// The grandchild: a clean signal state, no inherited descriptor, the folder, then exec.
// Reports a failed step through the pipe, whose write end otherwise closes with the exec.
[[noreturn]] void RunGrandchild(int pipeFd, const Program& program, char* const argv[],
                                const char* workDir) {
  // The mask and every handler are reset because blocked signals and ignored dispositions would
  // otherwise carry over the exec into the started program.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaults, nullptr);
  // Only the pipe and the program's descriptor survive, so the started program inherits nothing
  // else the launcher held open.
  CloseInherited(pipeFd, program.fd);
  if (workDir != nullptr && ::chdir(workDir) != 0) ReportAndExit(pipeFd, errno);
  if (program.fd >= 0) {
    // kStartFileChanged travels through the pipe like an errno, and Start turns it into kChanged.
    if (!StillChecked(program, argv[0])) ReportAndExit(pipeFd, kStartFileChanged);
    // Neither way of starting leaves the descriptor open in the program.
    ::fcntl(program.fd, F_SETFD, FD_CLOEXEC);
    if (program.fromPath) {
      ::execve(argv[0], argv, environ);
    } else {
      ::fexecve(program.fd, argv, environ);
    }
  } else {
    ::execve(program.file, argv, environ);
  }
  // Reached only when exec failed; a successful exec closes the pipe's write end without writing.
  ReportAndExit(pipeFd, errno);
}

// Returns 0 once the program runs, else the error the grandchild reported (or errno).
int Spawn(const Program& program, const std::vector<std::string>& args,
          const std::string& workDir) {
  if (args.empty()) return EINVAL;
  // Everything the children need is built before fork: after it only async-signal-safe calls.
  std::vector<std::string> owned(args);
  std::vector<char*> argv;
  for (std::string& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const char* dir = workDir.empty() ? nullptr : workDir.c_str();

  int pipeFds[2];
  // The pipe is close-on-exec, so a successful exec closes its write end and the parent reads end
  // of file.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return errno;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    ::setsid();
    // The second fork leaves the program in the new session with the intermediate process as its
    // only parent, which exits right away.
    const pid_t grandchild = ::fork();
    if (grandchild < 0) ReportAndExit(pipeFds[1], errno);
    // The intermediate child exits at once, so the waitpid below returns quickly.
    if (grandchild > 0) _exit(0);
    RunGrandchild(pipeFds[1], program, argv.data(), dir);
  }
  // errno is saved before close can overwrite it, for the case where fork failed.
  const int forkError = errno;
  ::close(pipeFds[1]);
  if (child < 0) {
    ::close(pipeFds[0]);
    return forkError;
  }
  int status = 0;
  // Only the intermediate child is awaited; the grandchild keeps running.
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
  // Zero bytes means every write end closed without a report, so exec succeeded; a full int is the
  // reported error, and a partial read becomes EIO.
  if (n == 0) return 0;
  return n == static_cast<ssize_t>(sizeof error) ? error : EIO;
}

}  // namespace

// The file's device and inode, its size and its modification and change times together stand for
// the checked bytes.
FileIdentity FileIdentity::Of(const struct stat& info) {
  FileIdentity identity;
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.size = info.st_size;
  identity.modified = info.st_mtim;
  identity.changed = info.st_ctim;
  return identity;
}

// The change time is left out because it also moves on metadata changes such as chmod, which leave
// the bytes alone.
bool FileIdentity::SameContents(const FileIdentity& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

// Full equality adds the change time, so a change of metadata such as the mode also counts.
bool FileIdentity::operator==(const FileIdentity& other) const {
  return SameContents(other) && changed.tv_sec == other.changed.tv_sec &&
         changed.tv_nsec == other.changed.tv_nsec;
}

// argv[0] is resolved before forking because execve does no PATH search and the grandchild may
// make only async-signal-safe calls; a program not found returns false without forking.
bool StartDetached(const std::vector<std::string>& argv, const std::string& workDir) {
  if (argv.empty() || argv[0].empty()) return false;
  const std::string file = FindOnPath(argv[0]);
  if (file.empty()) return false;
  Program program;
  program.file = file.c_str();
  return Spawn(program, argv, workDir) == 0;
}

int StartVerified(int verifiedFd, const FileIdentity& checked, StartFrom from,
                  const std::vector<std::string>& argv, const std::string& workDir) {
  if (verifiedFd < 0 || argv.empty() || argv[0].empty()) return EINVAL;
  // The grandchild changes folder before exec, so a relative argv[0] would then name another file.
  if (from == StartFrom::kPath && argv[0][0] != '/') return EINVAL;
  Program program;
  program.fd = verifiedFd;
  program.fromPath = from == StartFrom::kPath;
  program.checked = &checked;
  return Spawn(program, argv, workDir);
}

// On a noexec mount the exec would fail; checking the descriptor's mount first lets Start report
// kNoExec on its own.
bool OnNoexecMount(int fd) {
  struct statvfs info {};
  return ::fstatvfs(fd, &info) == 0 && (info.f_flag & ST_NOEXEC) != 0;
}

struct CheckedTarget::State {
  VerifiedFile file;
};

CheckedTarget::CheckedTarget() = default;
CheckedTarget::~CheckedTarget() = default;
CheckedTarget::CheckedTarget(CheckedTarget&& other) noexcept = default;
CheckedTarget& CheckedTarget::operator=(CheckedTarget&& other) noexcept = default;

SignatureVerdict CheckedTarget::Check(const std::string& path, const std::string& publisherKeyPem) {
  // Any earlier hold is dropped first, so a check that does not hold leaves nothing held.
  held_.reset();
  auto held = std::make_unique<State>();
  const SignatureVerdict verdict = VerifyFile(path, publisherKeyPem, &held->file);
  reason_ = SignatureVerdictText(verdict);
  // Only a kValid verdict keeps the opened file; otherwise it is released when held goes out of
  // scope.
  if (verdict == SignatureVerdict::kValid) held_ = std::move(held);
  return verdict;
}

bool CheckedTarget::Held() const { return held_ != nullptr; }

StartReport CheckedTarget::Start(const DocumentOpener& openDocument) {
  if (!held_) return {StartOutcome::kNotVerified, reason_};
  // The hold moves into a local, so the target is let go when Start returns, whatever the outcome,
  // and a second Start gives kNotVerified.
  const std::unique_ptr<State> held = std::move(held_);
  VerifiedFile& file = held->file;
  if (!file.IsProgram()) {
    // The application opens the document by its path later; what can be checked is that the
    // path names the checked file now.
    if (!file.PathStillNamesIt()) return {StartOutcome::kChanged, {}};
    if (openDocument && openDocument(file.Path())) return {StartOutcome::kStarted, {}};
    return {StartOutcome::kNotOpened, {}};
  }
  if (OnNoexecMount(file.Fd())) return {StartOutcome::kNoExec, {}};
  int error = file.MakeExecutable();
  if (error == 0) {
    const std::string& path = file.Path();
    const size_t slash = path.find_last_of('/');
    // The folder is the path up to its last slash: "/opt/app/run" gives "/opt/app", "/run" gives
    // "/", and a name without a slash gives an empty string, which means no chdir.
    const std::string folder = slash == std::string::npos ? std::string()
                               : slash == 0               ? std::string("/")
                                                          : path.substr(0, slash);
    // ELF programs run from the descriptor; other executables, such as scripts whose interpreter
    // opens them by name, are started by path after the identity recheck.
    error = StartVerified(file.Fd(), file.Checked(),
                          file.IsElf() ? StartFrom::kDescriptor : StartFrom::kPath, {path}, folder);
  }
  if (error == kStartFileChanged) return {StartOutcome::kChanged, {}};
  if (error != 0) return {StartOutcome::kFailed, std::strerror(error)};
  return {StartOutcome::kStarted, {}};
}

bool OpenWithDefaultApp(const std::string& path) {
  if (path.empty()) return false;
  std::string absolute = path;
  // A relative path is joined to the current folder so that xdg-open never sees it begin with a
  // dash or a URL scheme.
  if (absolute[0] != '/') {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) return false;
    absolute = std::string(cwd) + "/" + path;
    std::free(cwd);
  }
  return StartDetached({"xdg-open", absolute});
}

}  // namespace lf
