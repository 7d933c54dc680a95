#include "download/DownloadThread.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include <wx/event.h>
#include <wx/filename.h>
#include <wx/thread.h>

#include "build_settings.h"
#include "download/DocumentFetch.h"
#include "download/DownloadMessages.h"
#include "download/UrlFileName.h"
#include "gear/log/Logger.h"
#include "gear/text/NarrowText.h"
#include "platform/file_access.h"

using lf::FetchDocument;
using lf::IsHtmlContentType;
using lf::IsWebPageName;
using lf::OpenForAppending;
using lf::PathOf;
using lf::RequestControl;
using lf::ThirdFailure;

const int ID_DOWNLOAD_STATUS = wxNewEventType();
const int ID_DOWNLOAD_STOPPED = wxNewEventType();
const int ID_DOWNLOAD_COMPLETED = wxNewEventType();
const int ID_DOWNLOAD_SIZED = wxNewEventType();

namespace {

// "bytes first-last/total" of a 206 reply. `total` stays -1 when the server writes "*".
bool ParseContentRange(const char* text, uint64_t& first, int64_t& total) {
  uintmax_t a = 0, b = 0;
  int consumed = 0;
  if (std::sscanf(text, " bytes %ju-%ju/%n", &a, &b, &consumed) < 2 || consumed == 0) return false;
  first = a;
  uintmax_t t = 0;
  total = std::sscanf(text + consumed, "%ju", &t) == 1 ? static_cast<int64_t>(t) : -1;
  return true;
}

// The total of a 416 reply's "bytes */total"; -1 when absent.
int64_t UnsatisfiedTotal(const char* text) {
  uintmax_t total = 0;
  if (std::sscanf(text, " bytes */%ju", &total) != 1) return -1;
  return static_cast<int64_t>(total);
}

void LogRefusal(const DownloadItem& item, long status, const char* reason) {
  Logger::ErrorLog(wxString::FromUTF8(
      download_messages::Refused(lf::narrow_text::Utf8(item.GetUrl()), status, reason)));
}

const char* HeaderOf(CURL* accessor, const char* name) {
  curl_header* header = nullptr;
  if (curl_easy_header(accessor, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return nullptr;
  return header->value;
}

}  // namespace

DownloadThread::DownloadThread(DownloadItems* items, wxEvtHandler* window, Thread** slot,
                               wxCriticalSection* lock)
    : DownloadThread(items, window, slot, lock, wxString::FromUTF8(GetBuildSettings().configUrl)) {}

DownloadThread::DownloadThread(DownloadItems* items, wxEvtHandler* window, Thread** slot,
                               wxCriticalSection* lock, const wxString& probeUrl)
    : Thread(slot, lock),
      curler_(std::make_shared<CURLer>()),
      gate_(std::make_shared<TimeChecker>(kProgressIntervalMs)),
      window_(window),
      items_(items),
      probeUrl_(probeUrl) {
  manager_ = curler_->CreateManager();
  if (items_ && !items_->empty()) SetCurrent(items_->front().get());
}

DownloadThread::~DownloadThread() { curler_->ReleaseManager(manager_); }

bool DownloadThread::OnPaused() {
  CutProbe();
  if (!current_) return true;
  request_ = Request::Pause;
  {
    std::lock_guard<std::mutex> guard(postMutex_);
    paused_ = true;
    Post(ID_DOWNLOAD_STATUS, STATUS_PAUSED);
  }
  // A silent transfer's wait would otherwise last until its own time-out.
  curl_multi_wakeup(manager_);
  return true;
}

bool DownloadThread::OnResumed() {
  if (!current_) return true;
  {
    std::lock_guard<std::mutex> guard(postMutex_);
    paused_ = false;
    Post(ID_DOWNLOAD_STATUS, STATUS_CONTINUE);
  }
  request_ = Request::Continue;
  // The worker may sit in a paused accessor's wait: it applies the request at once.
  curl_multi_wakeup(manager_);
  return true;
}

bool DownloadThread::OnStopping() {
  {
    std::lock_guard<std::mutex> guard(probeMutex_);
    stopping_ = true;
    if (sizingControl_) sizingControl_->Cancel();
  }
  CutProbe();
  if (current_) request_ = Request::Pause;
  curl_multi_wakeup(manager_);
  return true;
}

void DownloadThread::CutProbe() {
  std::lock_guard<std::mutex> guard(probeMutex_);
  if (probeControl_) probeControl_->Cancel();
}

wxThread::ExitCode DownloadThread::Entry() {
  try {
    FetchList();
    EndCompleted();
  } catch (const stop_error&) {
    EndStopped();
  } catch (const unexpected_error&) {
    EndFailed();
  }
  return nullptr;
}

void DownloadThread::FetchList() {
  try {
    if (sizeFirst_) SizeList();
    if (keeper_) keeper_->Start(*items_);
    for (auto& entry : *items_) FetchItem(*entry);
  } catch (const std::exception& e) {
    Logger::ErrorLog(wxString::FromUTF8(e.what()));
    throw unexpected_error();
  }
}

void DownloadThread::FetchItem(DownloadItem& item) {
  if (TestDestroy()) throw stop_error();
  SetCurrent(&item);
  // A file that cannot be opened is fetched all the same: the attempts fail on writing and
  // end in the error path.
  const bool missing = !OpenFile(item) || StillMissing(item);
  speed_ = 0;
  if (FetchVerified(item, missing)) Post(ID_DOWNLOAD_STATUS, STATUS_FILE_DONE, item.GetUrl());
  // Closed at once, so that a list longer than the open-file limit still works.
  ReleaseItemAccessor(item);
  item.CloseFile();
}

void DownloadThread::EndCompleted() {
  if (keeper_) keeper_->End(false);  // each file was kept at its end
  CloseAll();
  SetCurrent(nullptr);
  PostStatus(window_, ID_DOWNLOAD_COMPLETED, Status());
}

void DownloadThread::EndStopped() {
  if (keeper_) keeper_->End(true);
  CloseAll();
  if (current_) Post(ID_DOWNLOAD_STOPPED, STATUS_STOPPED);
}

void DownloadThread::EndFailed() {
  // Kept before the notice: the window's answer to it (a pause, then the stop) then finds a
  // worker that is about to end.
  if (keeper_) keeper_->End(true);
  // Never dropped by the progress gate: the window ends the download only on this notice.
  Post(ID_DOWNLOAD_STATUS, STATUS_ERROR, "E_UNEXPECTED");
  CloseAll();
  if (current_) Post(ID_DOWNLOAD_STOPPED, STATUS_STOPPED);
}

std::string DownloadThread::LocalPath(const DownloadItem& item) {
  return lf::narrow_text::ForPath(item.GetLocalPath());
}

bool DownloadThread::OpenFile(DownloadItem& item) {
  item.CloseFile();
  const std::string local = LocalPath(item);
  const std::filesystem::path path = PathOf(local);
  std::FILE* file = OpenForAppending(local);  // not inherited by started programs
  if (!file) {
    const int error = errno;
    Logger::ErrorLog(
        wxString::Format(download_messages::kOpenFailed, item.GetLocalPath(), error, error));
    return false;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);  // libcurl's blocks are written as they come
  item.File() = file;

  // Appending is right only while the file's length equals the count.
  std::error_code error;
  const uintmax_t length = std::filesystem::file_size(path, error);
  if (!error && length > item.GetDownloaded()) {
    std::filesystem::resize_file(path, item.GetDownloaded(), error);
  } else if (!error && length < item.GetDownloaded()) {
    item.SetDownloaded(length);
  }
  // Longer than the remote file: not complete, fetched again from the start.
  if (item.IsSizeKnown() && item.GetDownloaded() > item.GetSize()) {
    std::filesystem::resize_file(path, 0, error);
    item.SetDownloaded(0);
  }
  return true;
}

bool DownloadThread::StillMissing(const DownloadItem& item) {
  return !item.IsSizeKnown() || item.GetDownloaded() < item.GetSize();
}

bool DownloadThread::DownloadFile(DownloadItem& item) {
  try {
    BeginAttempt(item);
    // Stalled: the caller's next attempt releases this connection and makes a new one.
    if (!RunTransfer(item)) return false;
    if (stopSeen_ || TestDestroy()) throw stop_error();
    speed_ = curler_->GetDownloadSpeed(item.Accessor());
    const bool ok = CheckResult(item);
    if (!ok && !CheckConnection()) throw unexpected_error();
    return ok;
  } catch (const std::runtime_error& e) {
    Logger::ErrorLog(wxString::FromUTF8(e.what()));
    return false;
  }
}

void DownloadThread::BeginAttempt(DownloadItem& item) {
  ReleaseItemAccessor(item);
  firstAsked_ = item.GetDownloaded();
  skip_ = 0;
  bodySeen_ = 0;
  lastByte_ = std::chrono::steady_clock::now();
  response_ = Response::Unchecked;
  stopSeen_ = false;
  accessorPaused_ = false;
  CURL*& accessor = item.Accessor();
  accessor = curler_->CreateRangeAccessor(item.GetUrl(), this, &DownloadThread::WriteCallback,
                                          firstAsked_, item.GetSize());
  if (!item.IsSizeKnown()) {
    // Open-ended: the size comes from the reply.
    const std::string range = std::to_string(firstAsked_) + "-";
    curl_easy_setopt(accessor, CURLOPT_RANGE, range.c_str());
  }
  curler_->AddAccessor(manager_, accessor);
}

bool DownloadThread::RunTransfer(DownloadItem& item) {
  int running = 0;
  curler_->Perform(manager_, running);
  while (running != 0) {
    if (CheckPoint()) throw stop_error();
    const int result = WaitForActivity();
    // A paused accessor is quiet on purpose.
    const bool paused = accessorPaused_ || request_ == Request::Pause;
    if (result == 0 && !paused && !CheckConnection()) throw unexpected_error();
    if (Stalled(item, paused)) return false;
    ApplyRequest();
    speed_ = curler_->GetDownloadSpeed(item.Accessor());
    curler_->Perform(manager_, running);
  }
  return true;
}

int DownloadThread::WaitForActivity() {
  const int result = curler_->Wait(manager_);
  if (result == -1) {
    const int error = errno;
    throw std::runtime_error(download_messages::WaitFailed(result, error));
  }
  return result;
}

bool DownloadThread::Stalled(const DownloadItem& item, bool paused) {
  const auto now = std::chrono::steady_clock::now();
  if (paused) {
    lastByte_ = now;
    return false;
  }
  if (now - lastByte_ < stallLimit_) return false;
  Logger::ErrorLog(wxString::FromUTF8(
      download_messages::Stalled(lf::narrow_text::Utf8(item.GetUrl()), stallLimit_.count())));
  return true;
}

bool DownloadThread::CheckResult(DownloadItem& item) {
  CURL* accessor = item.Accessor();
  CURLcode transfer = CURLE_OK;
  bool finished = false;
  int left = 0;
  while (CURLMsg* message = curler_->ReadInfo(manager_, left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == accessor) {
      transfer = message->data.result;
      finished = true;
    }
  }
  if (!finished || transfer != CURLE_OK) return false;
  // A reply without a body is judged now, on its headers.
  if (response_ == Response::Unchecked) response_ = CheckResponse(item);
  if (response_ == Response::Complete) return true;
  if (response_ != Response::Accepted) return false;
  if (bodySeen_ < skip_) return false;  // the whole file was shorter than the bytes on disk
  if (!item.IsSizeKnown()) item.SetSize(item.GetDownloaded());
  // A reply that ended early without saying so leaves the rest to the next attempt.
  return item.GetDownloaded() == item.GetSize();
}

bool DownloadThread::CheckConnection() {
  for (;;) {
    RequestControl control(stallLimit_);
    {
      std::lock_guard<std::mutex> guard(probeMutex_);
      // A pause or stop recorded before the probe began cuts it as one that comes during it.
      if (stopping_ || IsPauseRequested()) control.Cancel();
      probeControl_ = &control;
    }
    const bool up = !FetchDocument(probeUrl_, ThirdFailure::Swallow, &control).empty();
    {
      std::lock_guard<std::mutex> guard(probeMutex_);
      probeControl_ = nullptr;
    }
    if (up) return true;
    // A probe cut short says nothing about the network: after a stop the body ends; after a
    // pause the worker parks here and probes again once resumed.
    const bool cut = control.IsCancelled();
    if (CheckPoint()) throw stop_error();
    if (!cut) return false;
  }
}

bool DownloadThread::CheckPoint() {
  const auto before = std::chrono::steady_clock::now();
  const bool stop = TestDestroy();
  // A pause parks the worker in here: that time is no silence of the connection.
  lastByte_ += std::chrono::steady_clock::now() - before;
  return stop;
}

void DownloadThread::ApplyRequest() {
  DownloadItem* item = current_;
  const Request request = request_.exchange(Request::None);
  if (!item || !item->Accessor()) return;
  if (request == Request::Pause) {
    curler_->PauseAccessor(item->Accessor());
    accessorPaused_ = true;
  } else if (request == Request::Continue) {
    curler_->ContinueAccessor(item->Accessor());
    accessorPaused_ = false;
  }
}

DownloadThread::Response DownloadThread::CheckResponse(DownloadItem& item) {
  namespace msg = download_messages;
  CURL* accessor = item.Accessor();
  const long status = curler_->GetResponseCode(accessor);
  const bool known = item.IsSizeKnown();
  const uint64_t size = item.GetSize();
  const uint64_t have = firstAsked_;
  const char* type = nullptr;
  curl_easy_getinfo(accessor, CURLINFO_CONTENT_TYPE, &type);
  const bool webPage =
      IsHtmlContentType(type) && !IsWebPageName(wxFileName(item.GetLocalPath()).GetFullName());
  const auto refuse = [&](const char* reason) {
    LogRefusal(item, status, reason);
    return Response::Refused;
  };

  if (status == 416) {
    // Nothing left to send: the file is whole when the server's total is what the disk holds
    // (and what the size query said), whatever page comes with the answer.
    const char* range = HeaderOf(accessor, "Content-Range");
    const int64_t total = range ? UnsatisfiedTotal(range) : -1;
    if (total < 0 || static_cast<uint64_t>(total) != have || (known && size != have))
      return refuse(msg::kNotSatisfied);
    item.SetSize(have);
    return Response::Complete;
  }
  if (status == 206) {
    const char* range = HeaderOf(accessor, "Content-Range");
    uint64_t first = 0;
    int64_t total = -1;
    if (!range || !ParseContentRange(range, first, total) || first != have)
      return refuse(msg::kWrongRange);
    if (known && total >= 0 && static_cast<uint64_t>(total) != size)
      return refuse(msg::kOtherTotal);
    if (webPage && !(known && total >= 0)) return refuse(msg::kWebPage);
    if (!known && total >= 0) item.SetSize(static_cast<uint64_t>(total));
    return Response::Accepted;
  }
  if (status != 200) return refuse(msg::kStatus);

  // The whole file, whatever range was asked for: its first bytes are skipped, never the disk
  // cut back, so that a page standing in for the file cannot wipe what is already there.
  curl_off_t length = -1;
  curl_easy_getinfo(accessor, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (known) {
    if (length >= 0 && static_cast<uint64_t>(length) != size) return refuse(msg::kOtherLength);
    if (length < 0 && have > 0) return refuse(msg::kNoLength);
    if (length < 0 && webPage) return refuse(msg::kWebPage);
  } else {
    if (webPage) return refuse(msg::kWebPage);
    if (length >= 0 && static_cast<uint64_t>(length) < have) return refuse(msg::kShorter);
    if (length >= 0) item.SetSize(static_cast<uint64_t>(length));
  }
  skip_ = have;
  return Response::Accepted;
}

size_t DownloadThread::WriteCallback(char* data, size_t size, size_t count, void* self) {
  return static_cast<DownloadThread*>(self)->Write(data, size * count);
}

size_t DownloadThread::Write(const char* data, size_t length) {
  DownloadItem* item = current_;
  if (!item) return 0;
  // A check point per block, so that a pause takes hold at once; a stop cannot be thrown
  // through libcurl: the short count ends the transfer and the wait loop throws.
  if (stopSeen_ || CheckPoint()) {
    stopSeen_ = true;
    return 0;
  }
  lastByte_ = std::chrono::steady_clock::now();
  if (response_ == Response::Unchecked) response_ = CheckResponse(*item);
  if (response_ == Response::Refused) return 0;  // libcurl ends the transfer with a write error
  if (response_ == Response::Complete) return length;
  size_t skipped = 0;
  if (bodySeen_ < skip_)
    skipped = static_cast<size_t>(std::min<uint64_t>(length, skip_ - bodySeen_));
  bodySeen_ += length;
  std::FILE* file = item->File();
  const size_t rest = length - skipped;
  const size_t written = rest == 0 ? 0 : file ? std::fwrite(data + skipped, 1, rest, file) : 0;
  item->AddDownloaded(written);
  if (gate_->Check()) {
    speed_ = curler_->GetDownloadSpeed(item->Accessor());
    std::lock_guard<std::mutex> guard(postMutex_);
    if (!paused_) Post(ID_DOWNLOAD_STATUS, STATUS_PROGRESS);
  }
  return written == rest ? length : skipped + written;
}

void DownloadThread::SetCurrent(DownloadItem* current) {
  // Only the current item's counters move while it is current, so the sums over the others
  // change only here: by what the last current item holds now and what the next one holds.
  uint64_t size = othersSize_, downloaded = othersDownloaded_;
  if (!sumsMade_) {
    size = downloaded = 0;
    for (const auto& item : *items_) {
      size += item->GetSize();
      downloaded += item->GetDownloaded();
    }
    sumsMade_ = true;
  } else if (const DownloadItem* last = current_) {
    size += last->GetSize();
    downloaded += last->GetDownloaded();
  }
  if (current) {
    size -= current->GetSize();
    downloaded -= current->GetDownloaded();
  }
  othersSize_ = size;
  othersDownloaded_ = downloaded;
  current_ = current;
}

Status DownloadThread::MakeStatus() const {
  Status status;
  status.totalSize = othersSize_;
  status.totalDownloaded = othersDownloaded_;
  if (const DownloadItem* item = current_) {
    status.totalSize += item->GetSize();
    status.totalDownloaded += item->GetDownloaded();
    status.speed = speed_;
    status.fileSize = item->GetSize();
    status.fileDownloaded = item->GetDownloaded();
    status.url = item->GetUrl();
    status.group = item->GetGroup();
  }
  return status;
}

void DownloadThread::Post(int id, int code, const wxString& message) {
  Status status = MakeStatus();
  status.code = code;
  status.message = message;
  PostStatus(window_, id, status);
}

void DownloadThread::CloseAll() {
  for (auto& item : *items_) {
    ReleaseItemAccessor(*item);
    item->CloseFile();
  }
}

void DownloadThread::ReleaseItemAccessor(DownloadItem& item) {
  CURL*& accessor = item.Accessor();
  if (!accessor) return;
  curl_multi_remove_handle(manager_, accessor);
  curler_->ReleaseAccessor(accessor);
}
