// A private D-Bus session bus for tests and a watcher of the launcher entry signals on it.
// The bus is a real dbus-daemon started with a configuration of its own in a temp folder;
// nothing reaches the user's session bus. Header-only: only test binaries that link GIO
// (through lf_platform) include it.
#pragma once

#include <gio/gio.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"
#include "WaitFor.h"

namespace test_support {

// Sets an environment variable (or removes it, for nullopt) until the object dies.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ~ScopedEnv() {
    if (saved_) {
      setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// dbus-daemon --session-like bus listening on <temp>/bus. Address() is empty when it did not
// start. The daemon lives at most as long as the object (and is killed by ChildProcess's bound).
class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    const std::string config = dir_.Write(
        "bus.conf",
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:path=" +
            SocketPath() +
            "</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            "  <policy context=\"default\">\n"
            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
            "    <allow eavesdrop=\"true\"/>\n"
            "    <allow own=\"*\"/>\n"
            "  </policy>\n"
            "</busconfig>\n");
    const std::string addressFile = dir_.File("address");
    daemon_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c",
                                 "exec dbus-daemon --nofork --config-file='" + config +
                                     "' --print-address > '" + addressFile + "'"},
        std::map<std::string, std::string>{});
    if (!daemon_->Started()) return;
    // The address is printed once the daemon listens.
    WaitFor([&] {
      const std::string text = ReadFileText(addressFile);
      if (text.empty() || text.back() != '\n') return !daemon_->Running();
      address_ = text.substr(0, text.size() - 1);
      return true;
    });
  }
  ~PrivateSessionBus() { Stop(); }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& Address() const { return address_; }
  // The folder holding the socket "bus", usable as XDG_RUNTIME_DIR.
  std::string Folder() const { return dir_.Path().string(); }
  std::string SocketPath() const { return dir_.File("bus"); }

  void Stop() {
    if (daemon_) {
      daemon_->Kill();
      daemon_->Wait(std::chrono::seconds(5));
      daemon_.reset();
    }
  }

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> daemon_;
  std::string address_;
};

// One launcher entry "Update" signal as received.
struct LauncherEntryUpdate {
  std::string objectPath;
  std::string appUri;
  std::optional<double> progress;
  std::optional<bool> visible;
};

// Subscribes to every com.canonical.Unity.LauncherEntry "Update" signal on a bus through a
// connection of its own. Signals are delivered while the test waits (WaitForCount).
class LauncherEntryWatcher {
 public:
  explicit LauncherEntryWatcher(const std::string& address) : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (connection_ != nullptr) {
      g_dbus_connection_set_exit_on_close(connection_, FALSE);
      subscription_ = g_dbus_connection_signal_subscribe(
          connection_, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, &LauncherEntryWatcher::OnSignal, this, nullptr);
      // The bus handles one connection's messages in order: once this answer is back, the
      // match rule of the subscription is in place.
      GVariant* reply = g_dbus_connection_call_sync(
          connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "GetId", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      ready_ = reply != nullptr;
      if (reply != nullptr) g_variant_unref(reply);
    }
    g_main_context_pop_thread_default(context_);
  }
  ~LauncherEntryWatcher() {
    if (connection_ != nullptr) {
      g_dbus_connection_signal_unsubscribe(connection_, subscription_);
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    Dispatch();
    g_main_context_unref(context_);
  }
  LauncherEntryWatcher(const LauncherEntryWatcher&) = delete;
  LauncherEntryWatcher& operator=(const LauncherEntryWatcher&) = delete;

  bool Ready() const { return ready_; }

  // Waits until at least `count` signals have arrived in all.
  bool WaitForCount(size_t count) {
    return WaitFor([&] {
      Dispatch();
      return updates_.size() >= count;
    });
  }
  const std::vector<LauncherEntryUpdate>& Updates() {
    Dispatch();
    return updates_;
  }

 private:
  void Dispatch() {
    while (g_main_context_iteration(context_, FALSE)) {
    }
  }

  static void OnSignal(GDBusConnection*, const gchar*, const gchar* objectPath, const gchar*,
                       const gchar*, GVariant* parameters, gpointer self) {
    LauncherEntryUpdate update;
    update.objectPath = objectPath;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})"))) {
      const gchar* uri = nullptr;
      GVariant* properties = nullptr;
      g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
      update.appUri = uri;
      gdouble progress = 0;
      if (g_variant_lookup(properties, "progress", "d", &progress)) update.progress = progress;
      gboolean visible = FALSE;
      if (g_variant_lookup(properties, "progress-visible", "b", &visible)) {
        update.visible = visible != FALSE;
      }
      g_variant_unref(properties);
    }
    static_cast<LauncherEntryWatcher*>(self)->updates_.push_back(update);
  }

  GMainContext* context_;
  GDBusConnection* connection_ = nullptr;
  guint subscription_ = 0;
  bool ready_ = false;
  std::vector<LauncherEntryUpdate> updates_;
};

}  // namespace test_support
