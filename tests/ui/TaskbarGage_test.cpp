// What the taskbar progress asks of the system's button, recorded: repeats are skipped, the
// last pair outlives a clear, and nothing is asked before Init or without a button.
#include "ui/TaskbarGage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wx/frame.h>

#include "TaskbarRecorder.h"

using ui_test::TaskbarCalls;
using ui_test::TaskbarRecorder;

namespace {

// One scripted step for a gage; completed and total are read only for "set" and default to zero,
// so a step written as {"clear"} needs no numbers.
struct Call {
  const char* what;  // "set" or "clear"
  uint64_t completed = 0;
  uint64_t total = 0;
};

// Replays the steps in order on one gage, so the pair it last sent carries across them; any `what`
// other than "set" counts as a clear.
void Apply(TaskbarGage& gage, const std::vector<Call>& calls) {
  for (const Call& call : calls) {
    if (std::string(call.what) == "set") {
      gage.SetProgress(call.completed, call.total);
    } else {
      gage.Clear();
    }
  }
}

// The pair 0/0 is sent nowhere, because the gage starts as if it had already shown it; the first
// case proves this by the first recorded call being 1/4.
TEST(TaskbarGageTest, AsksTheButtonOnlyForChanges) {
  const struct Case {
    const char* name;
    std::vector<Call> calls;
    TaskbarCalls asked;
  } cases[] = {
      {"the pair it starts with is no change", {{"set", 0, 0}, {"set", 1, 4}}, {"show 1/4"}},
      {"repeats are skipped, another completed or total is sent",
       {{"set", 10, 100}, {"set", 10, 100}, {"set", 20, 100}, {"set", 20, 200}},
       {"show 10/100", "show 20/100", "show 20/200"}},
      {"the last pair outlives a clear",
       {{"set", 20, 200}, {"clear"}, {"set", 20, 200}, {"set", 30, 200}},
       {"show 20/200", "hide", "show 30/200"}},
      {"download, then extraction",
       {{"set", 100, 100}, {"clear"}, {"set", 0, 50}, {"set", 50, 50}, {"clear"}},
       {"show 100/100", "hide", "show 0/50", "show 50/50", "hide"}},
      {"every clear is passed on", {{"clear"}, {"clear"}}, {"hide", "hide"}},
      {"counts beyond 32 bits", {{"set", UINT64_MAX, 0}}, {"show 18446744073709551615/0"}},
  };
  // Each case gets a fresh recorder and gage, so a pair remembered in one case cannot suppress a
  // call in the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TaskbarRecorder recorder;
    TaskbarGage gage(recorder.Maker());
    // Init with a null window still asks the recorder's maker for a button, and that button only
    // records.
    gage.Init(nullptr);
    Apply(gage, c.calls);
    EXPECT_EQ(recorder.Calls(), c.asked);
  }
}

TEST(TaskbarGageTest, TheButtonIsMadeOnceByInitForTheFrame) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "taskbar");
  TaskbarRecorder recorder;
  TaskbarGage gage(recorder.Maker());
  gage.SetProgress(5, 10);  // before Init: no button yet
  gage.Clear();
  EXPECT_TRUE(recorder.Windows().empty());
  gage.Init(frame);
  gage.SetProgress(5, 10);
  EXPECT_EQ(recorder.Windows(), std::vector<wxWindow*>{frame});
  EXPECT_EQ(recorder.Calls(), TaskbarCalls{"show 5/10"});
  frame->Destroy();
}

// The maker returns no button: Init asks it exactly once, and later SetProgress and Clear calls
// must neither ask again nor fail.
TEST(TaskbarGageTest, WithoutAButtonEveryCallDoesNothing) {
  int asked = 0;
  TaskbarGage gage([&asked](wxWindow*) -> std::unique_ptr<lf::TaskbarButton> {
    ++asked;
    return nullptr;
  });
  gage.Init(nullptr);
  gage.SetProgress(1, 2);
  gage.Clear();
  EXPECT_EQ(asked, 1);
}

}  // namespace
