/*
 * Drives the display through shell commands, each judged by a zero exit status with its output
 * discarded. import writes the root window as a 24-bit PNG into the test's folder, and that file
 * is loaded back. xdotool moves the pointer and presses its button.
 */
#include <cstdlib>
#include <string>

#include "ScreenSupport.h"

namespace {

bool Xdotool(const std::string& arguments) {
  return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

wxImage TakeScreenshot(const test_support::TempDir& dir) {
  const std::string file = dir.File("screen.png");
  const std::string command = "import -silent -window root png24:'" + file + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) {
    return wxImage();
  }
  wxImage image;
  image.LoadFile(file, wxBITMAP_TYPE_PNG);
  return image;
}

bool MovePointer(const wxPoint& screen, bool waitUntilThere) {
  return Xdotool(std::string("mousemove ") + (waitUntilThere ? "--sync " : "") +
                 std::to_string(screen.x) + " " + std::to_string(screen.y));
}

bool PressLeftButton() { return Xdotool("mousedown 1"); }

bool ReleaseLeftButton() { return Xdotool("mouseup 1"); }
