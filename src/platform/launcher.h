// Starting a downloaded target once its signature held, and showing files and folders with the
// desktop's default application, without waiting for either.
//
// What is checked is what starts: a CheckedTarget holds the file from its check until it has
// been started. Linux keeps a descriptor of the checked bytes and starts from it, or from the
// path once that still names the checked, unchanged file (platform/launcher_posix.h). Windows
// holds the file open with read sharing only, so nobody can write, replace, rename or delete it
// in between, and hands its path to the shell.
//
// Threads: any thread. Windows initialises COM on the calling thread for a start when it is
// not yet.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/signature_check.h"

namespace lf {

enum class StartOutcome {
  kStarted,      // running (or, a document, taken by the document opener)
  kNotVerified,  // the check failed; the reason tells the verdict
  kChanged,      // the file changed after its check
  kNoExec,       // Linux: it lies on a file system mounted noexec
  kFailed,       // the system could not start it; the reason tells why
  kNotOpened,    // the document opener declined it
};

struct StartReport {
  StartOutcome outcome = StartOutcome::kStarted;
  std::string reason;  // the verdict's text, or the system's reason; may be empty
};

// Linux hands a checked file that is no program to this (by its path); Windows' shell opens
// documents itself.
using DocumentOpener = std::function<bool(const std::string& path)>;

class CheckedTarget {
 public:
  CheckedTarget();
  ~CheckedTarget();
  CheckedTarget(CheckedTarget&& other) noexcept;
  CheckedTarget& operator=(CheckedTarget&& other) noexcept;
  CheckedTarget(const CheckedTarget&) = delete;
  CheckedTarget& operator=(const CheckedTarget&) = delete;

  // Checks the file at `path` (UTF-8) and, when the check holds, keeps it held. Linux checks
  // "{path}.sig" with the PEM public key `publisherKeyPem`; Windows ignores the key and accepts
  // any signer that the system trusts (revocation checked along the chain, no user interface).
  SignatureVerdict Check(const std::string& path, const std::string& publisherKeyPem);
  // The verdict of the last Check as a log text: its SignatureVerdictText, on Windows followed
  // by the system's code.
  const std::string& CheckReason() const { return reason_; }
  bool Held() const;

  // Starts the held target where it lies, in its own folder, with no arguments, as a person
  // double-clicking it would, then lets it go. Without a held target: kNotVerified.
  StartReport Start(const DocumentOpener& openDocument);

 private:
  struct State;
  std::unique_ptr<State> held_;
  std::string reason_;
};

// Check, then Start.
StartReport CheckAndStart(const std::string& path, const std::string& publisherKeyPem,
                          const DocumentOpener& openDocument);

// Opens `path` (a file or a folder) with the desktop's default application: Linux runs
// `xdg-open` with the absolute path (so it can never be read as an option or a URL), Windows
// asks the shell (ShellExecuteExW, the default verb).
bool OpenWithDefaultApp(const std::string& path);

}  // namespace lf
