// Plain entries of the game configuration document, shared by the configuration and the
// resume record. Every absent attribute reads as an empty string.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <wx/string.h>

struct FileEntry {
  wxString group;
  wxString url;
  wxString hash;  // the file's size in bytes, as decimal text
  wxString id;
  // 64 hexadecimal digits of the file's SHA-256, or empty: then the file is not verified.
  wxString sha256 = wxString();
};
using FileList = std::vector<FileEntry>;

struct ActionEntry {
  wxString type;
  wxString target;
};

struct SeedEntry {
  wxString type;
  wxString url;
};

struct PatchEntry {
  wxString version;
  wxString url;
  wxString hash;
};

// What the machine identifier computation yields; computed by the report layer and handed
// to the configuration loader, which sits below it.
struct MachineIdentity {
  int64_t id = 0;
  wxString modelNumber;
  wxString serialNumber;
};
using MachineIdentityProvider = std::function<MachineIdentity()>;
