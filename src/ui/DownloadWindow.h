// The controller of the program's whole visible life after start-up: it has the skinned window
// built, lets the user pick the download folder, checks the folder and the free space, drives
// the download and extraction workers, turns their status events into the display and the
// reports, runs the actions after a complete download, keeps or discards an interrupted one, and
// ends the process.
//
// The controller is a frame that is never shown: it is the target of every button and thread
// event. The visible window is the RegularWindow that the layout builder makes; its close
// request (close button, window manager, taskbar) always arrives at OnClose, which decides by
// state and ends the process through the exit seam.
//
// Threads: every handler runs on the user-interface thread. The workers only queue thread
// events (notices) here; they are started, paused, resumed and stopped through Threader under
// the one worker lock that also guards the two slots.
//
// Held notices: a message box's modal loop still dispatches queued events, so a notice that
// arrives while a box is open is held and handled in order once no box is open. After the stop
// question, Cancel handles the held notices and goes on; on Yes or No a held completion or
// error decides instead of the answer (a finished download goes on to extraction, an error
// ends as an error). Nothing starts extraction or an installer, or ends the process, under an
// open box. Before the process ends, the notices the stopped workers left (the stop's end
// report) are handled with the window hidden, never through a box's loop.
// Ownership: the configuration, the resume record and the texts are borrowed and outlive the
// window; the controls belong to the visible window.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <wx/event.h>
#include <wx/frame.h>
#include <wx/string.h>
#include <wx/thread.h>

#include "download/DownloadItem.h"
#include "download/Status.h"
#include "install/Actions.h"
#include "ui/DownloadWindowHelper.h"
#include "ui/NoticeQueue.h"
#include "ui/TaskbarGage.h"

class GameConfig;
class ImageButton;
namespace lf {
class KeyboardNavigator;
}  // namespace lf
class MultiLang;
class ReportProtocol;
class ResumerInfo;
class Thread;
class wxCloseEvent;

namespace lf {

// What the controller does to the outside world that tests replace.
struct DownloadWindowSeams {
  // Ends the process at once without running destructors; by default after flushing the log.
  std::function<void(int code)> exitProcess;
  // Asks the user for an existing folder; false when the user cancels. A directory dialog by
  // default.
  std::function<bool(wxWindow* parent, wxString& folder)> chooseFolder;
  ExecuteSeams execute;
  // Makes the progress on the taskbar button; empty: the system's.
  TaskbarButtonMaker taskbar;
};
DownloadWindowSeams DefaultDownloadWindowSeams();

}  // namespace lf

class DownloadWindow : public wxFrame {
 public:
  enum State {
    kIdle = 0,
    kDownloading = 1,
    kPaused = 2,
    kResumed = 5,
    kStopAndKeep = 6,
    kStopAndDiscard = 7,
    kStopAfterError = 8,
    kDownloaded = 9,
    kExtracting = 10,
    kExtracted = 11,
    kExiting = 12,
  };

  // Longer folder paths are shown shortened in the folder field.
  static constexpr size_t kLongestShownPath = 55;
  // The file label's text while the download worker sizes the list; without it in the
  // document the label keeps its own text.
  static constexpr char kPreparingTextKey[] = "S_PREPARING";

  DownloadWindow(GameConfig* config, ResumerInfo* record,
                 lf::DownloadWindowSeams seams = lf::DefaultDownloadWindowSeams());
  // Stops any worker that is still running (only a test gets here with one).
  ~DownloadWindow() override;

  // Where the resume record is kept, and the arguments the resume shortcut starts the program
  // with. Before Setup.
  void SetResumeRecordPath(const wxString& path) { resumeRecordPath_ = path; }
  // Where the download asks whether the network is up when a transfer falls silent: the game
  // configuration's location the program started from. The built-in one when never set.
  void SetProbeUrl(const wxString& url) { probeUrl_ = url; }
  void SetShortcutArguments(std::vector<wxString> arguments) {
    shortcutArguments_ = std::move(arguments);
  }

  void Setup(MultiLang* texts);
  void Start();

  // The button handlers.
  void OnSelectFolder();
  void OnDownload();
  void OnPause();
  void OnResume();
  void OnCloseButton();

