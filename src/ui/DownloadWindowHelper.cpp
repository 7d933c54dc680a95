/*
 * Builds the visible download window's controls from the built-in pictures and the skin's optional
 * `ctrl` entries, and formats the speed, progress and remaining-time texts. BuildDownloadWindow
 * makes the frame first and hands it back with SetParentFrame. Each later creation goes through
 * EntryFor, which yields nothing without a frame or an entry, so a control is made only when both
 * exist. Buttons are bound on the owner by their id, each to a handler copied from the handler set
 * at creation time, so SetOwner and SetHandlers must come before building. BuildKeyboardOrder then
 * ranks the finished controls for keyboard focus.
 */
#include "ui/DownloadWindowHelper.h"

#include <climits>
#include <string>

#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/hyperlink.h>
#include <wx/icon.h>
#include <wx/textctrl.h>
#include <wx/webview.h>

#include "config/MultiLang.h"
#include "ui/BuiltinPictures.h"
#include "ui/ColorGage.h"
#include "ui/ImageButton.h"
#include "ui/ImageLabel.h"
#include "ui/KeyboardNavigator.h"
#include "ui/RegularWindow.h"
#include "ui/SkinStyle.h"
#include "ui/WebPanel.h"
#include "ui/WindowMessages.h"

using lf::CreateWebPanelView;
using lf::KeyboardNavigator;
using lf::SkinColour;
using lf::SkinFont;

namespace {

// Background of the folder field and the links, and the last colour given to the progress gauge.
const wxColour kFieldColour("#252525");
// Track colour of the progress gauge.
const wxColour kGaugeBackground("#424242");
// Gauge fill, link hover colour, and the keyboard ring of any button without a text colour.
const wxColour kAccent("#F62E2E");
// FormatRemainingTime clamps to this value; 3000000000 ms is formatted as 2147483646 ms.
const uint64_t kLongestSpanMs = 2147483646;

// One decimal in traditional units, so 1536 bytes gives "1.5 KB"; zero bytes gives the
// not-available text instead of a size.
wxString HumanReadableSize(uint64_t bytes) {
  return wxFileName::GetHumanReadableSize(wxULongLong(bytes), window_messages::kSizeNotAvailable, 1,
                                          wxSIZE_CONV_TRADITIONAL);
}

// wxTimeSpan::Format asserts on an unknown specifier and reads past the end after a final
// '%'; a template from the configuration shows such a '%' literally instead.
wxString SafeTimeSpanFormat(const wxString& format) {
  // The specifiers that pass through unchanged; "%%" is kept as written, so it still prints one
  // '%'.
  static const wxString known = "DEHlMS%";
  wxString safe;
  for (auto it = format.begin(); it != format.end(); ++it) {
    if (*it != '%') {
      safe += *it;
      continue;
    }
    // A known specifier is copied together with its letter, and the iterator skips that letter so
    // it is not read again. For example, "%H:%M" stays as it is.
    auto next = it + 1;
    if (next != format.end() && known.find(*next) != wxString::npos) {
      safe += *it;
      safe += *next;
      it = next;
    } else {
      // An unknown or final '%' is doubled, so "5%" becomes "5%%" and "%x" becomes "%%x", which
      // Format prints as "5%" and "%x".
      safe += "%%";
    }
  }
  return safe;
}

}  // namespace

const ControlEntry* DownloadWindowHelper::FindCtrl(const wxString& id) const {
  // Without a skin every lookup fails, so only the frame, logo, minimise and close buttons can
  // still be made.
  return skin_ != nullptr ? skin_->FindCtrl(id) : nullptr;
}

// The entry of an optional control, or null when the control is left out: no entry, or no
// frame to put it on yet.
const ControlEntry* DownloadWindowHelper::EntryFor(const wxString& id) const {
  return frame_ != nullptr ? FindCtrl(id) : nullptr;
}

wxString DownloadWindowHelper::Expand(const wxString& text) const {
  // Without texts the entry's text is returned as written, placeholders included.
  return texts_ != nullptr ? texts_->Expand(text) : text;
}

