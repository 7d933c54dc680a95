// extract [--keep] ARCHIVE...: runs the real UncompressThread over the archives, as the window
// would but without one. --keep leaves every archive and volume in place (nothing joined,
// nothing deleted; volumes are read where they are). Prints bytes, seconds and MB/s; exits 0
// only when extraction completed without a failed archive.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <wx/utils.h>

#include "command.h"
#include "measure.h"
#include "download/Thread.h"
#include "install/UncompressThread.h"
#include "install/VolumeJoin.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

BENCH_COMMAND(extract, "[--keep] ARCHIVE...",
              "join, size and extract the archives with the extraction thread, print the rate") {
  bool keep = false;
  std::vector<std::string> archives;
  for (const std::string& arg : args) {
    if (arg == "--keep")
      keep = true;
    else
      archives.push_back(arg);
  }
  if (archives.empty()) {
    std::fprintf(stderr, "usage: lanternfly-bench extract [--keep] ARCHIVE...\n");
    return 2;
  }

  // The join is over once the last later volume has been deleted; watched from outside, so
  // that the worker runs exactly as in the program.
  std::vector<std::string> lastVolumes;
  if (!keep) {
    for (const std::string& archive : archives) {
      const auto volumes = lf::volume_join::Collect(archive);
      if (volumes.size() > 1) lastVolumes.push_back(volumes.back());
    }
  }

  EndWatcher watcher(ID_UNCOMPRESS_COMPLETED, ID_UNCOMPRESS_STOPPED);
  wxCriticalSection lock;
  Thread* slot = nullptr;
  {
    std::vector<wxString> paths;
    for (const std::string& a : archives) paths.push_back(wxString::FromUTF8(a.c_str()));
    wxCriticalSectionLocker hold(lock);
    auto* thread = new UncompressThread(paths, &watcher, &slot, &lock, wxString("S_UNCOMPRESSING"));
    thread->SetKeepArchives(keep);
    slot = thread;
  }

  const auto start = std::chrono::steady_clock::now();
  if (!Threader(&slot, &lock).Start()) {
    std::fprintf(stderr, "cannot start the extraction thread\n");
    return 1;
  }
  std::atomic<bool> ended{false};
  std::chrono::steady_clock::time_point joined = start;
  std::thread joinWatch([&] {
    if (lastVolumes.empty()) return;
    while (!ended) {
      bool any = false;
      for (const std::string& v : lastVolumes) any = any || Exists(v);
      if (!any) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    joined = std::chrono::steady_clock::now();
  });
  const bool completed = watcher.WaitForEnd();
  const auto done = std::chrono::steady_clock::now();
  ended = true;
  joinWatch.join();
  for (;;) {  // the watcher must outlive the worker
    {
      wxCriticalSectionLocker hold(lock);
      if (!slot) break;
    }
    wxMilliSleep(1);
  }

  const Status last = watcher.Last();
  const bool failed = last.message == "E_UNEXPECTED";
  const double total = Seconds(done - start);
  std::printf("archives %zu bytes %llu of %llu seconds %.3f MB/s %.1f\n", archives.size(),
              static_cast<unsigned long long>(last.totalDownloaded),
              static_cast<unsigned long long>(last.totalSize), total,
              total > 0 ? last.totalDownloaded / total / 1e6 : 0.0);
  std::printf("join %.3f s, cpu %.3f s, max resident %ld KiB, events %ld, %s\n",
              lastVolumes.empty() ? 0.0 : Seconds(joined - start), CpuSeconds(), MaxResidentKiB(),
              watcher.Events(),
              !completed ? "stopped"
              : failed   ? "completed with a failed archive"
                         : "completed");
  return completed && !failed ? 0 : 1;
}
