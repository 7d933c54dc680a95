// The application object: owns the long-lived services, runs the start-up sequence on the
// user-interface thread, and releases the services in their declaration order when it is
// destroyed (only after a failed start-up: a running window ends the process itself).
#pragma once

#include <memory>

#include <wx/app.h>
#include <wx/string.h>

class Libraries;
class Logger;
class RerunProtector;
class BaseInfo;
class MultiLang;
class GameConfig;
class ResumerInfo;
class DownloadWindow;

// Ends start-up quietly: whoever throws it has already told the user.
class app_close_error {};

class lanternfly : public wxApp {
 public:
  lanternfly();
  ~lanternfly() override;

  bool OnInit() override;
  int OnRun() override;

  Logger* GetLogger() const { return logger_.get(); }
  MultiLang* GetMultiLang() const { return multiLang_.get(); }

 private:
  bool StartUp();
  bool CreateWindow();

  // Declaration order is construction and release order.
  std::shared_ptr<Libraries> libraries_;
  std::shared_ptr<Logger> logger_;
  std::shared_ptr<RerunProtector> rerunProtector_;
  std::shared_ptr<BaseInfo> baseInfo_;
  std::shared_ptr<MultiLang> multiLang_;
  std::shared_ptr<GameConfig> gameConfig_;
  std::shared_ptr<ResumerInfo> resumerInfo_;
  DownloadWindow* downloadWindow_ = nullptr;  // owned by the GUI toolkit
  wxString langUrl_;
  wxString resumeFileName_;
};

wxDECLARE_APP(lanternfly);
