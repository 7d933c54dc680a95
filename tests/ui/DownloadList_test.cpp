// Building the download list from the resume record against the loopback server, and the
// free-space check through its seam.
#include "ui/DownloadList.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HttpTestServer.h"
#include "TempDir.h"
#include "config/MultiLang.h"
#include "config/ResumerInfo.h"
#include "ui/MessageBox.h"

namespace {

HttpReply HeadRefused() { return HttpReply::Text("", 405); }

TEST(DownloadListBuild, SizesFromHeadCountsFromTheRecord) {
  HttpTestServer server;
  HttpReply unsized = HttpReply::Text(std::string(900, 'n'));
  unsized.omitContentLength = true;
  server.Route("/a.bin", HttpReply::Text(std::string(5000, 'a')));
  server.Route("/b.bin", HeadRefused());
  server.Route("/c.bin", unsized);
  server.Route("/d.bin", HttpReply::Text(std::string(300, 'd')));
  server.Route("/e.bin", HttpReply::Text(""));
  FileList files;
  for (const char* name : {"a", "b", "c", "d", "e"})
    files.push_back({wxString("g-") + name, wxString::FromUTF8(server.Url(std::string("/") + name + ".bin").c_str()), "1", wxString("id-") + name});
  ResumerInfo record(files);
  TempDir dir;
  record.SetDownloadDir(wxString::FromUTF8(dir.Path().string().c_str()));
  record.GetEntries()[0].SetDownloadedSize(1000);
  record.GetEntries()[1].SetDownloadedSize(40);
  record.GetEntries()[3].SetDownloadedSize(300);

  CURLer curler;
  DownloadItems items;
  items.push_back(std::make_unique<DownloadItem>("old", "old", "old", "old", 1, 0));
  const uint64_t needed = BuildDownloadList(record, curler, items);

  struct Expected {
    uint64_t size;
    bool known;
    uint64_t downloaded;
  };
  const Expected expected[] = {
      {5000, true, 1000},
      {0, false, 40},  // HEAD answered 405: the size comes from the download
      {0, false, 0},   // no length
      {300, true, 300},
      {0, false, 0},   // an empty file is learned from its download
  };
  ASSERT_EQ(items.size(), 5u);
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    const ResumeEntry& entry = record.GetEntries()[i];
    EXPECT_EQ(items[i]->GetGroup(), entry.GetGroup());
    EXPECT_EQ(items[i]->GetId(), entry.GetId());
    EXPECT_EQ(items[i]->GetUrl(), entry.GetUrl());
    EXPECT_EQ(items[i]->GetLocalPath(), entry.GetLocalPath());
    EXPECT_FALSE(items[i]->GetLocalPath().empty());
    EXPECT_EQ(items[i]->GetSize(), expected[i].size);
    EXPECT_EQ(items[i]->IsSizeKnown(), expected[i].known);
    EXPECT_EQ(items[i]->GetDownloaded(), expected[i].downloaded);
  }
  EXPECT_EQ(needed, 4000u);
  // One HEAD per file over reused connections: only the reply without a length closes its own.
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 5u);
  for (const HttpRequest& request : requests) EXPECT_EQ(request.method, "HEAD");
  EXPECT_EQ(server.ConnectionCount(), 2u);
}

class FreeSpaceTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string document =
        "<texts><lang code=\"en\"><msg id=\"E_DISKFULL\">The disk is full.</msg></lang></texts>";
    texts_.LoadFromBytes(ByteBuffer(document.begin(), document.end()), "en");
    savedBox_ = SetMessageBoxHandler([this](const wxString& text, const wxString& title, long style) {
      boxes_.push_back(title + "|" + text + "|" + wxString::Format("%lx", style));
      return wxOK;
    });
  }
  void TearDown() override {
    SetFreeSpaceQuery(FreeSpaceQuery());
    SetMessageBoxHandler(savedBox_);
  }
  static FreeSpaceQuery Fixed(bool known, uint64_t freeBytes) {
    return [known, freeBytes](const wxString&, uint64_t& out) {
      out = freeBytes;
      return known;
    };
  }

  MultiLang texts_;
  MessageBoxHandler savedBox_;
  std::vector<wxString> boxes_;
};

TEST_F(FreeSpaceTest, EnoughNotEnoughUnknown) {
  struct Case {
    const char* name;
    bool known;
    uint64_t freeBytes;
    uint64_t needed;
    DiskSpace answer;
  };
  const Case cases[] = {
      {"more free than needed", true, 1001, 1000, DiskSpace::Enough},
      {"exactly as much free as needed", true, 1000, 1000, DiskSpace::NotEnough},
      {"less free", true, 999, 1000, DiskSpace::NotEnough},
      {"nothing needed, nothing free", true, 0, 0, DiskSpace::NotEnough},
      {"beyond 4 GiB", true, 5ull << 32, 4ull << 32, DiskSpace::Enough},
      {"unknown", false, 0, 0, DiskSpace::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.clear();
    SetFreeSpaceQuery(Fixed(c.known, c.freeBytes));
    EXPECT_EQ(QueryDiskSpace("/anywhere", c.needed), c.answer);
    EXPECT_EQ(CheckDiskSpace("/anywhere", c.needed, texts_), c.answer == DiskSpace::Enough);
    if (c.answer == DiskSpace::NotEnough) {
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(boxes_[0], wxString("Error|The disk is full.|") +
                               wxString::Format("%lx", static_cast<long>(wxOK | wxICON_ERROR)));
    } else {
      EXPECT_TRUE(boxes_.empty());
    }
  }
}

TEST_F(FreeSpaceTest, RealQueryOnAFolderAndAMissingOne) {
  TempDir dir;
  const wxString folder = wxString::FromUTF8(dir.Path().string().c_str());
  EXPECT_EQ(QueryDiskSpace(folder, 1), DiskSpace::Enough);
  EXPECT_EQ(QueryDiskSpace(folder, UINT64_MAX), DiskSpace::NotEnough);
  EXPECT_EQ(QueryDiskSpace(folder + "/missing/deeper", 1), DiskSpace::Unknown);
  EXPECT_FALSE(CheckDiskSpace(folder + "/missing/deeper", 1, texts_));
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
