// Process-wide set-up of the libraries the program calls; torn down with the object.
#pragma once

class Libraries {
 public:
  // Narrow text follows the environment's encoding (LC_CTYPE only, so numbers keep their
  // C format), all image formats are registered, the internet file-system handler is added,
  // libcurl is initialised for the process, and the system's own set-up follows (SetUpSystem).
  Libraries();
  ~Libraries();
  Libraries(const Libraries&) = delete;
  Libraries& operator=(const Libraries&) = delete;

 private:
  // Linux: a write over the file-size limit fails instead of killing the process. Windows: a
  // drive without its medium fails the call instead of asking in a system box, and libraries
  // loaded at run time come from the system folder only, never from the program's folder or
  // the working folder.
  static void SetUpSystem();
};