void DownloadWindowHelper::BindButton(ImageButton* button, std::function<void()> handler) {
  // Without an owner the button still exists but its clicks reach no handler.
  if (owner_ == nullptr) {
    return;
  }
  // The binding filters by the button's id, so the handler runs only when that button's click
  // event arrives at the owner. An empty handler is skipped.
  owner_->Bind(
      wxEVT_BUTTON,
      [handler = std::move(handler)](wxCommandEvent&) {
        if (handler) handler();
      },
      button->GetId());
}

void DownloadWindowHelper::CreateFrame(RegularWindow** frame) {
  // Without a skin the frame gets an empty title.
  const wxString title = skin_ != nullptr ? skin_->title : wxString();
  *frame = new RegularWindow(nullptr, wxWindow::NewControlId(), title,
                             LoadBuiltinPicture(BuiltinPicture::Background), wxNullIcon);
}

void DownloadWindowHelper::CreateLogo(const wxPoint& pos, ImageLabel** label) {
  // Called before SetParentFrame, it makes nothing and leaves the out-parameter as it was.
  if (frame_ == nullptr) {
    return;
  }
  const wxImage logo = LoadBuiltinPicture(BuiltinPicture::Logo);
  // A logo picture that fails to load gives a zero-sized label rather than no label.
  const wxSize size = logo.IsOk() ? logo.GetSize() : wxSize(0, 0);
  *label = new ImageLabel(frame_, wxWindow::NewControlId(), pos, size, wxEmptyString, wxNullFont,
                          wxNullColour, ImageLabel::kAlignLeft, logo, wxNullColour);
}

void DownloadWindowHelper::CreateMinimizeButton(const wxPoint& pos, ImageButton** button) {
  if (frame_ == nullptr) {
    return;
  }
  const wxImage normal = LoadBuiltinPicture(BuiltinPicture::MinimizeNormal);
  *button = new ImageButton(
      frame_, wxWindow::NewControlId(), pos, normal.IsOk() ? normal.GetSize() : wxSize(0, 0),
      wxEmptyString, wxNullFont, wxNullColour, normal, wxImage(),
      LoadBuiltinPicture(BuiltinPicture::MinimizeHover),
      LoadBuiltinPicture(BuiltinPicture::MinimizePressed), owner_, wxNullColour, wxSize(0, 0));
  (*button)->SetAccessibleName(window_messages::kMinimizeName);
  // The frame pointer is captured by value, so minimising acts on the visible window and not on
  // the owner.
  RegularWindow* frame = frame_;
  BindButton(*button, [frame] {
    if (frame != nullptr) frame->Iconize(true);
  });
}

void DownloadWindowHelper::CreateCloseButton(const wxPoint& pos, ImageButton** button) {
  if (frame_ == nullptr) {
    return;
  }
  const wxImage normal = LoadBuiltinPicture(BuiltinPicture::CloseNormal);
  *button = new ImageButton(
      frame_, wxWindow::NewControlId(), pos, normal.IsOk() ? normal.GetSize() : wxSize(0, 0),
      wxEmptyString, wxNullFont, wxNullColour, normal, wxImage(),
      LoadBuiltinPicture(BuiltinPicture::CloseHover),
      LoadBuiltinPicture(BuiltinPicture::ClosePressed), owner_, wxNullColour, wxSize(0, 0));
  (*button)->SetAccessibleName(window_messages::kCloseName);
  // The close handler is copied now; a later SetHandlers does not reach this button.
  BindButton(*button, handlers_.close);
}

void DownloadWindowHelper::CreateWebPanel(const wxPoint& pos, const wxSize& size,
                                          wxWebView** panel) {
  // The page text is not expanded. IsWebAddress decides whether it is loaded as an address or
  // shown as an inline page.
  const ControlEntry* entry = EntryFor("webview");
  if (entry == nullptr) {
    return;
  }
  // The page text is used as written: an HTML text may well contain "${".
  *panel = CreateWebPanelView(frame_, pos, size, entry->text, IsWebAddress(entry->text));
}

