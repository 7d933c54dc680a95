/*
 * Keeps an ordered list of entries and the index of the one with the ring (-1 for none). Each
 * entry holds a window, either its image button or its link, and a ring colour. OnCharHook turns
 * Tab into Move, Enter and Space into Activate, and Escape into the escape action. Move and Hand
 * change current_ and go through ShowRing: a button draws its own ring, and a link's ring is a
 * rectangle the frame draws.
 */
#include "ui/KeyboardNavigator.h"

#include <algorithm>

#include <wx/event.h>
#include <wx/hyperlink.h>
#include <wx/utils.h>

#include "ui/ImageButton.h"

namespace lf {

KeyboardNavigator::KeyboardNavigator(RegularWindow* frame, std::function<void()> escape)
    : frame_(frame), escape_(std::move(escape)) {
  // The frame's char hook sees a key before the focused child does.
  if (frame_) frame_->Bind(wxEVT_CHAR_HOOK, &KeyboardNavigator::OnCharHook, this);
}

KeyboardNavigator::~KeyboardNavigator() {
  // frame_ is a weak reference, so it is null once the frame is gone.
  if (frame_) frame_->Unbind(wxEVT_CHAR_HOOK, &KeyboardNavigator::OnCharHook, this);
}

void KeyboardNavigator::Add(ImageButton* button, const wxColour& ring) {
  // Which pointer is set, button or link, tells the entry's kind.
  if (button != nullptr) entries_.push_back({button, button, nullptr, ring});
}

void KeyboardNavigator::Add(wxGenericHyperlinkCtrl* link, const wxColour& ring) {
  if (link != nullptr) entries_.push_back({link, nullptr, link, ring});
}

wxWindow* KeyboardNavigator::GetCurrent() const {
  return current_ < 0 ? nullptr : entries_[current_].window;
}

bool KeyboardNavigator::CanTakeRing(const Entry& entry) const {
  if (!entry.window->IsShown() || !entry.window->IsEnabled()) return false;
  // A disabled ImageButton is still a shown, enabled window, so its own flag is checked as well.
  return entry.button == nullptr || !entry.button->IsDisabled();
}

void KeyboardNavigator::ShowRing(const Entry& entry, bool show) {
  if (entry.button != nullptr) {
    entry.button->SetFocusRing(show ? entry.ring : wxColour());
  } else if (frame_) {
    // Around the text (the link's box may be wider), two pixels clear of it.
    wxRect around = entry.window->GetRect();
    // The width is clipped to the text's best width, then grown 2 pixels on each side. For
    // example, a link at (10,10), 200x16, with a best width of 80 gives a ring at (8,8), 84x20. An
    // empty rect removes it.
    around.SetWidth(std::min(around.GetWidth(), entry.window->GetBestSize().GetWidth()));
    frame_->SetFocusRing(show ? around.Inflate(2) : wxRect(), entry.ring);
  }
}

void KeyboardNavigator::Move(int step) {
  const int count = static_cast<int>(entries_.size());
  if (count == 0) return;
  int at = current_;
  for (int tried = 0; tried < count; ++tried) {
    // With no ring yet, +1 starts at the first entry and -1 at the last. Otherwise the index
    // wraps: with 4 entries, 0 - 1 becomes 3. Each entry is tried at most once; if none qualifies,
    // the ring stays.
    at = at < 0 ? (step > 0 ? 0 : count - 1) : (at + step + count) % count;
    if (CanTakeRing(entries_[at])) {
      // The old ring is cleared before the new one is drawn. The frame holds one link ring, so the
      // reverse order would wipe the new ring when both are links.
      if (current_ >= 0) ShowRing(entries_[current_], false);
      current_ = at;
      ShowRing(entries_[current_], true);
      return;
    }
  }
}

void KeyboardNavigator::Hand(wxWindow* hidden, wxWindow* shown) {
  // Nothing happens unless `hidden` holds the ring. A `shown` not in the list leaves the ring
  // where it is.
  if (current_ < 0 || entries_[current_].window != hidden) return;
  for (int i = 0; i < static_cast<int>(entries_.size()); ++i) {
    if (entries_[i].window != shown) continue;
    ShowRing(entries_[current_], false);
    current_ = i;
    ShowRing(entries_[current_], true);
    return;
  }
}

bool KeyboardNavigator::Activate() {
  // Checked again because the control may have been hidden or disabled since it got the ring.
  // False lets the key go on.
  if (current_ < 0 || !CanTakeRing(entries_[current_])) return false;
  const Entry& entry = entries_[current_];
  if (entry.button != nullptr) {
    entry.button->Click();
  } else {
    // What a click on the link does: its event first, and the browser when nobody handles it.
    entry.link->SetVisited(true);
    wxHyperlinkEvent event(entry.link, entry.link->GetId(), entry.link->GetURL());
    if (!entry.link->GetEventHandler()->ProcessEvent(event)) {
      wxLaunchDefaultBrowser(entry.link->GetURL());
    }
  }
  return true;
}

void KeyboardNavigator::OnCharHook(wxKeyEvent& event) {
  switch (event.GetKeyCode()) {
    case WXK_TAB:
      // HasModifiers ignores Shift, so Shift+Tab still moves back, while Ctrl or Alt with Tab goes
      // on.
      if (event.HasModifiers()) break;
      Move(event.ShiftDown() ? -1 : +1);
      return;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
    case WXK_SPACE:
    case WXK_NUMPAD_SPACE:
      // With a modifier, or with nothing to activate, the key goes on to the focused control.
      if (!event.HasModifiers() && Activate()) return;
      break;
    case WXK_ESCAPE:
      if (escape_) {
        escape_();
        return;
      }
      break;
    default:
      break;
  }
  // Only keys not consumed above reach this line.
  event.Skip();
}

}  // namespace lf
