// Refuses a second running copy of the program for the same configuration location.
#pragma once

#include <wx/string.h>

#include "platform/named_lock.h"

class RerunProtector {
 public:
  // Takes the machine-wide lock "Global\" + the lower-cased key. False when another copy
  // (of any user) holds it; the lock held before, if any, is released either way.
  bool Protect(const wxString& instanceKey);

 private:
  lf::NamedLock lock_;
};
