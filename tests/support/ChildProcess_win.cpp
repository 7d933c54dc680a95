#include "ChildProcess.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>

#include "WideText.h"

namespace test_support {

namespace {

constexpr DWORD kKilled = 128 + 9;  // what Linux reports for SIGKILL

// The C runtime's rule: backslashes are literal unless a quote follows them; then each pair
// stands for one backslash and an odd one makes the quote part of the argument.
std::wstring QuoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L'"';
}

// The program's name is read up to the next quote, with no escapes.
std::wstring CommandLine(const std::vector<std::string>& argv) {
  const std::wstring program = WideFromUtf8(argv[0]);
  std::wstring line = program.empty() || program.find_first_of(L" \t") != std::wstring::npos
                          ? L"\"" + program + L"\""
                          : program;
  for (size_t i = 1; i < argv.size(); ++i) line += L" " + QuoteArgument(WideFromUtf8(argv[i]));
  return line;
}

std::wstring WindowsPath(const std::string& path) {
  std::wstring wide = WideFromUtf8(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return wide;
}

bool IsRelative(const std::wstring& path) {
  const bool rooted = !path.empty() && path[0] == L'\\';
  const bool drive = path.size() >= 2 && path[1] == L':';
  return !rooted && !drive;
}

// "NAME=value" gives "NAME"; a leading "=" is part of the name (the per-drive "=C:" entries).
std::wstring NameOf(const std::wstring& entry) { return entry.substr(0, entry.find(L'=', 1)); }

int CompareNames(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE);
}

// The current environment with `env` applied, in the form CreateProcessW takes: sorted by name
// in any case, every entry ended by a NUL and the block by one more.
std::wstring EnvironmentBlock(const std::map<std::string, std::string>& env) {
  std::vector<std::wstring> entries;
  if (wchar_t* current = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = current; *entry; entry += std::wcslen(entry) + 1)
      entries.emplace_back(entry);
    FreeEnvironmentStringsW(current);
  }
  for (const auto& [name, value] : env) {
    const std::wstring wideName = WideFromUtf8(name);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const std::wstring& entry) {
                                   return CompareNames(NameOf(entry), wideName) == CSTR_EQUAL;
                                 }),
                  entries.end());
    if (!value.empty()) entries.push_back(wideName + L"=" + WideFromUtf8(value));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::wstring& a, const std::wstring& b) {
                     return CompareNames(NameOf(a), NameOf(b)) == CSTR_LESS_THAN;
                   });
  std::wstring block;
  for (const auto& entry : entries) block.append(entry).push_back(L'\0');
  if (entries.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// The child gets inheritable copies of the standard handles, as a forked child keeps them, and
// nothing else: a socket of the test process left open in a child would keep its connection up.
class StandardHandles {
 public:
  StandardHandles() {
    const HANDLE self = GetCurrentProcess();
    const DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (size_t i = 0; i < 3; ++i) {
      const HANDLE handle = GetStdHandle(ids[i]);
      if (handle && handle != INVALID_HANDLE_VALUE &&
          DuplicateHandle(self, handle, self, &copies_[i], 0, TRUE, DUPLICATE_SAME_ACCESS))
        list_.push_back(copies_[i]);
    }
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributes_.resize(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_.data());
    ready_ = !list_.empty() && InitializeProcThreadAttributeList(attributes, 1, 0, &size);
    initialized_ = ready_;
    ready_ = ready_ && UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                 list_.data(), list_.size() * sizeof(HANDLE),
                                                 nullptr, nullptr);
  }
  ~StandardHandles() {
    if (initialized_)
      DeleteProcThreadAttributeList(
          reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_.data()));
    for (HANDLE copy : copies_)
      if (copy) CloseHandle(copy);
  }
  StandardHandles(const StandardHandles&) = delete;
  StandardHandles& operator=(const StandardHandles&) = delete;

  // Fills in the handles; false when none can be passed, and then nothing is inherited.
  bool Apply(STARTUPINFOEXW& startup) {
    if (!ready_) return false;
    startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = copies_[0];
    startup.StartupInfo.hStdOutput = copies_[1];
    startup.StartupInfo.hStdError = copies_[2];
    startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_.data());
    return true;
  }

 private:
  HANDLE copies_[3] = {nullptr, nullptr, nullptr};
  std::vector<HANDLE> list_;
  std::vector<char> attributes_;
  bool initialized_ = false;
  bool ready_ = false;
};

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env,
                           const std::string& workDir) {
  if (argv.empty()) {
    status_ = 127;
    return;
  }
  // As on Linux, where the child changes folder before it runs the program.
  std::wstring program = WindowsPath(argv[0]);
  const std::wstring folder = WindowsPath(workDir);
  if (!folder.empty() && IsRelative(program)) program = folder + L"\\" + program;
  std::wstring commandLine = CommandLine(argv);
  std::wstring environment = EnvironmentBlock(env);

  STARTUPINFOEXW startup{};
  StandardHandles handles;
  const bool inherit = handles.Apply(startup);
  startup.StartupInfo.cb = inherit ? sizeof(STARTUPINFOEXW) : sizeof(STARTUPINFOW);
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (inherit) flags |= EXTENDED_STARTUPINFO_PRESENT;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, inherit, flags,
                      environment.data(), folder.empty() ? nullptr : folder.c_str(),
                      &startup.StartupInfo, &info)) {
    status_ = GetLastError() == ERROR_DIRECTORY ? 126 : 127;
    return;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  pid_ = GetProcessId(info.hProcess);
}

ChildProcess::~ChildProcess() {
  if (Running()) Kill();
  if (process_) CloseHandle(process_);
}

bool ChildProcess::Running() {
  if (pid_ <= 0 || status_) return false;
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) return true;
  DWORD code = 0;
  status_ = GetExitCodeProcess(process_, &code) ? static_cast<int>(code) : -1;
  return false;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (!Running()) return status_;
  const DWORD limit = static_cast<DWORD>(std::clamp<long long>(timeout.count(), 0, INFINITE - 1));
  if (WaitForSingleObject(process_, limit) != WAIT_OBJECT_0 || Running()) {
    Kill();
    return std::nullopt;
  }
  return status_;
}

void ChildProcess::Kill() {
  if (!Running()) return;
  TerminateProcess(process_, kKilled);
  WaitForSingleObject(process_, INFINITE);
  status_ = kKilled;
}

}  // namespace test_support
