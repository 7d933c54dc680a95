/*
 * Runs the download window from setup to process exit as a state machine kept in state_. Setup
 * builds the controls and, in resume mode, the list. StartDownload launches a worker that first
 * sizes the list. Worker notices come back through noticeSink_, which posts OnNoticesQueued to the
 * window thread. Notices are held in heldNotices_ and handled only while no message box is open,
 * so a question such as the stop prompt is answered before a worker result changes the state.
 * Closing ends in OnClose, which stops workers, keeps or deletes the resume record, sends the last
 * reports and calls seams_.exitProcess.
 */
#include "ui/DownloadWindow.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <wx/accel.h>
#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/textctrl.h>
#include <wx/webview.h>

#include "config/GameConfig.h"
#include "config/MultiLang.h"
#include "config/ResumerInfo.h"
#include "download/ListSizing.h"
#include "download/DownloadThread.h"
#include "download/UrlFileName.h"
#include "download/Status.h"
#include "download/Thread.h"
#include "gear/log/Logger.h"
#include "gear/text/NarrowText.h"
#include "install/UncompressThread.h"
#include "platform/app_paths.h"
#include "platform/desktop_shortcut.h"
#include "platform/folder_access.h"
#include "report/ReportProtocol.h"
#include "ui/ColorGage.h"
#include "ui/DownloadList.h"
#include "ui/ImageButton.h"
#include "ui/ImageLabel.h"
#include "ui/KeyboardNavigator.h"
#include "ui/MessageBox.h"
#include "ui/RecordKeeping.h"
#include "ui/RegularWindow.h"
#include "ui/TaskbarGage.h"
#include "ui/WebPanel.h"
#include "ui/WindowMessages.h"

using lf::BeginActionsAfterDownload;
using lf::CanWriteInFolder;
using lf::CheckDiskSpace;
using lf::DefaultExecuteSeams;
using lf::DestroyWebPanel;
using lf::DownloadDir;
using lf::IsMessageBoxOpen;
using lf::KeyboardNavigator;
using lf::MakeDownloadKeeper;
using lf::MakeDownloadList;
using lf::MakeFolders;
using lf::NeededBytes;
using lf::ShowMessageBox;
using lf::UrlFileName;
using lf::WaitForWebPanel;

