// The progress record that both workers send to the window, copied into each thread event.
#pragma once

#include <cstdint>

#include <wx/string.h>

enum StatusCode : int {
  STATUS_NONE = 0,
  STATUS_START = 1,
  STATUS_CONTINUE = 2,
  STATUS_PROGRESS = 3,
  STATUS_PAUSED = 10,
  STATUS_FILE_DONE = 20,
  STATUS_STOPPED = 21,
  STATUS_UNCOMPRESS_START = 25,
  STATUS_UNCOMPRESS_PROGRESS = 26,
  STATUS_UNCOMPRESS_STOPPED = 27,
  STATUS_UNCOMPRESS_DONE = 28,
  STATUS_ERROR = 30,
};

struct Status {
  int code = STATUS_NONE;
  uint64_t totalSize = 0;
  uint64_t totalDownloaded = 0;
  uint64_t speed = 0;  // bytes per second
  uint64_t fileSize = 0;
  uint64_t fileDownloaded = 0;
  wxString url;
  wxString group;
  wxString message;

  // Whole percent of the total, truncated; 0 when the total is unknown. Above 100 when more
  // arrived than announced (at most INT_MAX).
  int Percent() const;
  // Milliseconds left at the current speed, truncated; 0 when the total or the speed is 0 or
  // nothing is left; UINT64_MAX when the true value does not fit.
  uint64_t RemainingMs() const;
};
