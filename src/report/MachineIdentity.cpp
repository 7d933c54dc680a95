#include "report/MachineIdentity.h"

#include "report/diskInfo.h"

namespace lf {

namespace {

// The texts are device bytes: UTF-8 when they are, else one character per byte.
wxString FromDeviceText(const char* text) {
  wxString converted = wxString::FromUTF8(text);
  if (converted.empty() && *text) converted = wxString::From8BitData(text);
  return converted;
}

}  // namespace

MachineIdentity ComputeMachineIdentity() {
  diskInfo info(0, nullptr);
  MachineIdentity identity;
  identity.id = info.ComputeMachineId();
  identity.modelNumber = FromDeviceText(info.modelNumber());
  identity.serialNumber = FromDeviceText(info.serialNumber());
  return identity;
}

}  // namespace lf
