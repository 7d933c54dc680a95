// The download window under Windows' own keyboard handling, with keys from the system's input
// queue: Alt+F4, which the system turns into a close request, does nothing; Escape, as a
// control to show that the keys reach the window, asks to close it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScreenSupport.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "config/GameConfig.h"
#include "config/MultiLang.h"
#include "config/ResumerInfo.h"
#include "ui/DownloadWindow.h"
#include "ui/RegularWindow.h"

// After the toolkit's headers, which bring windows.h with their own order and undo its macros.
#include <windows.h>

using test_support::TempDir;
using test_support::WaitFor;

namespace {

void Key(WORD key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof(input));
}

void Press(const std::vector<WORD>& chord) {
  for (WORD key : chord) Key(key, false);
  for (auto key = chord.rbegin(); key != chord.rend(); ++key) Key(*key, true);
}

TEST(DownloadWindowKeys, AltF4DoesNothingWhileEscapeAsksToClose) {
  TempDir dir;
  GameConfig config;
  config.GetWindow().title = "Keys Test";
  ResumerInfo record;
  MultiLang texts;
  std::vector<int> exits;
  lf::DownloadWindowSeams seams = lf::DefaultDownloadWindowSeams();
  seams.exitProcess = [&exits](int code) { exits.push_back(code); };
  seams.taskbar = [](wxWindow*) { return nullptr; };
  auto* window = new DownloadWindow(&config, &record, seams);
  window->SetResumeRecordPath(wxString::FromUTF8(dir.File("resumer.xml")));
  window->Setup(&texts);
  window->Start();
  RegularWindow* frame = window->GetControls().frame;
  SetForegroundWindow(static_cast<HWND>(frame->GetHWND()));
  frame->SetFocus();
  PumpEvents();

  Press({VK_MENU, VK_F4});
  for (int i = 0; i < 20; ++i) {
    PumpEvents();
    Sleep(10);
  }
  EXPECT_TRUE(exits.empty()) << "Alt+F4 closed the window";
  EXPECT_TRUE(frame->IsShown());

  Press({VK_ESCAPE});
  EXPECT_TRUE(WaitFor([&] {
    PumpEvents();
    return !exits.empty();
  })) << "the keys did not reach the window";
  EXPECT_EQ(exits, std::vector<int>{0});
  window->Destroy();
  frame->Destroy();
  wxTheApp->ProcessIdle();
  PumpEvents();
}

}  // namespace