  // The head of `path` up to and including its `count`-th separator, "...", and its tail from
  // the `count`-th separator counted from the end. A path with too few separators for both
  // parts keeps its first and last characters instead, so that it fits kLongestShownPath.
  static wxString ShortenPath(const wxString& path, wxUniChar separator, size_t count);

  State GetState() const { return state_; }
  const wxString& GetDownloadFolder() const { return downloadFolder_; }
  uint64_t GetBytesToCheck() const { return bytesToCheck_; }
  bool IsStartDeferred() const { return deferredStart_; }
  // The worker has sized the list and the free-space check has passed.
  bool IsListChecked() const { return listChecked_; }
  const DownloadWindowControls& GetControls() const { return controls_; }
  const DownloadItems& GetDownloadList() const { return items_; }
  lf::KeyboardNavigator* GetKeyboard() const { return keys_.get(); }
  bool HasDownloadWorker() const;
  // Where the workers queue their notices (tests queue their own there too).
  wxEvtHandler* GetNoticeTarget() { return &noticeSink_; }
  bool HasExtractionWorker() const;

 private:
  bool PrepareFolder(bool ask);
  void BuildList();
  bool CheckFreeSpace();
  // Starts the worker, which sizes the list first; a deferred start waits for the resume click
  // before the worker may go on.
  void StartDownload(bool deferred);
  // The worker's sized list: the free-space check, then go on (unless deferred) or end.
  void OnListSized();
  void LetWorkerGoOn();
  void ShowPreparing(bool show);
  void LockFolderChoice();
  void RequestStop(bool force);
  void PauseWorkers();
  void ResumeWorkers();
  void StopWorkers();
  void Exit();

  using Notice = lf::NoticeQueue::Notice;
  void OnClose(wxCloseEvent& event);
  // Woken by the notice queue: takes the queued notices and handles them unless held.
  void OnNoticesQueued();
  // Moves the notices the workers have queued so far to the held ones, without handling any.
  void PullQueuedNotices();
  // Handles the held notices in order while no box is open (and none is being handled).
  void HandleHeldNotices();
  void HandleNotice(const Notice& notice);
  bool HeldNoticeDecides() const;
  void DropHeldNotices(int id);
  // The last reports before the process ends: the window is hidden, the stopped workers'
  // notices are reported (bounded by the report client's time-outs), nothing else acts.
  void SendLastReports();
  void OnThreadStatus(const Status& status);
  void OnDownloadCompleted(const Status& status);
  void OnExtractionDone(const Status& status);
  void FinishAfterActions(bool extractionFailed);

  void ShowError(const wxString& key, long icon);
  void ShowControl(wxWindow* control, bool show);
  // Hides `hide`, then repaints and shows `show`; either may be missing from the skin.
  void SwapButtons(ImageButton* hide, ImageButton* show);

  GameConfig* config_;
  ResumerInfo* record_;
  MultiLang* texts_ = nullptr;
  lf::DownloadWindowSeams seams_;

  int keyStatus_ = 0;
  State state_ = kIdle;
  bool askingToStop_ = false;   // the stop question is open; a second request waits for it
  lf::NoticeQueue noticeSink_;  // where the workers post
  std::deque<Notice> heldNotices_;
  bool handlingNotices_ = false;
  uint64_t bytesToCheck_ = 0;
  wxString downloadFolder_;
  wxString defaultFolder_;
  bool deferredStart_ = false;
  bool listChecked_ = false;
  wxString statusText_;  // the file label's text before the preparing text
  wxString resumeRecordPath_;
  wxString probeUrl_;
  std::vector<wxString> shortcutArguments_;

  std::shared_ptr<DownloadWindowHelper> helper_;
  std::shared_ptr<TaskbarGage> taskbar_;
  // The report key, its address, the interval gate and the cipher live in the protocol.
  std::shared_ptr<ReportProtocol> report_;
  DownloadWindowControls controls_;
  std::unique_ptr<lf::KeyboardNavigator> keys_;

  DownloadItems items_;
  Thread* downloadSlot_ = nullptr;
  Thread* extractionSlot_ = nullptr;
  wxCriticalSection threadLock_;
};
