#include "WindowSandbox.h"

namespace ui_test {

// The known folders come from the registry; nothing to point elsewhere.
void WindowSandboxTest::SetUp() {}

void WindowSandboxTest::TearDown() {}

}  // namespace ui_test
