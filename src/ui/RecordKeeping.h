// What the download worker needs from the window to keep the resume record on disk and to
// verify the files: the record's path, a copy of the record that it fills with the counts, and
// the configuration's digests.
#pragma once

#include <memory>

#include <wx/string.h>

#include "download/DownloadKeeper.h"

class GameConfig;
class ResumerInfo;

namespace lf {

// `recordPath` empty: the files are only verified. Made on the window's thread before the
// worker starts; the copy of `record` is the worker's from then on.
std::unique_ptr<lf::DownloadKeeper> MakeDownloadKeeper(const GameConfig& config,
                                                       const ResumerInfo& record,
                                                       const wxString& recordPath);

}  // namespace lf