void DownloadWindowHelper::CreateFileLabel(const wxPoint& pos, const wxSize& size,
                                           ImageLabel** label) {
  // The label starts with the expanded entry text; its background comes from the skin's window
  // colours.
  const ControlEntry* entry = EntryFor("download_file");
  if (entry == nullptr) {
    return;
  }
  *label = new ImageLabel(frame_, wxWindow::NewControlId(), pos, size, wxEmptyString,
                          SkinFont(entry->fonts), SkinColour(entry->colours),
                          ImageLabel::kAlignLeft, wxImage(), SkinColour(skin_->colours));
  (*label)->SetLabel(Expand(entry->text));
}

void DownloadWindowHelper::CreateRateLabel(const wxPoint& pos, const wxSize& size,
                                           ImageLabel** label, wxString* speedTemplate) {
  // The label reads "0KBps" until the first speed; the expanded template is kept for FormatSpeed.
  const ControlEntry* entry = EntryFor("download_rate");
  if (entry == nullptr) {
    return;
  }
  *label = new ImageLabel(frame_, wxWindow::NewControlId(), pos, size, "0KBps",
                          SkinFont(entry->fonts), SkinColour(entry->colours),
                          ImageLabel::kAlignRight, wxImage(), SkinColour(skin_->colours));
  *speedTemplate = Expand(entry->text);
}

void DownloadWindowHelper::CreateRemainingTimeLabel(const wxPoint& pos, const wxSize& size,
                                                    ImageLabel** label, wxString* timeTemplate) {
  // The label reads "00:00:00" until the first estimate; the template is kept for
  // FormatRemainingTime.
  const ControlEntry* entry = EntryFor("remaining_time");
  if (entry == nullptr) {
    return;
  }
  *label = new ImageLabel(frame_, wxWindow::NewControlId(), pos, size, "00:00:00",
                          SkinFont(entry->fonts), SkinColour(entry->colours),
                          ImageLabel::kAlignRight, wxImage(), SkinColour(skin_->colours));
  *timeTemplate = Expand(entry->text);
}

void DownloadWindowHelper::CreateProgressGauge(const wxPoint& pos, const wxSize& size,
                                               uint64_t total, uint64_t downloaded,
                                               ColorGage** gauge, wxString* progressTemplate) {
  // With nothing downloaded yet, the downloaded count is printed as a plain number. A fresh
  // download therefore shows "0" rather than the not-available text.
  const ControlEntry* entry = EntryFor("progress_text");
  if (entry == nullptr) {
    return;
  }
  *progressTemplate = Expand(entry->text);
  *gauge = new ColorGage(frame_, wxWindow::NewControlId(), pos, size,
                         FormatProgress(*progressTemplate, total, downloaded, downloaded == 0),
                         SkinFont(entry->fonts), SkinColour(entry->colours), kGaugeBackground,
                         kAccent, kFieldColour);
  // The zero checks avoid dividing by a zero total and leave a fresh gauge at its start value.
  // With 250 of 1000 bytes the gauge is set to 25, and the value is capped at INT_MAX.
  if (total != 0 && downloaded != 0) {
    const double percent = static_cast<double>(downloaded) / static_cast<double>(total) * 100.0;
    (*gauge)->SetValue(percent >= INT_MAX ? INT_MAX : static_cast<int>(percent));
  }
}

ImageButton* DownloadWindowHelper::CreateBigButton(const ControlEntry& entry, const wxPoint& pos,
                                                   bool pause) {
  // Download and resume share the start pictures; only the pause button uses the pause set.
  const wxImage normal =
      LoadBuiltinPicture(pause ? BuiltinPicture::PauseNormal : BuiltinPicture::StartNormal);
  const wxImage hover =
      LoadBuiltinPicture(pause ? BuiltinPicture::PauseHover : BuiltinPicture::StartHover);
  const wxImage pressed =
      LoadBuiltinPicture(pause ? BuiltinPicture::PausePressed : BuiltinPicture::StartPressed);
  // The pictures end in a 5-pixel shadow: the label is centred on the face above it.
  return new ImageButton(frame_, wxWindow::NewControlId(), pos,
                         normal.IsOk() ? normal.GetSize() : wxSize(0, 0), Expand(entry.text),
                         SkinFont(entry.fonts), SkinColour(entry.colours), normal, wxImage(), hover,
                         pressed, owner_, wxNullColour, wxSize(0, -5));
}

