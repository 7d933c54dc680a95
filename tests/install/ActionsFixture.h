// What the action tests of both systems share: a download folder in a sandbox, a log file to
// read back, a configuration and seams that record what would be opened, and a resume record
// of two downloads.
#pragma once

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/log.h>
#include <wx/string.h>

#include "TempDir.h"
#include "config/GameConfig.h"
#include "config/ResumerInfo.h"
#include "gear/log/LogLine.h"
#include "gear/log/Logger.h"
#include "install/Actions.h"

namespace actions_test {

inline wxString W(const std::string& text) { return wxString::FromUTF8(text.c_str()); }
inline std::string U(const wxString& text) { return std::string(text.utf8_str()); }

// A test with a sandbox of its own, for a base that brings none.
class TempDirTest : public testing::Test {
 protected:
  test_support::TempDir sandbox_;
};

// `Base` brings `sandbox_`.
template <typename Base>
class ActionsFixture : public Base {
 protected:
  // Opens the log and makes the seams record what they are asked to open.
  void SetUpActions() {
    ASSERT_TRUE(logger_.Open(W(this->sandbox_.File("test.log"))));
    std::filesystem::create_directories(folder_);
    seams_.openFolder = [this](const wxString& folder) {
      opened_.push_back("folder:" + U(folder));
      return true;
    };
    seams_.openDocument = [this](const wxString& path) {
      opened_.push_back("document:" + U(path));
      return true;
    };
  }

  void AddAction(const std::string& type, const std::string& target) {
    config_.GetActions().push_back(ActionEntry{W(type), W(target)});
  }
  std::string Put(const std::string& name, const std::string& bytes) const {
    return this->sandbox_.Write("downloads/" + name, bytes);
  }

  // The log lines with `tag`, without time stamp, tag and the line end the file was written
  // with.
  std::vector<std::string> Lines(const char* tag) const {
    wxLog::FlushActive();
    std::vector<std::string> lines;
    std::ifstream in(this->sandbox_.File("test.log"), std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t at = line.find(tag);
      if (at != std::string::npos) lines.push_back(line.substr(at + std::strlen(tag)));
    }
    return lines;
  }
  std::vector<std::string> Errors() const { return Lines(lf::log_line::kErrorTag); }

  Logger logger_;
  std::string folder_ = this->sandbox_.File("downloads");
  GameConfig config_;
  lf::ExecuteSeams seams_;
  std::vector<std::string> opened_;
};

// `Actions` is an ActionsFixture.
template <typename Actions>
class ResumeFixture : public Actions {
 protected:
  // Two downloads in the configuration and the record, and the record's folder.
  void SetUpResume() {
    this->config_.GetFiles() = {FileEntry{"client", "http://files.test/Game.zip", "1000", "1"},
                                FileEntry{"client", "http://files.test/Music.zip", "2000", "2"}};
    record_ = ResumerInfo(this->config_.GetFiles());
    record_.SetDownloadDir(W(this->folder_));
    std::filesystem::create_directories(this->sandbox_.File("work"));
  }
  void SetResumerName(const std::string& name) {
    ControlEntry entry;
    entry.id = "Resumer_Name";
    entry.text = W(name);
    this->config_.GetWindow().ctrls.push_back(entry);
  }
  // Every file below the download folder, relative to it, sorted.
  std::vector<std::string> FilesLeft() const {
    std::vector<std::string> left;
    for (const auto& item : std::filesystem::recursive_directory_iterator(this->folder_)) {
      if (!item.is_directory()) {
        left.push_back(std::filesystem::relative(item.path(), this->folder_).string());
      }
    }
    std::sort(left.begin(), left.end());
    return left;
  }

  ResumerInfo record_;
};

}  // namespace actions_test
