#include "app/RerunProtector.h"

bool RerunProtector::Protect(const wxString& instanceKey) {
  lock_.Release();
  // Lower-casing makes keys that differ only in case share one lock.
  const wxString name = "Global\\" + instanceKey.Lower();
  return lock_.Acquire(std::string(name.utf8_str()));
}
