// Fetching the start-up documents: a location that names an existing local file is read from
// disk; anything else is fetched with up to three immediate CURLer::Get attempts.
#pragma once

#include <wx/string.h>

#include "download/CURLer.h"

enum class ThirdFailure {
  Swallow,  // the result is empty after three failed attempts
  Throw     // the third attempt's runtime_error is passed on
};

// Bytes of a local file as they are (no terminator; empty when it cannot be read), or a Get
// buffer (ending in one zero byte). Blocks the calling thread. `control` (may be null) is
// handed to every attempt: a cancel or a passed deadline also ends the series of attempts.
ByteBuffer FetchDocument(const wxString& location, ThirdFailure onThirdFailure,
                         const RequestControl* control = nullptr);

// Up to three Get attempts on one CURLer, never a local file (control images, interval answer).
ByteBuffer FetchOverHttp(const wxString& url, ThirdFailure onThirdFailure,
                         const RequestControl* control = nullptr);
