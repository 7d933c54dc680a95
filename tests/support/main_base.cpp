// Test main for areas that use wx base types only: no display needed.
#include <clocale>

#include <gtest/gtest.h>
#include <wx/init.h>

int main(int argc, char** argv) {
  // Narrow text follows the environment's encoding, as in the program.
  std::setlocale(LC_CTYPE, "");
  testing::InitGoogleTest(&argc, argv);
  wxInitializer wx;
  if (!wx.IsOk()) return 2;
  return RUN_ALL_TESTS();
}
