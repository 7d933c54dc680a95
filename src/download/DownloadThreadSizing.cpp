// The download worker's first step when the window hands it an unsized list.
#include <mutex>

#include "download/DownloadThread.h"
#include "download/ListSizing.h"

using lf::RequestControl;
using lf::SizeDownloadList;

void DownloadThread::SizeListFirst() {
  sizeFirst_ = true;
  SetCurrent(nullptr);
}

void DownloadThread::GoOn() { SetFlag(goOn_); }

bool DownloadThread::StopRequested() {
  std::lock_guard<std::mutex> guard(probeMutex_);
  return stopping_;
}

void DownloadThread::SizeList() {
  RequestControl control;
  {
    std::lock_guard<std::mutex> guard(probeMutex_);
    if (stopping_) control.Cancel();
    sizingControl_ = &control;
  }
  struct Forget {
    DownloadThread& self;
    ~Forget() {
      std::lock_guard<std::mutex> guard(self.probeMutex_);
      self.sizingControl_ = nullptr;
    }
  } forget{*this};
  SizeDownloadList(*items_, &control);
  if (StopRequested()) throw stop_error();
  // The sums over the items change with their sizes.
  sumsMade_ = false;
  SetCurrent(nullptr);
  PostStatus(window_, ID_DOWNLOAD_SIZED, MakeStatus());
  if (WaitUntilSetOrStopped(goOn_)) throw stop_error();
  if (!items_->empty()) SetCurrent(items_->front().get());
}
