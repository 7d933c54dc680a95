// The machine identifier with its model and serial texts, as the configuration loader keeps
// them for the download reports. Computed silently; may block while disks are queried.
#pragma once

#include "config/ConfigEntries.h"

namespace lf {

MachineIdentity ComputeMachineIdentity();

}  // namespace lf
