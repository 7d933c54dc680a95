// download --dir DIR [--probe URL] [--record PATH] [--sha256 HEX]... URL...: builds the unsized
// items and runs the real DownloadThread, which sizes them side by side first, as the window
// would but without one. --record keeps a resume record at PATH while it runs (synced as the
// program does); the k-th --sha256 is the digest the k-th URL's file must have.
// Prints bytes, seconds and MB/s; exits 0 only when every file is complete.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "measure.h"
#include "download/DownloadItem.h"
#include "download/DownloadKeeper.h"
#include "download/RecordKeeper.h"
#include "download/DownloadThread.h"
#include "download/Thread.h"
#include "download/UrlFileName.h"
#include "platform/stable_storage.h"

using lf::DownloadKeeper;
using lf::FileCount;
using lf::RecordKeeper;
using lf::UrlFileName;
using lf::SystemStableStorage;

namespace {

// The name the program would save the file under.
std::string NameOf(const std::string& url) {
  return std::string(UrlFileName(wxString::FromUTF8(url.c_str())).utf8_str().data());
}

// A record of the same size as the program's: one line per file.
std::string CountLines(const std::vector<FileCount>& counts) {
  std::string text;
  for (const FileCount& count : counts) {
    text += "<resume_file url=\"" + std::string(count.url.utf8_str().data()) + "\" file_size=\"" +
            std::to_string(count.size) + "\" downloaded_size=\"" +
            std::to_string(count.downloaded) + "\"/>\n";
  }
  return text;
}

}  // namespace

BENCH_COMMAND(
    download, "--dir DIR [--probe URL] [--record PATH] [--sha256 HEX]... URL...",
    "size the URLs side by side, download them with the download thread, print the rate") {
  std::string dir, probe, record;
  std::vector<std::string> urls, digests;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--dir" && i + 1 < args.size()) {
      dir = args[++i];
    } else if (args[i] == "--probe" && i + 1 < args.size()) {
      probe = args[++i];
    } else if (args[i] == "--record" && i + 1 < args.size()) {
      record = args[++i];
    } else if (args[i] == "--sha256" && i + 1 < args.size()) {
      digests.push_back(args[++i]);
    } else {
      urls.push_back(args[i]);
    }
  }
  if (dir.empty() || urls.empty()) {
    std::fprintf(stderr,
                 "usage: lanternfly-bench download --dir DIR [--probe URL] [--record PATH] "
                 "[--sha256 HEX]... URL...\n");
    return 2;
  }

  const auto start = std::chrono::steady_clock::now();
  DownloadItems items;
  for (const std::string& url : urls) {
    const std::string name = NameOf(url);
    if (name.empty()) {
      std::fprintf(stderr, "no file name in %s\n", url.c_str());
      return 2;
    }
    items.push_back(std::make_unique<DownloadItem>("bench", wxString::FromUTF8(name.c_str()),
                                                   wxString::FromUTF8((dir + "/" + name).c_str()),
                                                   wxString::FromUTF8(url.c_str()), 0, 0, false));
  }

  EndWatcher watcher(ID_DOWNLOAD_COMPLETED, ID_DOWNLOAD_STOPPED);
  wxCriticalSection lock;
  Thread* slot = nullptr;
  DownloadThread* worker = nullptr;
  {
    wxCriticalSectionLocker hold(lock);
    worker = probe.empty() ? new DownloadThread(&items, &watcher, &slot, &lock)
                           : new DownloadThread(&items, &watcher, &slot, &lock,
                                                wxString::FromUTF8(probe.c_str()));
    worker->SizeListFirst();
    if (!record.empty() || !digests.empty()) {
      DownloadKeeper::Digests byUrl;
      for (size_t i = 0; i < digests.size() && i < urls.size(); ++i)
        byUrl[wxString::FromUTF8(urls[i].c_str())] = digests[i];
      std::unique_ptr<RecordKeeper> keeper;
      if (!record.empty())
        keeper = std::make_unique<RecordKeeper>(record, CountLines, SystemStableStorage());
      worker->SetKeeper(std::make_unique<DownloadKeeper>(std::move(keeper), byUrl));
    }
    slot = worker;
  }
  if (!Threader(&slot, &lock).Start()) {
    std::fprintf(stderr, "cannot start the download thread\n");
    return 1;
  }
  // The window's free-space check would come here.
  const bool sizedOk = watcher.WaitForNotice(ID_DOWNLOAD_SIZED);
  const auto sized = std::chrono::steady_clock::now();
  if (sizedOk) {
    wxCriticalSectionLocker hold(lock);
    if (slot) worker->GoOn();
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
