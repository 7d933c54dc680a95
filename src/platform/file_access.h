// Reading and appending to files as bytes, by UTF-8 paths: the calls the download layer makes
// on the files it fetches and checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace lf {

// The file at `path` opened for reading its bytes as they are (no text translation), not
// inherited by programs the process starts; -1 when it cannot be opened (errno set).
int OpenForReading(const std::string& path);
// Up to `length` bytes at `offset`, whatever the descriptor's position (on Windows the read
// moves it): the count read, 0 at the end, -1 on an error.
long long ReadAt(int fd, void* buffer, size_t length, uint64_t offset);
// The size of the open file, or -1.
long long SizeOf(int fd);
void CloseFile(int fd);
// The file at `path` opened as a C stream with the C library's `mode` ("rb", "ab", "a+", ...),
// not inherited, and shared so that another descriptor can read it while it is open; null with
// errno set when it cannot be opened.
std::FILE* OpenStream(const std::string& path, const std::string& mode);
// OpenStream(path, "ab"): created when missing, every write lands at the end.
std::FILE* OpenForAppending(const std::string& path);
// Stops the open descriptor `fd` (one a library opened) from being inherited; false when the
// system refuses.
bool KeepFromChildren(int fd);
// Cuts the open file to zero bytes; the next write lands at byte 0.
bool TruncateToEmpty(std::FILE* file);
// `path` as std::filesystem's path type (on Windows: from UTF-8).
std::filesystem::path PathOf(const std::string& path);

}  // namespace lf
