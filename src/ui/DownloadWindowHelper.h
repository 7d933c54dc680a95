// Builds the visible download window from the skin of the game configuration: one fixed-size
// RegularWindow with its controls at fixed positions, from the built-in pictures. The skin only
// decides which optional controls exist (a control whose `ctrl` entry is missing is left out)
// and gives their texts, fonts, text colours and link targets. Also turns the configuration's
// templates into the speed, progress and remaining-time texts.
//
// The controller owns the builder, gives it its owner, handlers, skin and texts, calls the
// creation operations in the order of BuildDownloadWindow, and keeps the controls; the builder
// keeps no control pointers and destroys nothing. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include <wx/gdicmn.h>
#include <wx/string.h>

#include "config/Window.h"

class ColorGage;
class ImageButton;
class ImageLabel;
namespace lf {
class KeyboardNavigator;
}  // namespace lf
class MultiLang;
class RegularWindow;
class wxGenericHyperlinkCtrl;
class wxTextCtrl;
class wxWebView;
class wxWindow;

// What the buttons do; each runs on the owner when its button's click event arrives there. An
// empty function does nothing. The minimize button needs none: it iconizes the frame.
struct DownloadWindowHandlers {
  std::function<void()> close;
  std::function<void()> download;
  std::function<void()> resume;
  std::function<void()> pause;
  std::function<void()> selectFolder;
};

class DownloadWindowHelper {
 public:
  // The controller window: target of every button's click event and holder of the bindings.
  void SetOwner(wxWindow* owner) { owner_ = owner; }
  void SetHandlers(DownloadWindowHandlers handlers) { handlers_ = std::move(handlers); }
  void SetSkin(const Window* skin) { skin_ = skin; }
  // Expands the placeholders of entry texts and links; without it texts are used as written.
  void SetMultiLang(const MultiLang* texts) { texts_ = texts; }
  // The frame made by CreateFrame: parent of every other control.
  void SetParentFrame(RegularWindow* frame) { frame_ = frame; }

  // The first `ctrl` entry whose id equals `id` ignoring case; null when none (or no skin).
  const ControlEntry* FindCtrl(const wxString& id) const;

  // Each operation hands back the new control through its out-parameter, or leaves it as it
  // was when the control's `ctrl` entry is missing.
  void CreateFrame(RegularWindow** frame);
  void CreateLogo(const wxPoint& pos, ImageLabel** label);
  void CreateMinimizeButton(const wxPoint& pos, ImageButton** button);
  void CreateCloseButton(const wxPoint& pos, ImageButton** button);
  void CreateWebPanel(const wxPoint& pos, const wxSize& size, wxWebView** panel);
  void CreateFileLabel(const wxPoint& pos, const wxSize& size, ImageLabel** label);
  void CreateRateLabel(const wxPoint& pos, const wxSize& size, ImageLabel** label,
                       wxString* speedTemplate);
  void CreateRemainingTimeLabel(const wxPoint& pos, const wxSize& size, ImageLabel** label,
                                wxString* timeTemplate);
  void CreateProgressGauge(const wxPoint& pos, const wxSize& size, uint64_t total,
                           uint64_t downloaded, ColorGage** gauge, wxString* progressTemplate);
  void CreateDownloadButton(const wxPoint& pos, ImageButton** button);
  void CreateResumeButton(const wxPoint& pos, ImageButton** button);
  // Created hidden.
  void CreatePauseButton(const wxPoint& pos, ImageButton** button);
  void CreateFolderField(const wxPoint& pos, const wxSize& size, const wxString& folder,
                         wxTextCtrl** field);
  void CreateFolderButton(const wxPoint& pos, ImageButton** button);
  void CreateForumLink(const wxPoint& pos, const wxSize& size, wxGenericHyperlinkCtrl** link);
  void CreateRegisterLink(const wxPoint& pos, const wxSize& size, wxGenericHyperlinkCtrl** link);

  // Every "#{speed}" replaced by the human-readable speed ("Not available" for 0).
  static wxString FormatSpeed(const wxString& format, uint64_t bytesPerSecond);
  // Every "#{downloaded}" replaced (as a plain number when `downloadedAsNumber`), then every
  // "#{total}", as human-readable sizes ("Not available" for 0).
  static wxString FormatProgress(const wxString& format, uint64_t total, uint64_t downloaded,
                                 bool downloadedAsNumber);
  // The time span of `milliseconds` (at most 2147483646) in the time-span format of the
  // template (%H hours, %M minutes, %S seconds, %D days, %E weeks, %l milliseconds, %%); any
  // other % is shown as it is.
  static wxString FormatRemainingTime(const wxString& format, uint64_t milliseconds);
  // Whether the text, trimmed, starts with "http://", "https://" or "ftp://".
  static bool IsWebAddress(const wxString& text);

 private:
  const ControlEntry* EntryFor(const wxString& id) const;
  wxString Expand(const wxString& text) const;
  void BindButton(ImageButton* button, std::function<void()> handler);
  ImageButton* CreateBigButton(const ControlEntry& entry, const wxPoint& pos, bool pause);

  wxWindow* owner_ = nullptr;
  const Window* skin_ = nullptr;
  RegularWindow* frame_ = nullptr;
  const MultiLang* texts_ = nullptr;
  DownloadWindowHandlers handlers_;
};

// The controls of one download window; null where the skin has no entry.
struct DownloadWindowControls {
  RegularWindow* frame = nullptr;
  ImageLabel* logo = nullptr;
  ImageButton* minimizeButton = nullptr;
  ImageButton* closeButton = nullptr;
  wxWebView* webPanel = nullptr;
  ImageLabel* fileLabel = nullptr;
  ImageLabel* rateLabel = nullptr;
  ImageLabel* remainingTimeLabel = nullptr;
  ColorGage* progressGauge = nullptr;
  ImageButton* downloadButton = nullptr;
  ImageButton* resumeButton = nullptr;
  ImageButton* pauseButton = nullptr;
  wxTextCtrl* folderField = nullptr;
  ImageButton* folderButton = nullptr;
  wxGenericHyperlinkCtrl* forumLink = nullptr;
  wxGenericHyperlinkCtrl* registerLink = nullptr;
  wxString speedTemplate;
  wxString timeTemplate;
  wxString progressTemplate;
};

// Runs the sixteen creation operations in their order with the window's fixed positions and
// sizes; `folder` is the text of the folder field. Tells the builder its frame.
void BuildDownloadWindow(DownloadWindowHelper& helper, DownloadWindowControls& controls,
                         uint64_t total, uint64_t downloaded, const wxString& folder);

// Puts the controls in the keyboard's order: the big button in its three roles, the folder
// button, the two links, minimise and close (the folder field and the web panel stay out). A
// button's ring takes its text colour, or the skin's accent when it has none; a link's ring is
// the accent.
void BuildKeyboardOrder(lf::KeyboardNavigator& keys, const DownloadWindowControls& controls);