void DownloadWindowHelper::CreateDownloadButton(const wxPoint& pos, ImageButton** button) {
  const ControlEntry* entry = EntryFor("download");
  if (entry == nullptr) {
    return;
  }
  *button = CreateBigButton(*entry, pos, false);
  // The download, resume and pause buttons are built at the same spot, so only one should be
  // visible at a time.
  BindButton(*button, handlers_.download);
}

void DownloadWindowHelper::CreateResumeButton(const wxPoint& pos, ImageButton** button) {
  const ControlEntry* entry = EntryFor("resume");
  if (entry == nullptr) {
    return;
  }
  *button = CreateBigButton(*entry, pos, false);
  BindButton(*button, handlers_.resume);
}

void DownloadWindowHelper::CreatePauseButton(const wxPoint& pos, ImageButton** button) {
  const ControlEntry* entry = EntryFor("pause");
  if (entry == nullptr) {
    return;
  }
  *button = CreateBigButton(*entry, pos, true);
  (*button)->Show(false);
  BindButton(*button, handlers_.pause);
}

void DownloadWindowHelper::CreateFolderField(const wxPoint& pos, const wxSize& size,
                                             const wxString& folder, wxTextCtrl** field) {
  const ControlEntry* entry = EntryFor("download_text");
  if (entry == nullptr) {
    return;
  }
  *field = new wxTextCtrl(frame_, wxWindow::NewControlId(), wxEmptyString, pos, size,
                          wxBORDER_NONE | wxTE_READONLY, wxDefaultValidator, "text");
  (*field)->SetFont(SkinFont(entry->fonts));
  (*field)->SetForegroundColour(SkinColour(entry->colours));
  (*field)->SetBackgroundColour(kFieldColour);
  (*field)->SetValue(folder);
}

void DownloadWindowHelper::CreateFolderButton(const wxPoint& pos, ImageButton** button) {
  const ControlEntry* entry = EntryFor("download_select");
  if (entry == nullptr) {
    return;
  }
  *button =
      new ImageButton(frame_, wxWindow::NewControlId(), pos, wxSize(100, 13), Expand(entry->text),
                      SkinFont(entry->fonts), SkinColour(entry->colours), wxImage(), wxImage(),
                      wxImage(), wxImage(), owner_, SkinColour(skin_->colours), wxSize(0, 0));
  BindButton(*button, handlers_.selectFolder);
}

namespace {

wxGenericHyperlinkCtrl* CreateLink(wxWindow* parent, const ControlEntry& entry,
                                   const wxString& label, const wxString& url, const wxPoint& pos,
                                   const wxSize& size) {
  // The link is named by the entry id and offers a context menu. Its visited colour equals its
  // normal colour, so following it does not recolour it.
  auto* link =
      new wxGenericHyperlinkCtrl(parent, wxWindow::NewControlId(), label, url, pos, size,
                                 wxNO_BORDER | wxHL_CONTEXTMENU | wxHL_ALIGN_LEFT, entry.id);
  link->SetBackgroundColour(kFieldColour);
  link->SetNormalColour(SkinColour(entry.colours));
  link->SetHoverColour(kAccent);
  link->SetVisitedColour(SkinColour(entry.colours));
  return link;
}

}  // namespace

void DownloadWindowHelper::CreateForumLink(const wxPoint& pos, const wxSize& size,
                                           wxGenericHyperlinkCtrl** link) {
  const ControlEntry* entry = EntryFor("forum_link");
  if (entry == nullptr) {
    return;
  }
  *link = CreateLink(frame_, *entry, Expand(entry->text), Expand(entry->href), pos, size);
}

void DownloadWindowHelper::CreateRegisterLink(const wxPoint& pos, const wxSize& size,
                                              wxGenericHyperlinkCtrl** link) {
  const ControlEntry* entry = EntryFor("register_link");
  if (entry == nullptr) {
    return;
  }
  *link = CreateLink(frame_, *entry, Expand(entry->text), Expand(entry->href), pos, size);
}

wxString DownloadWindowHelper::FormatSpeed(const wxString& format, uint64_t bytesPerSecond) {
  wxString text = format;
  // Every occurrence is replaced; a speed of 0 shows the not-available text.
  text.Replace("#{speed}", HumanReadableSize(bytesPerSecond));
  return text;
}

