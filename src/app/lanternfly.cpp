/*
 * Runs start-up on the user-interface thread. OnInit binds the session events, then StartUp loads
 * the texts, takes the instance lock, makes the working folder, opens the log, loads the
 * configuration, checks the version and checks the resume record. CreateWindow then builds and
 * starts the download window. Every failure shows a box and makes OnInit return false, so the
 * toolkit never enters the main loop.
 */
#include "app/lanternfly.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include <wx/datetime.h>

#include "app/AppMessages.h"
#include "app/BaseInfo.h"
#include "app/Libraries.h"
#include "app/RerunProtector.h"
#include "app/TestHooks.h"
#include "build_settings.h"
#include "config/GameConfig.h"
#include "config/GameConfigLoader.h"
#include "config/MultiLang.h"
#include "config/ResumerInfo.h"
#include "gear/log/Logger.h"
#include "report/MachineIdentity.h"
#include "ui/DownloadWindow.h"
#include "ui/MessageBox.h"

using lf::ComputeMachineIdentity;
using lf::RequiresNewerVersion;
using lf::ShowMessageBox;

lanternfly::lanternfly()
    : libraries_(new Libraries),
      logger_(new Logger),
      rerunProtector_(new RerunProtector),
      baseInfo_(new BaseInfo),
      multiLang_(new MultiLang),
      gameConfig_(new GameConfig),
      resumerInfo_(new ResumerInfo),
      langUrl_(lf::test_hooks::LangUrl(wxString::FromUTF8(GetBuildSettings().langUrl))),
      resumeFileName_(app_messages::kResumeFileName) {}

lanternfly::~lanternfly() {
  // The resets run in declaration order, so libcurl is cleaned up first and the resume record is
  // released last.
  libraries_.reset();
  logger_.reset();
  rerunProtector_.reset();
  baseInfo_.reset();
  multiLang_.reset();
  gameConfig_.reset();
  resumerInfo_.reset();
}

bool lanternfly::OnInit() {
  // A log-off or shutdown neither asks the user nor closes the window through the application.
  auto ignore = [](wxCloseEvent&) {};
  Bind(wxEVT_QUERY_END_SESSION, ignore);
  Bind(wxEVT_END_SESSION, ignore);

  // StartUp must succeed first, because the window borrows the configuration and the resume record
  // that StartUp fills.
  if (!StartUp()) return false;
  return CreateWindow();
}

int lanternfly::OnRun() {
  try {
    return wxApp::OnRun();
  } catch (...) {
    Logger::CaughtLog(app_messages::kMainLoopCaught);
    return 0;
  }
}

bool lanternfly::StartUp() {
  // step counts the finished stages for the error detail. For example, a failure to open the log
  // arrives with step 2 and is logged as "detail(2) : " followed by the message.
  int step = 0;
  try {
    multiLang_->Load(langUrl_);
    ++step;

    const wxString configUrl =
        lf::test_hooks::ConfigUrl(wxString::FromUTF8(GetBuildSettings().configUrl));
    const wxString key = BaseInfo::ComputeInstanceKey(configUrl);
    if (!rerunProtector_->Protect(key)) {
      // The lock is taken only after the texts are loaded, so this refusal can be shown in the
      // user's language. app_close_error then skips the generic error box.
      ShowMessageBox(multiLang_->GetText("E_RERUN"), "Error", wxOK | wxICON_INFORMATION);
      throw app_close_error();
    }
    baseInfo_->Set(key, configUrl, baseInfo_->MakeWorkDir(key));
    ++step;

    // There is one log file per day in the working folder, named year-month-day.
    logger_->Open(baseInfo_->GetWorkDir() + wxDateTime::Now().Format("%Y-%m-%d") + ".log");
    ++step;

    GameConfigLoader(configUrl, gameConfig_.get()).Load(*multiLang_, ComputeMachineIdentity);
    ++step;

    if (RequiresNewerVersion(gameConfig_->GetPatch().version)) {
      const wxString message = multiLang_->GetText("E_DOWNLOAD");
      ShowMessageBox(message, app_messages::kNoticeTitle, wxOK | wxICON_INFORMATION);
      Logger::ErrorLog(message);
      // StartUp returns without throwing, so neither the generic box nor the step detail appears;
      // the notice has already told the user.
      return false;
    }
    ++step;

    // The checked record replaces the empty one made by the constructor. The window borrows it
    // through resumerInfo_.get(), so this must run before CreateWindow.
    resumerInfo_ = std::make_shared<ResumerInfo>(
        ResumerInfo::Check(gameConfig_->GetFiles(), baseInfo_->GetWorkDir() + resumeFileName_));
    return true;
  } catch (const app_close_error&) {
    return false;
  } catch (const std::runtime_error& e) {
    wxString message;
    // At step 0 the text catalogue itself failed, so a fixed English text is shown and nothing is
    // logged, because the log is not open yet.
    if (step == 0) {
      message = wxString::FromUTF8(app_messages::kStartupFailedNoTexts);
    } else {
      message = multiLang_->GetText("E_INIT");
      Logger::ErrorLog(message + app_messages::kStartupDetail + wxString::Format("%d", step) +
                       ") : " + wxString::FromUTF8(e.what()));
    }
    ShowMessageBox(message, "Error", wxOK | wxICON_ERROR);
    return false;
  }
}

bool lanternfly::CreateWindow() {
  wxString detail;
  try {
    // The fault is injected before anything is built, so a test's fault leaves no half-built
    // window.
    lf::test_hooks::InjectWindowFault();
    lf::DownloadWindowSeams seams = lf::DefaultDownloadWindowSeams();
    const wxString folder = lf::test_hooks::FolderAnswer();
    if (!folder.empty()) {
      // The lambda holds its own copy of folder, so the answer outlives this block.
      seams.chooseFolder = [folder](wxWindow*, wxString& chosen) {
        chosen = folder;
        return true;
      };
    }
    auto* window = new DownloadWindow(gameConfig_.get(), resumerInfo_.get(), std::move(seams));
    downloadWindow_ = window;
    window->SetResumeRecordPath(baseInfo_->GetWorkDir() + resumeFileName_);
    window->SetProbeUrl(baseInfo_->GetConfigUrl());
    std::vector<wxString> arguments;
    // argv[0] is the program itself, so only the arguments after it are passed on.
    for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
    window->SetShortcutArguments(std::move(arguments));
    window->Setup(multiLang_.get());
    window->Start();
    return true;
  } catch (const std::exception& e) {
    detail = wxString::FromUTF8(e.what());
  } catch (...) {
    // Counting this as a start-up would leave a process without a window holding the
    // instance lock, so that every later start is refused.
    detail = app_messages::kUnknownException;
  }
  // Both catch branches reach this point. The user sees only the localised text, while the log
  // also keeps the detail.
  const wxString message = multiLang_->GetText("E_UNEXPECTED");
  ShowMessageBox(message, "Error", wxOK | wxICON_ERROR);
  Logger::ErrorLog(message + app_messages::kWindowDetail + detail);
  return false;
}
