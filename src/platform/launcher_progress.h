// Progress on the program's entry in the desktop's task bar or dock: the launcher entry
// "Update" signal on the session bus (interface com.canonical.Unity.LauncherEntry), which
// KDE Plasma's task manager and the GNOME docks show as a bar on the program's button.
//
// The entry is the application's, named by its desktop file id, not one window's. Without a
// session bus (or when it cannot be reached) every call does nothing: no error, no output.
// Calls never wait for the bus: the connection is made on a thread of its own, and updates
// asked for meanwhile are sent, in order, once it stands.
//
// One thread at a time may call Update (the user-interface thread in the program).
#pragma once

#include <memory>
#include <string>

namespace lf {

// The desktop file that installs the program; the entry's application URI is built from it.
inline constexpr const char* kDesktopFileId = "lanternfly.desktop";

inline constexpr const char* kLauncherEntryInterface = "com.canonical.Unity.LauncherEntry";
inline constexpr const char* kLauncherEntrySignal = "Update";

class LauncherProgress {
 public:
  explicit LauncherProgress(const std::string& desktopFileId = kDesktopFileId);
  // Cancels a connection still being made and waits for that cancellation only. The entry
  // keeps what it shows: the desktop clears it when the program leaves the bus.
  ~LauncherProgress();
  LauncherProgress(const LauncherProgress&) = delete;
  LauncherProgress& operator=(const LauncherProgress&) = delete;

  // False when no session bus address is known, so that nothing can ever be shown. True
  // does not promise the bus answers: a failed connection drops the updates silently.
  bool Available() const { return shared_ != nullptr; }
  // Whether a connection to the bus stands now (false while it is being made, after it
  // failed and once the bus has gone away).
  bool Connected() const;

  // Sends "progress" (clamped to 0..1) and "progress-visible".
  void Update(double progress, bool visible);

  // "application://" + the desktop file id: the signal's first argument.
  const std::string& ApplicationUri() const { return appUri_; }
  // Where the signal comes from: under /com/canonical/unity/launcherentry/.
  const std::string& ObjectPath() const { return objectPath_; }

  // The session bus address the process would use: DBUS_SESSION_BUS_ADDRESS, else the
  // per-user bus socket in XDG_RUNTIME_DIR when it exists; empty when neither. The bus is
  // never started on demand.
  static std::string SessionBusAddress();

 private:
  struct Shared;

  std::string appUri_;
  std::string objectPath_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace lf
