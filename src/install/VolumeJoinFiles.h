// The file calls that joining volumes makes, one side per system. Descriptors are the C
// runtime's; paths are what the platform layer takes (UTF-8 on Windows). Failures leave errno
// set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace lf::volume_join::files {

// The characters that end a path's folder part.
extern const char* const kSeparators;

bool Exists(const std::string& path);
// The first volume, opened for writing at explicit offsets; -1 on failure.
int OpenFirst(const std::string& path);
// A later volume, opened for reading; -1 on failure, EISDIR when it is no plain file.
int OpenLater(const std::string& path);
// The size of the open file, or -1.
int64_t SizeOf(int fd);
// Copies the whole of `in` into `out` from `offset` on; `checkpoint` runs between blocks and
// may throw. False with `err` set.
bool CopyAll(int in, int out, int64_t offset, const std::function<void()>& checkpoint, int* err);
// Cuts the open file back to `size` bytes.
void CutBack(int fd, int64_t size);
void Close(int fd);
void Remove(const std::string& path);

}  // namespace lf::volume_join::files
