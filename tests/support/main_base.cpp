// Test main for areas that use wx base types only: no display needed.
#include <clocale>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <wx/init.h>

int main(int argc, char** argv) {
  // Narrow text follows the environment's encoding, as in the program.
  std::setlocale(LC_CTYPE, "");
  testing::InitGoogleTest(&argc, argv);
  wxInitializer wx;
  if (!wx.IsOk()) return 2;
  curl_global_init(CURL_GLOBAL_ALL);  // once per process, as the program does
  const int result = RUN_ALL_TESTS();
  curl_global_cleanup();
  return result;
}
