// Building the download list from the resume record against the loopback server, and the
// free-space check through its seam.
#include "ui/DownloadList.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HttpTestServer.h"
#include "TempDir.h"
#include "config/MultiLang.h"
#include "config/ResumerInfo.h"
#include "download/ListSizing.h"
#include "ui/MessageBox.h"

using lf::CheckDiskSpace;
using lf::DiskSpace;
using lf::FreeSpaceQuery;
using lf::MakeDownloadList;
using lf::MessageBoxHandler;
using lf::QueryDiskSpace;
using lf::SetFreeSpaceQuery;
using lf::SetMessageBoxHandler;
using lf::NeededBytes;
using lf::SizeDownloadList;
using test_support::HttpReply;
using test_support::HttpRequest;
using test_support::HttpTestServer;
using test_support::TempDir;

namespace {

// The list as the window built it before the worker sized it: one size query after another.
uint64_t SequentialList(const ResumerInfo& record, DownloadItems& items) {
  // One CURLer asks for each entry's size in record order. A length counts as known only when it
  // is above zero and below 2^64, so a missing or zero length gives size 0 and known false. Only
  // the part not yet downloaded is needed: 5000 bytes with 1000 downloaded adds 4000, while 10
  // bytes with 50 downloaded adds nothing.
  CURLer curler;
  // Cleared first so the list holds only this record's entries.
  items.clear();
  uint64_t needed = 0;
  for (const ResumeEntry& entry : record.GetEntries()) {
    const double length = curler.GetContentLength(entry.GetUrl());
    const bool known = length > 0 && length < 18446744073709551616.0;
    const uint64_t size = known ? static_cast<uint64_t>(length) : 0;
    const uint64_t downloaded = entry.GetDownloadedSize();
    if (known && size > downloaded) needed += size - downloaded;
    items.push_back(std::make_unique<DownloadItem>(entry.GetGroup(), entry.GetId(),
                                                   entry.GetLocalPath(), entry.GetUrl(), size,
                                                   downloaded, known));
  }
  return needed;
}

// One file of a case: the reply its route gives, the downloaded size preset in its record entry,
// and whether its URL points at the unused port instead of the server.
struct File {
  std::string name;
  HttpReply reply;
  uint64_t downloaded = 0;
  bool unreachable = false;  // a port nobody listens on
};

// Gives a body of that many bytes with its length header; Unsized drops the header, Late holds the
// reply back for the given time, and Page marks a 700-byte body as HTML.
HttpReply Sized(size_t bytes) { return HttpReply::Text(std::string(bytes, 'x')); }
HttpReply Unsized(size_t bytes) {
  HttpReply reply = Sized(bytes);
  reply.omitContentLength = true;
  return reply;
}
HttpReply Late(HttpReply reply, std::chrono::milliseconds stall) {
  reply.stall = stall;
  return reply;
}
HttpReply Page() {
  HttpReply reply = Sized(700);
  reply.headers.push_back({"Content-Type", "text/html"});
  return reply;
}

// The side-by-side sizing gives the list, in order, and the bytes still needed exactly as the
// sequential one did, whatever the servers do; each file is asked once.
TEST(DownloadListBuild, SideBySideSizingMatchesTheSequentialList) {
  using namespace std::chrono_literals;
  // Taken once for all cases; the unreachable files point at this port, so their size query cannot
  // connect.
  const uint16_t nobody = HttpTestServer::UnusedPort();
  struct Case {
    const char* name;
    std::vector<File> files;
    uint64_t needed;
  };
  std::vector<Case> cases = {
      {"normal",
       {{"a.bin", Sized(5000), 1000},
        {"b.bin", Sized(300), 300},
        {"c.bin", Sized(10), 50},
        {"d.bin", Sized(0)},
        {"e.bin", Page()},
        {"f.html", Page()}},
       4700},
      {"no HEAD",
       {{"a.bin", HttpReply::Text("", 405), 40}, {"b.bin", HttpReply::Text("", 501)}},
       0},
      {"no length", {{"a.bin", Unsized(900)}, {"b.bin", Sized(100)}, {"c.bin", Unsized(5)}}, 100},
      {"a failing URL among good ones",
       {{"a.bin", Sized(100)},
        {"b.bin", HttpReply::Text("gone", 404)},
        {"c.bin", Sized(200)},
        {"d.bin", Sized(1), 0, true},
        {"e.bin", HttpReply::Text("oops", 500)},
        {"f.bin", Sized(300)}},
       600},
      {"a slow one",
       {{"a.bin", Late(Sized(111), 600ms)},
        {"b.bin", Sized(222)},
        {"c.bin", Late(Sized(333), 200ms)},
        {"d.bin", Sized(444)}},
       1110},
  };
  // Appended to the last case at n + 1 bytes each; 1 + 2 + ... + 20 = 210, so that case needs 1110
  // + 210 = 1320 bytes.
  for (size_t n = 0; n < 20; ++n) {  // more files than run at once
    cases.back().files.push_back({"many" + std::to_string(n) + ".bin", Sized(n + 1)});
    cases.back().needed += n + 1;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so its request count starts at zero.
    HttpTestServer server;
    FileList files;
    for (const File& file : c.files) {
      server.Route("/" + file.name, file.reply);
      const std::string url = file.unreachable
                                  ? "http://127.0.0.1:" + std::to_string(nobody) + "/" + file.name
                                  : server.Url("/" + file.name);
      files.push_back({"g-" + file.name, wxString::FromUTF8(url), "1", "id-" + file.name});
    }
    ResumerInfo record(files);
    TempDir dir;
    // The download folder is a scratch folder, so the local paths the items take (checked as
    // non-empty below) lie inside it.
    record.SetDownloadDir(wxString::FromUTF8(dir.Path().string().c_str()));
    // Downloaded sizes are set on the record's entries after it is built, in the same order as the
    // case's files.
    for (size_t i = 0; i < c.files.size(); ++i)
      record.GetEntries()[i].SetDownloadedSize(c.files[i].downloaded);

    DownloadItems sequential;
    const uint64_t sequentialNeeded = SequentialList(record, sequential);
    // Taken between the two runs: the sequential run's requests are the baseline that the
    // side-by-side run must match one for one.
    const size_t sequentialRequests = server.RequestCount();

    DownloadItems items;
    // A leftover item that MakeDownloadList must replace; the size check just after shows this,
    // since appending would leave one item too many.
    items.push_back(std::make_unique<DownloadItem>("old", "old", "old", "old", 1, 0));
    MakeDownloadList(record, items);
    ASSERT_EQ(items.size(), c.files.size());
    // MakeDownloadList only copies the entries; sizes stay unknown until SizeDownloadList fills
    // them in and returns the bytes needed.
    for (const auto& item : items) EXPECT_FALSE(item->IsSizeKnown());
    const uint64_t needed = SizeDownloadList(items, nullptr);

    EXPECT_EQ(needed, c.needed);
    EXPECT_EQ(needed, sequentialNeeded);
    // NeededBytes recomputes the same total from the sized items alone.
    EXPECT_EQ(NeededBytes(items), needed);
    ASSERT_EQ(sequential.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE(c.files[i].name);
      const ResumeEntry& entry = record.GetEntries()[i];
      EXPECT_EQ(items[i]->GetGroup(), entry.GetGroup());
      EXPECT_EQ(items[i]->GetId(), entry.GetId());
      EXPECT_EQ(items[i]->GetUrl(), entry.GetUrl());
      EXPECT_EQ(items[i]->GetLocalPath(), entry.GetLocalPath());
      EXPECT_FALSE(items[i]->GetLocalPath().empty());
      EXPECT_EQ(items[i]->GetSize(), sequential[i]->GetSize());
      EXPECT_EQ(items[i]->IsSizeKnown(), sequential[i]->IsSizeKnown());
      EXPECT_EQ(items[i]->GetDownloaded(), sequential[i]->GetDownloaded());
    }
    const auto requests = server.Requests();
    // Each run asked every reachable file once, so the server saw twice the sequential count; the
    // unreachable file never reaches it.
    EXPECT_EQ(requests.size(), 2 * sequentialRequests) << "one HEAD per reachable file, each time";
    for (const HttpRequest& request : requests) EXPECT_EQ(request.method, "HEAD");
  }
}

// Each test loads a one-message English text set and catches message boxes as "title|text|style"
// strings, answering OK. TearDown puts back a default-constructed query and the saved box handler,
// so neither leaks into later tests.
class FreeSpaceTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string document =
        "<texts><lang code=\"en\"><msg id=\"E_DISKFULL\">The disk is full.</msg></lang></texts>";
    texts_.LoadFromBytes(ByteBuffer(document.begin(), document.end()), "en");
    savedBox_ =
        SetMessageBoxHandler([this](const wxString& text, const wxString& title, long style) {
          boxes_.push_back(title + "|" + text + "|" + wxString::Format("%lx", style));
          return wxOK;
        });
  }
  void TearDown() override {
    SetFreeSpaceQuery(FreeSpaceQuery());
    SetMessageBoxHandler(savedBox_);
  }
  // Always writes freeBytes, even when the answer is unknown, and returns known as the query's
  // result.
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
  // Enough needs strictly more free space than is needed: 1000 free for 1000 needed, and 0 free
  // for 0 needed, are both NotEnough. The 4 GiB case checks sizes past 32 bits.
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
    // CheckDiskSpace is true only for Enough, and it shows one error box only for NotEnough, with
    // the E_DISKFULL text; an unknown answer shows nothing.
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

// Runs the real query, since no fixed one is set here. A scratch folder has at least one free byte
// but never UINT64_MAX, and a missing folder gives Unknown, which CheckDiskSpace refuses without a
// box.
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