namespace {

constexpr int kAltF4KeyCode = 343;  // WXK_F4
constexpr char kLockedFolderColour[] = "#4A4A4A";

// The leading decimal number of `text` (blanks and a sign allowed before it); 0 without digits.
// A negative size counts 0, and a sum that would not fit stays at the largest count.
uint64_t SizeOfHash(const wxString& text) {
  // Example: " +123abc" gives 123, while "-5" and "abc" give 0. The digits are read from the UTF-8
  // bytes.
  const std::string narrow = text.utf8_string();
  size_t i = narrow.find_first_not_of(" \t\r\n");
  if (i == std::string::npos) return 0;
  if (narrow[i] == '-') return 0;
  if (narrow[i] == '+') ++i;
  uint64_t value = 0;
  for (; i < narrow.size() && narrow[i] >= '0' && narrow[i] <= '9'; ++i) {
    const uint64_t digit = static_cast<uint64_t>(narrow[i] - '0');
    // The check comes before the multiplication: as soon as another digit would pass INT64_MAX,
    // the value stops at INT64_MAX.
    if (value > (INT64_MAX - digit) / 10) return INT64_MAX;
    value = value * 10 + digit;
  }
  return value;
}

// A saturating sum: when a is near UINT64_MAX, adding b returns UINT64_MAX instead of wrapping
// around to a small number.
uint64_t AddCapped(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The name the file is saved under, as the player will find it in the folder.
wxString LastPathComponent(const wxString& url) { return UrlFileName(url); }

// Returns false and leaves `folder` untouched when the dialog is dismissed; the dialog accepts
// only existing folders.
bool ChooseFolderWithDialog(wxWindow* parent, wxString& folder) {
  wxDirDialog dialog(parent, window_messages::kChooseFolderTitle, wxEmptyString,
                     wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                     "wxDirCtrl");
  if (dialog.ShowModal() != wxID_OK) return false;
  folder = dialog.GetPath();
  return true;
}

// std::_Exit skips destructors and atexit handlers, so pending log lines and stdio buffers are
// flushed by hand first.
void ExitAtOnce(int code) {
  // Lines that workers queued are still waiting for an idle moment that will not come.
  wxLog::FlushActive();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace

lf::DownloadWindowSeams lf::DefaultDownloadWindowSeams() {
  // The real exit and folder dialog, the default execute seams, and a default-constructed taskbar
  // seam.
  return {ExitAtOnce, ChooseFolderWithDialog, DefaultExecuteSeams(), {}};
}

// noticeSink_ receives notices from the workers; its callback goes through CallAfter, so
// OnNoticesQueued runs on the window thread's event loop.
DownloadWindow::DownloadWindow(GameConfig* config, ResumerInfo* record,
                               lf::DownloadWindowSeams seams)
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE, "frame"),
      config_(config),
      record_(record),
      seams_(std::move(seams)),
      noticeSink_([this] { CallAfter(&DownloadWindow::OnNoticesQueued); }),
      defaultFolder_(wxString::FromUTF8(DownloadDir())),
      helper_(std::make_shared<DownloadWindowHelper>()),
      taskbar_(std::make_shared<TaskbarGage>(seams_.taskbar)),
      report_(std::make_shared<ReportProtocol>(config)) {
  // Empty seams from the caller fall back to the real exit and the real dialog, because both are
  // later called without a check.
  if (!seams_.exitProcess) seams_.exitProcess = ExitAtOnce;
  if (!seams_.chooseFolder) seams_.chooseFolder = ChooseFolderWithDialog;
}

DownloadWindow::~DownloadWindow() {
  keys_.reset();
  // The workers hold the addresses of downloadSlot_, extractionSlot_ and threadLock_, so they are
  // stopped while those members still exist.
  StopWorkers();
}

bool DownloadWindow::HasDownloadWorker() const {
  // threadLock_ is taken inside a const method, hence the const_cast; the slot is written
  // elsewhere under the same lock.
  wxCriticalSectionLocker locker(const_cast<wxCriticalSection&>(threadLock_));
  return downloadSlot_ != nullptr;
}

bool DownloadWindow::HasExtractionWorker() const {
  wxCriticalSectionLocker locker(const_cast<wxCriticalSection&>(threadLock_));
  return extractionSlot_ != nullptr;
}

void DownloadWindow::Setup(MultiLang* texts) {
  texts_ = texts;
  const bool resumeMode = record_->IsResumable();

  bytesToCheck_ = 0;
  // Before sizing, the bytes to check are the capped sum of the leading numbers in the configured
  // files' hash fields.
  for (const FileEntry& file : config_->GetFiles())
    bytesToCheck_ = AddCapped(bytesToCheck_, SizeOfHash(file.hash));
  uint64_t downloaded = 0;
  if (resumeMode) {
    for (const ResumeEntry& entry : record_->GetEntries())
      downloaded = AddCapped(downloaded, entry.GetDownloadedSize());
  }

  downloadFolder_ = resumeMode ? record_->GetDownloadDir() : defaultFolder_;
  helper_->SetOwner(this);
  helper_->SetSkin(&config_->GetWindow());
  helper_->SetMultiLang(texts_);
  helper_->SetHandlers({[this] { OnCloseButton(); }, [this] { OnDownload(); },
                        [this] { OnResume(); }, [this] { OnPause(); },
                        [this] { OnSelectFolder(); }});
  BuildDownloadWindow(*helper_, controls_, bytesToCheck_, downloaded, downloadFolder_);
  // The taskbar shows what the gauge shows: the bytes on disk of the configured total (the
  // bytes to check become the bytes still needed below).
  const uint64_t total = bytesToCheck_;
  // In resume mode the folder cannot change and only the resume button stays; otherwise only the
  // download button stays.
  if (resumeMode) {
    ShowControl(controls_.downloadButton, false);
    LockFolderChoice();
  } else {
    ShowControl(controls_.resumeButton, false);
  }

  if (resumeMode) {
    // The folder is written back to the record before BuildList copies the entries into items_.
    record_->SetDownloadDir(downloadFolder_);
    BuildList();
  }

  // keyStatus_ is 1 when the report protocol set up, 0 otherwise.
  keyStatus_ = report_->Setup() ? 1 : 0;

  RegularWindow* frame = controls_.frame;
  frame->Bind(wxEVT_CLOSE_WINDOW, &DownloadWindow::OnClose, this);
  // Alt+F4 reaches the window only where no window manager takes it; then it does nothing.
  const int ignoreId = wxWindow::NewControlId();
  // Alt+F4 is bound to a fresh id whose only handler is empty, so the keystroke does not close the
  // window.
  wxAcceleratorEntry altF4(wxACCEL_ALT, kAltF4KeyCode, ignoreId);
  frame->SetAcceleratorTable(wxAcceleratorTable(1, &altF4));
  frame->Bind(
      wxEVT_MENU, [](wxCommandEvent&) {}, ignoreId);
  // The navigator's close action goes through OnCloseButton, so it asks the same stop question as
  // the close button.
  keys_ = std::make_unique<KeyboardNavigator>(frame, [this] { OnCloseButton(); });
  BuildKeyboardOrder(*keys_, controls_);

  taskbar_->Init(frame);
  // In resume mode the taskbar starts at the bytes already on disk; a fresh start leaves it
  // untouched until the first status.
  if (resumeMode) taskbar_->SetProgress(downloaded, total);
}

// In resume mode the start is deferred: the worker sizes the list at once but waits for the resume
// click before downloading.
void DownloadWindow::Start() {
  RegularWindow* frame = controls_.frame;
  WaitForWebPanel(controls_.webPanel);
  frame->Centre(wxBOTH);
  frame->Show();
  wxTheApp->SetTopWindow(frame);

  // The list is sized behind the shown window; the free-space check follows the sizing.
  if (record_->IsResumable()) StartDownload(true);
}

void DownloadWindow::BuildList() { MakeDownloadList(*record_, items_); }

// bytesToCheck_ holds the configured total until sizing finishes, and NeededBytes of the sized
// list afterwards.
bool DownloadWindow::CheckFreeSpace() {
  return CheckDiskSpace(downloadFolder_, bytesToCheck_, *texts_);
}

void DownloadWindow::OnSelectFolder() {
  wxString folder;
  // A cancelled dialog keeps the current folder.
  if (!seams_.chooseFolder(controls_.frame, folder)) return;
  downloadFolder_ = folder;
  if (controls_.folderField) {
    // Only the shown text is shortened; downloadFolder_ keeps the full path.
    controls_.folderField->SetValue(folder.length() > kLongestShownPath
                                        ? ShortenPath(folder, wxFileName::GetPathSeparator(), 2)
                                        : folder);
  }
  // Only the empty-folder check runs here; creating and testing the folder waits for the download
  // click.
  PrepareFolder(false);
}

wxString DownloadWindow::ShortenPath(const wxString& path, wxUniChar separator, size_t count) {
  size_t head = wxString::npos;  // position of the count-th separator from the start
  for (size_t i = 0, seen = 0; i < path.length(); ++i) {
    if (path[i] == separator && ++seen == count) {
      head = i;
      break;
    }
  }
  size_t tail = wxString::npos;  // position of the count-th separator from the end
  for (size_t i = path.length(), seen = 0; i > 0; --i) {
    if (path[i - 1] == separator && ++seen == count) {
      tail = i - 1;
      break;
    }
  }
  // Example with count 2 and a backslash separator: in C:\a\b\c\d, head is 4 and tail is 6, giving
  // C:\a\...\c\d. The condition head < tail keeps the two kept ends from overlapping.
  if (count > 0 && head != wxString::npos && tail != wxString::npos && head < tail)
    return path.substr(0, head + 1) + "..." + path.substr(tail);

  if (path.length() <= kLongestShownPath) return path;
  // The fallback keeps (kLongestShownPath - 3) / 2 characters at each end, so the result with its
  // three dots stays within the limit.
  const size_t keep = (kLongestShownPath - 3) / 2;
  return path.substr(0, keep) + "..." + path.substr(path.length() - keep);
}

bool DownloadWindow::PrepareFolder(bool ask) {
  // An empty folder shows the make-folder error and selects the folder field so another one can be
  // typed.
  if (downloadFolder_.empty()) {
    ShowError("S_CANNOT_MKDIR", wxICON_WARNING);
    if (controls_.folderField) {
      controls_.folderField->SetFocusFromKbd();
      controls_.folderField->SelectAll();
    }
    return false;
  }
  if (!ask) return true;

  const std::string folder = lf::narrow_text::ForPath(downloadFolder_);
  if (!MakeFolders(folder, 0777)) {
    ShowError("S_CANNOT_MKDIR", wxICON_WARNING);
    return false;
  }
  if (!CanWriteInFolder(folder)) {
    ShowError("S_CANNOT_WRITEDIR", wxICON_WARNING);
    return false;
  }

  // These are the entries whose file already exists in the folder; one answer applies to all of
  // them.
  std::vector<std::pair<ResumeEntry*, wxString>> existing;
  for (ResumeEntry& entry : record_->GetEntries()) {
    const wxString path = ResumerInfo::LocalPathOf(downloadFolder_, entry.GetUrl());
    if (!path.empty() && wxFileName::FileExists(path)) existing.emplace_back(&entry, path);
  }
  if (existing.empty()) return true;

  switch (ShowMessageBox(texts_->GetText("S_RESUME"), window_messages::kResumeTitle,
                         wxYES_NO | wxCANCEL | wxICON_INFORMATION)) {
    case wxYES:
      for (auto& [entry, path] : existing) {
        const wxULongLong size = wxFileName::GetSize(path);
        // Yes resumes each file from its size on disk; a size that cannot be read counts as 0.
        entry->SetDownloadedSize(size == wxInvalidSize ? 0 : size.GetValue());
      }
      return true;
    case wxNO:
      for (auto& [entry, path] : existing) {
        // No deletes the files. The first one that cannot be removed stops with an error, and
        // files handled before it stay deleted and reset.
        if (!wxRemoveFile(path)) {
          ShowError("S_CANNOT_REMOVE", wxICON_ERROR);
          return false;
        }
        entry->SetDownloadedSize(0);
      }
      return true;
    // Cancel, or closing the box, keeps the download from starting.
    default:
      return false;
  }
}

void DownloadWindow::OnDownload() {
  // Runs only from idle, so a second click during a download does nothing.
  if (state_ != kIdle) return;
  if (!PrepareFolder(true)) return;
  record_->SetDownloadDir(downloadFolder_);
  BuildList();
  StartDownload(false);
  LockFolderChoice();
}

void DownloadWindow::StartDownload(bool deferred) {
  // deferredStart_ tells OnListSized whether to wait for the resume click. listChecked_ stays
  // false until the new sizing passes the free-space check.
  deferredStart_ = deferred;
  listChecked_ = false;
  // A deferred start keeps the report key until OnResume clears it.
  if (!deferred) report_->ClearReportKey();
  {
    // The worker is created and stored in downloadSlot_ under threadLock_, because it receives the
    // slot and lock addresses and other methods read the slot under that lock.
    wxCriticalSectionLocker locker(threadLock_);
    DownloadThread* worker =
        probeUrl_.empty()
            ? new DownloadThread(&items_, &noticeSink_, &downloadSlot_, &threadLock_)
            : new DownloadThread(&items_, &noticeSink_, &downloadSlot_, &threadLock_, probeUrl_);
    // The worker sizes the list first and posts ID_DOWNLOAD_SIZED; downloading waits for GoOn from
    // LetWorkerGoOn.
    worker->SizeListFirst();
    worker->SetKeeper(MakeDownloadKeeper(*config_, *record_, resumeRecordPath_));
    downloadSlot_ = worker;
  }
  // A deferred start leaves state_ as it is until OnResume sets kDownloading.
  if (!deferred) state_ = kDownloading;
  Threader(&downloadSlot_, &threadLock_).Start();
  ShowPreparing(true);
  if (!deferred) SwapButtons(controls_.downloadButton, controls_.pauseButton);
}

void DownloadWindow::OnListSized() {
  bytesToCheck_ = NeededBytes(items_);
  if (!CheckFreeSpace()) {
    // As before any download began: nothing to keep, the process ends.
    StopWorkers();
    state_ = kIdle;
    // OnClose takes its idle branch: it destroys the web panel and calls Exit, and Exit's second
    // Close reaches kExiting and ends the process.
    controls_.frame->Close();
    return;
  }
  listChecked_ = true;
  // The worker is held until OnResume, which calls LetWorkerGoOn because listChecked_ is now true.
  if (deferredStart_) {
    ShowPreparing(false);  // until the resume click, the window waits as it did before
    return;
  }
  LetWorkerGoOn();
}

void DownloadWindow::LetWorkerGoOn() {
  wxCriticalSectionLocker locker(threadLock_);
  // The slot holds a base-class pointer, so only a DownloadThread is told to go on; an empty slot
  // does nothing.
  if (auto* worker = dynamic_cast<DownloadThread*>(downloadSlot_)) worker->GoOn();
}

void DownloadWindow::ShowPreparing(bool show) {
  ImageLabel* label = controls_.fileLabel;
  // When the preparing text is missing, both showing and restoring are skipped.
  if (!label || !texts_->HasText(kPreparingTextKey)) return;
  if (show) {
    // The current label is saved so that ShowPreparing(false) can put it back.
    statusText_ = label->GetLabel();
    label->SetLabel(texts_->GetText(kPreparingTextKey));
  } else {
    label->SetLabel(statusText_);
  }
}

void DownloadWindow::LockFolderChoice() {
  if (!controls_.folderButton) return;
  // The locked colour passes through texts_->Expand before conversion; the button is then marked
  // disabled.
  controls_.folderButton->SetTextColour(wxColour(texts_->Expand(kLockedFolderColour)));
  controls_.folderButton->SetDisabled(true);
}

void DownloadWindow::OnPause() {
  state_ = kPaused;
  PauseWorkers();
  SwapButtons(controls_.pauseButton, controls_.resumeButton);
}

void DownloadWindow::OnResume() {
  // Only a deferred start sets deferredStart_, so the first resume click begins the download
  // instead of resuming paused workers.
  if (deferredStart_) {
    // The worker has been sizing since the window showed; it goes on once the check passed.
    deferredStart_ = false;
    report_->ClearReportKey();
    state_ = kDownloading;
    SwapButtons(controls_.downloadButton, controls_.pauseButton);
    // If sizing has not finished yet, OnListSized later sees deferredStart_ false and lets the
    // worker go on itself.
    if (listChecked_) LetWorkerGoOn();
  } else {
    ResumeWorkers();
    state_ = kResumed;
    SwapButtons(controls_.resumeButton, controls_.pauseButton);
  }
  // In both branches the navigator is told to pass from the resume button to the pause button, and
  // the resume button is hidden.
  if (keys_) keys_->Hand(controls_.resumeButton, controls_.pauseButton);
  ShowControl(controls_.resumeButton, false);
}

void DownloadWindow::OnCloseButton() { RequestStop(false); }

void DownloadWindow::RequestStop(bool force) {
  try {
    // Idle has nothing to stop, so the window closes at once.
    if (state_ == kIdle) {
      controls_.frame->Close();
      return;
    }
    // The window manager's close and the close button can both arrive while a box is open
    // (its modal loop still dispatches them): the open box answers first, and a second Cancel
    // must not resume the workers under the open question.
    if (!force && (askingToStop_ || IsMessageBoxOpen())) return;
    // A resumed download runs like a first one: it is held while the question is open.
    const bool running = state_ == kDownloading || state_ == kResumed;
    // Workers are paused while the question is open, and on Cancel they are resumed only if the
    // state is still a running one.
    if (running) PauseWorkers();
    if (force) {
      // A forced stop after an error keeps what was downloaded: kStopAfterError records the resume
      // in OnClose.
      state_ = kStopAfterError;
    } else {
      askingToStop_ = true;
      const int answer =
          ShowMessageBox(texts_->GetText("S_ARE_YOU_SURE_MESSAGE"), window_messages::kStopTitle,
                         wxYES_NO | wxCANCEL | wxICON_WARNING);
      askingToStop_ = false;
      // Notices that arrived while the box was open are pulled in now; HandleHeldNotices refused
      // them while the box was open.
      PullQueuedNotices();
      if (answer != wxYES && answer != wxNO) {
        HandleHeldNotices();
        // state_ is checked again because the notices just handled may have changed it, for
        // example to kDownloaded.
        if (running && (state_ == kDownloading || state_ == kResumed)) ResumeWorkers();
        return;
      }
      // A completion or an error held meanwhile wins over the answer: the notices are handled and
      // the answer is dropped.
      if (HeldNoticeDecides()) {
        HandleHeldNotices();
        return;
      }
      // A list sized meanwhile is not checked any more: the answer decides.
      DropHeldNotices(ID_DOWNLOAD_SIZED);
      HandleHeldNotices();
      // Yes keeps the files and the resume record; No discards them.
      state_ = answer == wxYES ? kStopAndKeep : kStopAndDiscard;
    }
    controls_.frame->Close();
  } catch (...) {
    // Exceptions are logged and do not leave the handler.
    Logger::CaughtLog(window_messages::kStopRequestCaught);
  }
}

void DownloadWindow::PauseWorkers() {
  Threader(&downloadSlot_, &threadLock_).Pause();
  Threader(&extractionSlot_, &threadLock_).Pause();
}

void DownloadWindow::ResumeWorkers() {
  Threader(&downloadSlot_, &threadLock_).Resume();
  Threader(&extractionSlot_, &threadLock_).Resume();
}

void DownloadWindow::StopWorkers() {
  Threader(&downloadSlot_, &threadLock_).Stop();
  Threader(&extractionSlot_, &threadLock_).Stop();
}

void DownloadWindow::Exit() {
  // kExiting makes the next OnClose end the process, and it also stops HandleHeldNotices from
  // handling further notices.
  state_ = kExiting;
  controls_.frame->Close();
}

void DownloadWindow::OnClose(wxCloseEvent&) {
  try {
    // A close request that a box's modal loop lets through waits for nothing: the process does
    // not end, and no stop is decided, under an open box.
    if (state_ != kExiting && IsMessageBoxOpen()) return;
    // The event is not skipped, so the toolkit does not destroy the frame. Each branch either asks
    // the stop question or ends in Exit, whose nested Close reaches kExiting.
    switch (state_) {
      case kIdle:
        DestroyWebPanel(controls_.webPanel);
        controls_.webPanel = nullptr;
        Exit();
        break;
      case kDownloading:
      case kPaused:
      case kResumed:
        // A close from the window manager during a download asks the same stop question as the
        // close button.
        RequestStop(false);
        break;
      case kStopAndKeep:
        StopWorkers();
        // The resume record is written from the items as they stand once the workers have stopped;
        // then the user is told.
        RecordResume(items_, *record_, resumeRecordPath_, *config_, shortcutArguments_);
        ShowMessageBox(texts_->GetText("S_ARE_YOU_SURE_MESSAGE_YES"),
                       window_messages::kShortcutCreatedTitle, wxOK | wxICON_INFORMATION);
        SendLastReports();
        Exit();
        break;
      case kStopAndDiscard:
        StopWorkers();
        // The resume record and the record's downloaded files in the folder are removed.
        DeleteResumeRecord(resumeRecordPath_);
        DeleteDownloadedFiles(*record_, downloadFolder_);
        SendLastReports();
        Exit();
        break;
      case kStopAfterError:
        StopWorkers();
        // After an error the record is kept as with a Yes answer, but no box is shown.
        RecordResume(items_, *record_, resumeRecordPath_, *config_, shortcutArguments_);
        SendLastReports();
        Exit();
        break;
      case kExiting:
        // This is the second pass, from Exit's Close: the process ends here through the seam.
        seams_.exitProcess(0);
        break;
      default:  // downloaded, extracting, extracted
        // Download or extraction is done or under way, so the resume record is no longer needed.
        StopWorkers();
        DeleteResumeRecord(resumeRecordPath_);
        SendLastReports();
        Exit();
        break;
    }
  } catch (...) {
    Logger::CaughtLog(window_messages::kCloseCaught);
  }
}

void DownloadWindow::OnNoticesQueued() {
  PullQueuedNotices();
  HandleHeldNotices();
}

void DownloadWindow::PullQueuedNotices() {
  // Takes everything the sink holds at once and appends it behind notices already held, keeping
  // their arrival order.
  for (Notice& notice : noticeSink_.TakeAll()) heldNotices_.push_back(std::move(notice));
}

void DownloadWindow::HandleHeldNotices() {
  // Re-entry guard. Handling a notice can open a box whose modal loop runs OnNoticesQueued again;
  // the nested call returns, and the outer loop carries on after the box.
  if (handlingNotices_) return;
  // The flag is cleared on every way out, exceptions included.
  struct Handling {
    bool& flag;
    explicit Handling(bool& f) : flag(f) { flag = true; }
    ~Handling() { flag = false; }
  } handling(handlingNotices_);
  // The loop stops while a box is open; the notices left stay held until a later call handles
  // them.
  while (!heldNotices_.empty() && !IsMessageBoxOpen() && state_ != kExiting) {
    // The notice is copied and popped before handling, because handling can change heldNotices_
    // through RequestStop or SendLastReports.
    const Notice notice = heldNotices_.front();
    heldNotices_.pop_front();
    HandleNotice(notice);
  }
}

bool DownloadWindow::HeldNoticeDecides() const {
  for (const Notice& notice : heldNotices_) {
    // A completed download or extraction, or any error, makes the stop answer irrelevant.
    if (notice.id == ID_DOWNLOAD_COMPLETED || notice.id == ID_UNCOMPRESS_COMPLETED ||
        notice.status.code == STATUS_ERROR)
      return true;
  }
  return false;
}

void DownloadWindow::DropHeldNotices(int id) {
  heldNotices_.erase(std::remove_if(heldNotices_.begin(), heldNotices_.end(),
                                    [id](const Notice& notice) { return notice.id == id; }),
                     heldNotices_.end());
}

void DownloadWindow::HandleNotice(const Notice& notice) {
  if (notice.id == ID_DOWNLOAD_SIZED) {
    OnListSized();
  } else if (notice.id == ID_DOWNLOAD_COMPLETED) {
    OnDownloadCompleted(notice.status);
  } else if (notice.id == ID_UNCOMPRESS_COMPLETED) {
    OnExtractionDone(notice.status);
  } else {
    OnThreadStatus(notice.status);
  }
}

void DownloadWindow::SendLastReports() {
  // The frame is hidden first; each held status is then logged if it is an error and reported,
  // without any box.
  if (controls_.frame) controls_.frame->Hide();
  PullQueuedNotices();
  DropHeldNotices(ID_DOWNLOAD_SIZED);  // no report belongs to it
  while (!heldNotices_.empty()) {
    const Status status = heldNotices_.front().status;
    heldNotices_.pop_front();
    if (status.code == STATUS_ERROR) Logger::ErrorLog(texts_->GetText(status.message));
    report_->ReportStatus(status);
  }
}

void DownloadWindow::OnThreadStatus(const Status& status) {
  // Statuses from STATUS_UNCOMPRESS_START to STATUS_UNCOMPRESS_DONE show their message on the
  // label and clear the rate; download statuses show the file name taken from the URL.
  const bool extracting =
      status.code >= STATUS_UNCOMPRESS_START && status.code <= STATUS_UNCOMPRESS_DONE;
  if (ImageLabel* label = controls_.fileLabel) {
    const wxString text = extracting ? status.message : LastPathComponent(status.url);
    if (label->GetLabel() != text) label->SetLabel(text);
  }
  if (extracting && controls_.rateLabel) controls_.rateLabel->SetLabel(wxEmptyString);
  if (controls_.progressGauge) {
    // The last argument is true while no byte has arrived yet.
    controls_.progressGauge->SetValueAndText(
        status.Percent(),
        DownloadWindowHelper::FormatProgress(controls_.progressTemplate, status.totalSize,
                                             status.totalDownloaded, status.totalDownloaded == 0));
  }
  if (controls_.remainingTimeLabel) {
    // A remaining time of 0 clears the label instead of showing zero.
    const uint64_t remaining = status.RemainingMs();
    controls_.remainingTimeLabel->SetLabel(
        remaining == 0
            ? wxString()
            : DownloadWindowHelper::FormatRemainingTime(controls_.timeTemplate, remaining));
  }
  taskbar_->SetProgress(status.totalDownloaded, status.totalSize);
  // The rate changes only for plain progress statuses that carry no message.
  if (status.code == STATUS_PROGRESS && status.message.empty() && controls_.rateLabel) {
    controls_.rateLabel->SetLabel(
        DownloadWindowHelper::FormatSpeed(controls_.speedTemplate, status.speed));
  }

  if (status.code == STATUS_ERROR) {
    const wxString text = texts_->GetText(status.message);
    ShowMessageBox(text, window_messages::kErrorTitle, wxOK | wxICON_INFORMATION);
    Logger::ErrorLog(text);
  }
  // The status is reported before the forced stop, so an error reaches the report before
  // RequestStop closes the window.
  report_->ReportStatus(status);
  if (status.code == STATUS_ERROR) RequestStop(true);
}

void DownloadWindow::OnDownloadCompleted(const Status& status) {
  OnThreadStatus(status);
  taskbar_->Clear();
  state_ = kDownloaded;
  // Before extraction: a crash while volumes are joined must not leave a record that counts
  // them.
  DeleteResumeRecord(resumeRecordPath_);
  // Returns the archives to extract; an empty list means the configured execute actions have
  // already run.
  const std::vector<wxString> archives =
      BeginActionsAfterDownload(*config_, record_->GetDownloadDir(), seams_.execute);
  if (archives.empty()) {  // the execute actions have run
    // Closing in kDownloaded takes OnClose's default branch: the workers stop, the reports go out
    // and the process exits.
    controls_.frame->Close();
    return;
  }
  {
    // Like the download worker, the extraction worker is created and stored under threadLock_.
    wxCriticalSectionLocker locker(threadLock_);
    extractionSlot_ =
        new UncompressThread(archives, &noticeSink_, &extractionSlot_, &threadLock_, texts_);
  }
  Threader(&extractionSlot_, &threadLock_).Start();
  state_ = kExtracting;
}

void DownloadWindow::OnExtractionDone(const Status& status) {
  // Only the E_UNEXPECTED key marks a failed extraction. That key is replaced by its text for
  // display; other messages are shown as they are.
  const bool failed = status.message == "E_UNEXPECTED";
  Status shown = status;
  if (failed) shown.message = texts_->GetText(status.message);
  OnThreadStatus(shown);
  taskbar_->Clear();
  state_ = kExtracted;
  FinishAfterActions(failed);
}

void DownloadWindow::FinishAfterActions(bool extractionFailed) {
  if (extractionFailed) {
    // What was extracted may be incomplete: no installer runs on it.
    const wxString text = texts_->GetText("E_UNEXPECTED");
    ShowMessageBox(text, window_messages::kErrorTitle, wxOK | wxICON_INFORMATION);
    Logger::ErrorLog(text);
  } else {
    RunExecuteActions(*config_, record_->GetDownloadDir(), seams_.execute);
  }
  // Both branches close the window; state_ is kExtracted, so OnClose takes its default branch.
  controls_.frame->Close();
}

void DownloadWindow::ShowError(const wxString& key, long icon) {
  ShowMessageBox(texts_->GetText(key), window_messages::kErrorTitle, wxOK | icon);
}

void DownloadWindow::ShowControl(wxWindow* control, bool show) {
  if (control) control->Show(show);
}

void DownloadWindow::SwapButtons(ImageButton* hide, ImageButton* show) {
  ShowControl(hide, false);
  if (show) {
    show->Redraw();
    show->Show();
  }
  // The navigator is told which button left and which took its place.
  if (keys_) keys_->Hand(hide, show);
}
