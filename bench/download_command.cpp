// download --dir DIR [--probe URL] URL...: sizes every URL with one HEAD (GetContentLength),
// builds the items and runs the real DownloadThread, as the window would but without one.
// Prints bytes, seconds and MB/s; exits 0 only when every file is complete.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "command.h"
#include "measure.h"
#include "download/CURLer.h"
#include "download/DownloadItem.h"
#include "download/DownloadThread.h"
#include "download/Thread.h"
#include "download/UrlFileName.h"

namespace {

// The name the program would save the file under.
std::string NameOf(const std::string& url) {
  return std::string(UrlFileName(wxString::FromUTF8(url.c_str())).utf8_str().data());
}

}  // namespace

BENCH_COMMAND(download, "--dir DIR [--probe URL] URL...",
              "size every URL with HEAD, download them with the download thread, print the rate") {
  std::string dir, probe;
  std::vector<std::string> urls;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--dir" && i + 1 < args.size()) {
      dir = args[++i];
    } else if (args[i] == "--probe" && i + 1 < args.size()) {
      probe = args[++i];
    } else {
      urls.push_back(args[i]);
    }
  }
  if (dir.empty() || urls.empty()) {
    std::fprintf(stderr, "usage: lanternfly-bench download --dir DIR [--probe URL] URL...\n");
    return 2;
  }

  const auto start = std::chrono::steady_clock::now();
  DownloadItems items;
  {
    CURLer curler;
    for (const std::string& url : urls) {
      const wxString wideUrl = wxString::FromUTF8(url.c_str());
      const double length = curler.GetContentLength(wideUrl);
      const bool known = length > 0;
      const std::string name = NameOf(url);
      if (name.empty()) {
        std::fprintf(stderr, "no file name in %s\n", url.c_str());
        return 2;
      }
      items.push_back(std::make_unique<DownloadItem>(
          "bench", wxString::FromUTF8(name.c_str()), wxString::FromUTF8((dir + "/" + name).c_str()),
          wideUrl, known ? static_cast<uint64_t>(length) : 0, 0, known));
    }
  }
  const auto sized = std::chrono::steady_clock::now();

  EndWatcher watcher(ID_DOWNLOAD_COMPLETED, ID_DOWNLOAD_STOPPED);
  wxCriticalSection lock;
  Thread* slot = nullptr;
  {
    wxCriticalSectionLocker hold(lock);
    slot = probe.empty() ? new DownloadThread(&items, &watcher, &slot, &lock)
                         : new DownloadThread(&items, &watcher, &slot, &lock,
                                              wxString::FromUTF8(probe.c_str()));
  }
  if (!Threader(&slot, &lock).Start()) {
    std::fprintf(stderr, "cannot start the download thread\n");
    return 1;
  }
  const bool completed = watcher.WaitForEnd();
  for (;;) {  // the items must outlive the worker
    {
      wxCriticalSectionLocker hold(lock);
      if (!slot) break;
    }
    wxMilliSleep(1);
  }
  const auto done = std::chrono::steady_clock::now();

  uint64_t bytes = 0;
  size_t complete = 0;
  for (const auto& item : items) {
    bytes += item->GetDownloaded();
    complete += item->IsSizeKnown() && item->GetDownloaded() == item->GetSize();
  }
  const double total = Seconds(done - start);
  std::printf("files %zu complete %zu bytes %llu seconds %.3f MB/s %.1f\n", items.size(), complete,
              static_cast<unsigned long long>(bytes), total, total > 0 ? bytes / total / 1e6 : 0.0);
  std::printf("sizing %.3f s, download %.3f s, cpu %.3f s, max resident %ld KiB, events %ld\n",
              Seconds(sized - start), Seconds(done - sized), CpuSeconds(), MaxResidentKiB(),
              watcher.Events());
  return completed && complete == items.size() ? 0 : 1;
}
