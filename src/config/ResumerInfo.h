// The resume record: the download folder and, for every configured file, its identity and how
// many of its bytes are already on disk, kept in "resumer.xml" across runs.
//
// Threads: used on the user-interface thread only (start-up check, the download window).
// Ownership: the application holds the record; the window borrows it and updates byte counts.
//
// Every entry's file is named after its URL: the last segment of the URL's path, without query
// or fragment, percent-decoded (UrlFileName). The configuration refuses a URL that yields no
// name the system allows (empty, ".", "..", a separator or a control character); a stored
// record's entry with such a URL is left out where entries are made, with an error line in the
// log. So every local path a record hands out lies inside its download folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <wx/string.h>

#include "config/ConfigEntries.h"

class ResumeEntry {
 public:
  const wxString& GetGroup() const { return group_; }
  const wxString& GetId() const { return id_; }
  const wxString& GetUrl() const { return url_; }
  const wxString& GetHash() const { return hash_; }
  // The download folder joined with the file's name; empty until the record has a folder.
  const wxString& GetLocalPath() const { return localPath_; }

  uint64_t GetFileSize() const { return fileSize_; }
  void SetFileSize(uint64_t size) { fileSize_ = size; }
  uint64_t GetDownloadedSize() const { return downloadedSize_; }
  void SetDownloadedSize(uint64_t size) { downloadedSize_ = size; }

 private:
  friend class ResumerInfo;
  ResumeEntry() = default;

  wxString group_;
  wxString id_;
  wxString url_;
  wxString hash_;
  uint64_t fileSize_ = 0;
  uint64_t downloadedSize_ = 0;
  wxString localPath_;
};

class ResumerInfo {
 public:
  // An empty record: no folder, no entries, not resumable.
  ResumerInfo() = default;
  // The fresh record: one entry per file of the configuration, in its order, sizes 0.
  explicit ResumerInfo(const FileList& files);

  // The start-up check: the stored record at `path` when it matches `files` and the disk
  // (then resumable), otherwise the fresh record. Never throws; a rejection is logged at
  // debug level.
  static ResumerInfo Check(const FileList& files, const wxString& path);
  // Reads the record at `path`. Throws std::runtime_error ("Erro on load resumer " + reason).
  static ResumerInfo Load(const wxString& path);
  // Writes the record to `path` through a temporary file beside it, so an earlier record is
  // either replaced whole or left as it was. False when anything fails.
  bool Save(const wxString& path) const;
  // The record file's bytes; empty when the document cannot be made.
  std::string Serialize() const;

  // Sets the folder and computes the local path of every entry present.
  void SetDownloadDir(const wxString& folder);
  // The first entry whose URL equals `url` ignoring case, or null.
  ResumeEntry* FindByUrl(const wxString& url);
  const ResumeEntry* FindByUrl(const wxString& url) const;

  bool IsResumable() const { return resumable_; }
  const wxString& GetDownloadDir() const { return downloadDir_; }
  const std::vector<ResumeEntry>& GetEntries() const { return entries_; }
  std::vector<ResumeEntry>& GetEntries() { return entries_; }

  // The name of the file `url` is saved as, or empty when the system does not allow it.
  static wxString FileNameOfUrl(const wxString& url);
  // `folder` joined with FileNameOfUrl(url); empty when either is empty.
  static wxString LocalPathOf(const wxString& folder, const wxString& url);

 private:
  // Appends an entry unless its URL names no safe file; then logs an error and returns false.
  bool AddEntry(const wxString& group, const wxString& id, const wxString& url,
                const wxString& hash, uint64_t fileSize, uint64_t downloadedSize);

  bool resumable_ = false;
  wxString downloadDir_;
  std::vector<ResumeEntry> entries_;
};
