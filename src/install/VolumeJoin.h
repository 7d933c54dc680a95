// Archives downloaded as numbered volumes ("x.zip.001", "x.zip.002", ...) are joined into the
// first volume before they are read.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lf::volume_join {

// The volumes of `archive` when its last extension is "001" in any case: the archive itself,
// then the same name with ".002", ".003", ... for as long as such a file exists. Otherwise
// just the archive.
std::vector<std::string> Collect(const std::string& archive);

enum class Result { kNothingToJoin, kJoined, kFailed };

// Appends every later volume to the first, in order, deleting each once it was appended.
// Every volume is opened before anything changes, so a volume that cannot be read or a first
// volume that cannot be written stops the join with all volumes as they were. `checkpoint` is
// called before each volume and between blocks; when it throws, the first volume is cut back
// to its length before the volume being appended and the exception passes on. `error` gets
// the log line of a failure.
Result Join(const std::vector<std::string>& volumes, const std::function<void()>& checkpoint,
            std::string* error);

// Deletes the archive or volume at `path`; a failure is ignored.
void Remove(const std::string& path);

}  // namespace lf::volume_join
