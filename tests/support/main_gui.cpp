// Test main for areas that need the GUI library (fonts, colours, images, windows): it starts
// a wxApp on the X display in DISPLAY without running its main loop.
#include <clocale>
#include <cstdio>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no display, so that ctest can discover them where none is (and
  // run the areas that need none).
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "cannot start the GUI library (is DISPLAY set?)\n");
    return 2;
  }
  wxInitAllImageHandlers();
  curl_global_init(CURL_GLOBAL_ALL);  // once per process, as the program does
  int result = RUN_ALL_TESTS();
  curl_global_cleanup();
  wxEntryCleanup();
  return result;
}