wxString DownloadWindowHelper::FormatProgress(const wxString& format, uint64_t total,
                                              uint64_t downloaded, bool downloadedAsNumber) {
  wxString text = format;
  const wxString done = downloadedAsNumber
                            ? wxString(std::to_string(static_cast<long long>(downloaded)))
                            : HumanReadableSize(downloaded);
  // "#{downloaded}" is replaced before "#{total}", so a placeholder that appears in the downloaded
  // text is replaced again.
  text.Replace("#{downloaded}", done);
  text.Replace("#{total}", HumanReadableSize(total));
  return text;
}

wxString DownloadWindowHelper::FormatRemainingTime(const wxString& format, uint64_t milliseconds) {
  // The clamp keeps the millisecond count within the range the time span is built from.
  const uint64_t clamped = milliseconds > kLongestSpanMs ? kLongestSpanMs : milliseconds;
  return wxTimeSpan::Milliseconds(wxLongLong(static_cast<long long>(clamped)))
      .Format(SafeTimeSpanFormat(format));
}

bool DownloadWindowHelper::IsWebAddress(const wxString& text) {
  wxString trimmed = text;
  trimmed.Trim(true).Trim(false);
  return trimmed.StartsWith("http://") || trimmed.StartsWith("https://") ||
         trimmed.StartsWith("ftp://");
}

void BuildDownloadWindow(DownloadWindowHelper& helper, DownloadWindowControls& c, uint64_t total,
                         uint64_t downloaded, const wxString& folder) {
  // The frame must exist and be set as parent before any other creation, or each of them makes
  // nothing.
  helper.CreateFrame(&c.frame);
  helper.SetParentFrame(c.frame);
  helper.CreateLogo(wxPoint(0, 0), &c.logo);
  // The minimise and close buttons sit on the top edge at fixed offsets over the background
  // picture.
  helper.CreateMinimizeButton(wxPoint(550, 0), &c.minimizeButton);
  helper.CreateCloseButton(wxPoint(585, 0), &c.closeButton);
  helper.CreateWebPanel(wxPoint(0, 35), wxSize(620, 315), &c.webPanel);
  helper.CreateFileLabel(wxPoint(20, 370), wxSize(180, 14), &c.fileLabel);
  helper.CreateRateLabel(wxPoint(290, 376), wxSize(110, 15), &c.rateLabel, &c.speedTemplate);
  helper.CreateRemainingTimeLabel(wxPoint(408, 376), wxSize(45, 15), &c.remainingTimeLabel,
                                  &c.timeTemplate);
  helper.CreateProgressGauge(wxPoint(20, 398), wxSize(444, 20), total, downloaded, &c.progressGauge,
                             &c.progressTemplate);
  // All three big buttons share one position; the controller swaps which one is shown.
  helper.CreateDownloadButton(wxPoint(467, 375), &c.downloadButton);
  helper.CreateResumeButton(wxPoint(467, 375), &c.resumeButton);
  helper.CreatePauseButton(wxPoint(467, 375), &c.pauseButton);
  helper.CreateFolderField(wxPoint(20, 430), wxSize(444, 22), folder, &c.folderField);
  helper.CreateFolderButton(wxPoint(470, 430), &c.folderButton);
  helper.CreateForumLink(wxPoint(22, 475), wxSize(100, 15), &c.forumLink);
  helper.CreateRegisterLink(wxPoint(130, 475), wxSize(80, 15), &c.registerLink);
}

void BuildKeyboardOrder(KeyboardNavigator& keys, const DownloadWindowControls& c) {
  // Falls back to the accent when the button is missing or its text colour is not valid.
  auto ringOf = [](const ImageButton* button) {
    return button != nullptr && button->GetTextColour().IsOk() ? button->GetTextColour() : kAccent;
  };
  // The order of insertion is the keyboard order, so the big button's three roles come first and
  // close comes last.
  for (ImageButton* button : {c.downloadButton, c.pauseButton, c.resumeButton, c.folderButton})
    keys.Add(button, ringOf(button));
  keys.Add(c.forumLink, kAccent);
  keys.Add(c.registerLink, kAccent);
  for (ImageButton* button : {c.minimizeButton, c.closeButton}) keys.Add(button, ringOf(button));
}
