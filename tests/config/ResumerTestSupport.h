// The resume record tests' shared pieces: record documents, configuration entries and a
// scratch folder with a log file read back line by line.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NativePath.h"
#include "TempDir.h"
#include "config/ResumerInfo.h"
#include "config/ResumerMessages.h"
#include "gear/log/LogLine.h"
#include "gear/log/Logger.h"

namespace resumer_test {

namespace fs = std::filesystem;
using test_support::NativePath;
using test_support::ReadFileText;
using test_support::TempDir;

inline const std::string kFixtures = std::string(LF_FIXTURES_DIR) + "/resumer/";

inline wxString W(const std::string& text) { return wxString::FromUTF8(text.c_str()); }
inline std::string U(const wxString& text) { return std::string(text.utf8_str().data()); }

inline std::string CheckLine(const std::string& text) {
  return std::string(lf::log_line::kDebugTag) + resumer_messages::kCheckPrefix + text;
}
inline std::string LoadError(const std::string& reason) {
  return std::string(resumer_messages::kLoadErrorPrefix) + reason;
}

struct StoredFile {
  std::string url;
  std::string hash;
  std::string downloaded;
  std::string group = "g";
  std::string id = "i";
};

inline std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

inline std::string RecordXml(const std::string& folder, const std::vector<StoredFile>& files) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<resume>\n <download_dir>" +
                    Escape(folder) + "</download_dir>\n";
  for (const StoredFile& f : files) {
    xml += " <resume_file group=\"" + Escape(f.group) + "\" url=\"" + Escape(f.url) + "\" hash=\"" +
           Escape(f.hash) + "\" id=\"" + Escape(f.id) + "\" file_size=\"" + f.downloaded +
           "\" downloaded_size=\"" + f.downloaded + "\"/>\n";
  }
  return xml + "</resume>\n";
}

inline FileEntry Config(const std::string& url, const std::string& hash,
                        const std::string& group = "g", const std::string& id = "i") {
  return FileEntry{W(group), W(url), W(hash), W(id)};
}

inline std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder))
    names.push_back(item.path().filename().u8string());
  std::sort(names.begin(), names.end());
  return names;
}

// A scratch folder and a log file opened on it, read back as "[D] message" lines.
class ResumerTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(logger_.Open(W(logPath_))); }

  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::ifstream in(logPath_);
    for (std::string line; std::getline(in, line);) {
      size_t at = std::string::npos;
      for (const char* tag :
           {lf::log_line::kDebugTag, lf::log_line::kWarnTag, lf::log_line::kErrorTag}) {
        at = std::min(at, line.find(tag));
      }
      lines.push_back(at == std::string::npos ? line : line.substr(at));
    }
    return lines;
  }

  std::string Path(const std::string& name) const { return dir_.File(name); }
  wxString RecordPath() const { return W(dir_.File("resumer.xml")); }

  TempDir dir_;
  std::string logPath_ = dir_.File("test.log");
  Logger logger_;
};

// A download URL and the file name it is saved under; an empty name: refused.
struct NameCase {
  std::string url;
  std::string name;
};

// The name, and the path in a folder that it gives: inside the folder, or none at all.
inline void ExpectFileName(const NameCase& c) {
  SCOPED_TRACE(c.url);
  EXPECT_EQ(U(ResumerInfo::FileNameOfUrl(W(c.url))), c.name);
  const wxString local = ResumerInfo::LocalPathOf("/games/dl", W(c.url));
  if (c.name.empty()) {
    EXPECT_EQ(local, wxString());
  } else {
    EXPECT_EQ(U(local), "/games/dl" + NativePath("/") + c.name);
    EXPECT_EQ(fs::path(U(local)).lexically_normal().parent_path(), fs::path("/games/dl"));
  }
}

// Saving never leaves a half-written record: the fixture starts with an earlier record.
class ResumerSaveTest : public ResumerTest {
 protected:
  void SetUp() override {
    ResumerTest::SetUp();
    ResumerInfo old(FileList{Config("http://h/old.zip", "1")});
    old.SetDownloadDir("/old");
    ASSERT_TRUE(old.Save(RecordPath()));
    oldText_ = ReadFileText(U(RecordPath()));
    ASSERT_FALSE(oldText_.empty());
  }

  // A record larger than the earlier one, so a partial write would show.
  static ResumerInfo NewRecord() {
    ResumerInfo record(FileList(200, Config("http://h/some/new/file.zip", "123456789")));
    record.SetDownloadDir("/new");
    return record;
  }

  std::string oldText_;
};

}  // namespace resumer_test
