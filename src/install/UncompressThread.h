// The extraction worker: once the download is complete it joins archives downloaded as
// numbered volumes, adds up what all archives hold, extracts each archive into the folder that
// holds it and deletes it, and reports to the window with Status events.
//
// Threads: created and driven by the window through Threader; the body runs on its own
// thread (large files are written by a second one of its own, which ends with each archive)
// and touches only its own fields, the archives and their folders. The window reads
// only the Status copies in the events (ID_UNCOMPRESS_*). Pausing and stopping take effect at
// each entry and each block read (and each volume block while joining); the blocks already
// handed to the writing thread, 1 MiB at most, are still written.
//
// Events: ID_UNCOMPRESS_STATUS with STATUS_UNCOMPRESS_START (always, message: the text of
// "S_UNCOMPRESSING") and STATUS_UNCOMPRESS_PROGRESS (at most every 200 ms); then either
// ID_UNCOMPRESS_STOPPED (STATUS_UNCOMPRESS_STOPPED) after a stop, or ID_UNCOMPRESS_COMPLETED
// (STATUS_UNCOMPRESS_DONE). totalSize is the uncompressed size of all archives and
// totalDownloaded the bytes extracted so far. When an archive could not be extracted, the
// completion's message is "E_UNEXPECTED" instead of the start text, and that archive is kept.
//
// What is written: on Linux an entry made on a Unix-like system keeps its read, write and
// execute bits (never set-id or sticky bits; the umask applies), and its link when the link's
// relative target stays inside the folder; other archives give files the default mode. On
// Windows the archive's modes are ignored and no link is made (each is logged as passed over).
// Nothing is written through a link. A damaged entry (checksum, inflate error, data cut short)
// is logged with its name and reason, its partial file removed, and the next entry extracted;
// so is an entry whose name the system cannot hold (on Windows: "NUL", "a:b", "x." ...); the
// archive then counts as failed. An archive of no entries extracts to nothing and succeeds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wx/string.h>

#include "download/Status.h"
#include "download/Thread.h"

class MultiLang;
class wxEvtHandler;

extern const int ID_UNCOMPRESS_STATUS;
extern const int ID_UNCOMPRESS_STOPPED;
extern const int ID_UNCOMPRESS_COMPLETED;

class UncompressThread : public Thread {
 public:
  // `archives`: full paths, in the configuration's order (copied). The start text is the
  // text of "S_UNCOMPRESSING" in `texts` (empty without texts).
  UncompressThread(const std::vector<wxString>& archives, wxEvtHandler* window, Thread** slot,
                   wxCriticalSection* lock, const MultiLang* texts);
  // The same with the start text given, for a caller without the texts (the benchmark).
  UncompressThread(const std::vector<wxString>& archives, wxEvtHandler* window, Thread** slot,
                   wxCriticalSection* lock, const wxString& startText);

  // Leaves every archive and volume in place: nothing joined, nothing deleted; numbered
  // volumes are then read where they are, as one archive. Set before the start.
  void SetKeepArchives(bool keep) { keepArchives_ = keep; }

 protected:
  ExitCode Entry() override;

 private:
  struct Archive;
  class ArchiveExtraction;

  void CheckStop();
  void Post(int id);
  void PostGated(int id);
  bool JoinVolumes(Archive& archive);
  // The bytes extraction of `archive` writes (links and passed-over entries not counted).
  uint64_t ExtractedSize(const Archive& archive);
  bool Extract(const Archive& archive);

  std::vector<wxString> archives_;
  wxEvtHandler* window_;
  wxString startText_;
  std::shared_ptr<TimeChecker> gate_;
  std::shared_ptr<Status> status_;
  bool keepArchives_ = false;
};
