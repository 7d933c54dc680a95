#include "platform/launcher_progress.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace lf {

namespace {

// Updates asked for before the connection stands; beyond this the oldest are dropped, as
// only the latest state matters to the desktop.
constexpr size_t kMaxPending = 64;

std::string EntryObjectPath(const std::string& appUri) {
  // A path element allows only [A-Za-z0-9_], so the URI is reduced to a hash (FNV-1a).
  uint32_t hash = 2166136261u;
  for (unsigned char c : appUri) {
    hash = (hash ^ c) * 16777619u;
  }
  return "/com/canonical/unity/launcherentry/" + std::to_string(hash);
}

void EmitUpdate(GDBusConnection* connection, const std::string& objectPath,
                const std::string& appUri, double progress, bool visible) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(progress));
  g_variant_builder_add(&properties, "{sv}", "progress-visible", g_variant_new_boolean(visible));
  // Broadcast (no destination); the call only queues the message, and a bus that has gone
  // away makes it fail, which changes nothing for the program.
  g_dbus_connection_emit_signal(connection, nullptr, objectPath.c_str(), kLauncherEntryInterface,
                                kLauncherEntrySignal,
                                g_variant_new("(sa{sv})", appUri.c_str(), &properties), nullptr);
}

}  // namespace

struct LauncherProgress::Shared {
  std::mutex mutex;
  GDBusConnection* connection = nullptr;
  bool connecting = true;
  std::deque<std::pair<double, bool>> pending;
  GCancellable* cancellable = g_cancellable_new();
  std::thread connector;

  ~Shared() {
    g_cancellable_cancel(cancellable);
    if (connector.joinable()) {
      connector.join();
    }
    if (connection != nullptr) {
      g_object_unref(connection);
    }
    g_object_unref(cancellable);
  }
};

LauncherProgress::LauncherProgress(const std::string& desktopFileId)
    : appUri_("application://" + desktopFileId), objectPath_(EntryObjectPath(appUri_)) {
  const std::string address = SessionBusAddress();
  if (address.empty()) {
    return;
  }
  shared_ = std::make_unique<Shared>();
  Shared* shared = shared_.get();
  shared->connector = std::thread([shared, address, uri = appUri_, path = objectPath_] {
    // A connection of our own rather than the process's shared bus object: that one ends
    // the whole process when the bus goes away.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, shared->cancellable, nullptr);
    if (connection != nullptr) {
      g_dbus_connection_set_exit_on_close(connection, FALSE);
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->connection = connection;
    shared->connecting = false;
    if (connection != nullptr) {
      for (const auto& [progress, visible] : shared->pending) {
        EmitUpdate(connection, path, uri, progress, visible);
      }
    }
    shared->pending.clear();
  });
}

LauncherProgress::~LauncherProgress() = default;

bool LauncherProgress::Connected() const {
  if (!shared_) {
    return false;
  }
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->connection != nullptr && !g_dbus_connection_is_closed(shared_->connection);
}

void LauncherProgress::Update(double progress, bool visible) {
  if (!shared_) {
    return;
  }
  if (!(progress >= 0.0)) {  // also NaN
    progress = 0.0;
  } else if (progress > 1.0) {
    progress = 1.0;
  }
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (shared_->connection != nullptr) {
    EmitUpdate(shared_->connection, objectPath_, appUri_, progress, visible);
  } else if (shared_->connecting) {
    if (shared_->pending.size() == kMaxPending) {
      shared_->pending.pop_front();
    }
    shared_->pending.emplace_back(progress, visible);
  }
}

std::string LauncherProgress::SessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != '\0') {
    return address;
  }
  // Where systemd and dbus-broker put the per-user bus. The X11 autolaunch fallback of
  // libdbus is left out on purpose: it would start a bus process from a progress update.
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeDir != nullptr && runtimeDir[0] == '/') {
    const std::string socketPath = std::string(runtimeDir) + "/bus";
    struct stat info {};
    if (stat(socketPath.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
      // The address syntax escapes bytes outside a small safe set as %XX.
      gchar* escaped = g_dbus_address_escape_value(socketPath.c_str());
      std::string result = std::string("unix:path=") + escaped;
      g_free(escaped);
      return result;
    }
  }
  return {};
}

}  // namespace lf
