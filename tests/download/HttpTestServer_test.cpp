// The shared loopback server, exercised with plain libcurl so that its replies are known to be
// what the other tests assume.
#include "HttpTestServer.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <curl/curl.h>
#include <gtest/gtest.h>

using test_support::HttpReply;
using test_support::HttpRequest;
using test_support::HttpTestServer;

namespace {

// Collects what one request produced: libcurl's result code, the HTTP status, the raw header lines
// and the body.
struct Response {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string headers;
  std::string body;
};

// Serves as both the body and the header callback, appending to the std::string given as user
// data; it returns the full count, because libcurl aborts the transfer when a callback accepts
// fewer bytes.
size_t Append(char* data, size_t size, size_t count, void* text) {
  static_cast<std::string*>(text)->append(data, size * count);
  return size * count;
}

// One request with plain libcurl; `header` is an extra request header line when not empty.
Response Fetch(const std::string& url, const std::string& header = "",
               const std::function<void(CURL*)>& setup = {}) {
  Response response;
  CURL* curl = curl_easy_init();
  // With no extra header the list stays null, so libcurl sends only its own headers.
  curl_slist* headers = header.empty() ? nullptr : curl_slist_append(nullptr, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.headers);
  // A cap of 30 seconds turns a server that never answers into a failed test instead of a hung
  // one.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  // The setup callback runs after the defaults above, so a test can replace any of them.
  if (setup) setup(curl);
  response.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  curl_easy_cleanup(curl);
  // The header list is freed only after cleanup, because the handle refers to it until then.
  curl_slist_free_all(headers);
  return response;
}

TEST(HttpTestServer, RangeTable) {
  struct Case {
    const char* range;  // the Range header sent, "" for none
    bool ignoreRange;
    long status;
    std::string body;
    std::string contentRange;
  };
  const Case cases[] = {
      {"", false, 200, "abcdefghij", ""},
      {"Range: bytes=2-4", false, 206, "cde", "bytes 2-4/10"},
      {"Range: bytes=7-", false, 206, "hij", "bytes 7-9/10"},
      {"Range: bytes=8-5000", false, 206, "ij", "bytes 8-9/10"},
      {"Range: bytes=-3", false, 206, "hij", "bytes 7-9/10"},
      {"Range: bytes=10-", false, 416, "", "bytes */10"},
      {"Range: bytes=2-4", true, 200, "abcdefghij", ""},
  };
  HttpTestServer server;
  // One server serves every case, and Route replaces the /f reply on each pass.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    HttpReply reply = HttpReply::Text("abcdefghij");
    reply.ignoreRange = c.ignoreRange;
    server.Route("/f", reply);
    Response response = Fetch(server.Url("/f"), c.range);
    EXPECT_EQ(response.code, CURLE_OK);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    // The match includes the trailing CRLF, so a longer value that merely starts with the expected
    // one does not pass.
    if (c.contentRange.empty())
      EXPECT_EQ(response.headers.find("Content-Range"), std::string::npos);
    else
      EXPECT_NE(response.headers.find("Content-Range: " + c.contentRange + "\r\n"),
                std::string::npos)
          << response.headers;
  }
}

// Every shape carries the same 5000-byte body. The header column checks the framing the server
// chose: chunked encoding, a Content-Length, or Connection: close when the length is left out. The
// dropped shapes end in CURLE_PARTIAL_FILE with only the bytes sent before the cut.
TEST(HttpTestServer, BodyShapes) {
  const std::string body(5000, 'b');
  HttpReply chunked = HttpReply::Text(body);
  chunked.chunkSize = 1000;
  HttpReply slow = HttpReply::Text(body);
  slow.slowBytes = 700;
  slow.slowInterval = std::chrono::milliseconds(5);
  HttpReply closeDelimited = HttpReply::Text(body);
  closeDelimited.omitContentLength = true;
  HttpReply dropped = HttpReply::Text(body);
  dropped.dropAfter = 1234;
  // This copies the chunked reply, so the cut happens inside chunked framing. The 1500 received
  // shows that dropAfter counts body bytes, not chunk-size lines.
  HttpReply droppedChunked = chunked;
  droppedChunked.dropAfter = 1500;
  struct Case {
    const char* name;
    HttpReply reply;
    CURLcode code;
    size_t received;
    const char* header;
  };
  const Case cases[] = {
      {"chunked", chunked, CURLE_OK, 5000, "Transfer-Encoding: chunked"},
      {"slow", slow, CURLE_OK, 5000, "Content-Length: 5000"},
      {"close-delimited", closeDelimited, CURLE_OK, 5000, "Connection: close"},
      {"dropped", dropped, CURLE_PARTIAL_FILE, 1234, "Content-Length: 5000"},
      {"dropped chunked", droppedChunked, CURLE_PARTIAL_FILE, 1500, "Transfer-Encoding: chunked"},
  };
  HttpTestServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.Route("/f", c.reply);
    Response response = Fetch(server.Url("/f"));
    EXPECT_EQ(response.code, c.code);
    EXPECT_EQ(response.body, body.substr(0, c.received));
    EXPECT_NE(response.headers.find(c.header), std::string::npos) << response.headers;
  }
}

TEST(HttpTestServer, HeadPromisesTheLengthWithoutABody) {
  HttpTestServer server;
  server.Route("/f", HttpReply::Text("abcdefghij"));
  // CURLOPT_NOBODY makes libcurl send HEAD, so the reply promises 10 bytes and sends none.
  Response response =
      Fetch(server.Url("/f"), "", [](CURL* curl) { curl_easy_setopt(curl, CURLOPT_NOBODY, 1L); });
  EXPECT_EQ(response.code, CURLE_OK);
  EXPECT_NE(response.headers.find("Content-Length: 10\r\n"), std::string::npos);
  EXPECT_EQ(response.body, "");
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.Requests()[0].method, "HEAD");
}

// Bodies arrive three ways: a small one inline, 300000 bytes after an Expect: 100-continue header,
// and a chunked body with no Content-Length. The handler answers with the size it received.
TEST(HttpTestServer, RecordsRequestBodies) {
  HttpTestServer server;
  server.SetHandler([](const HttpRequest& request) {
    return HttpReply::Text(std::to_string(request.body.size()));
  });
  const std::string small = "{\"Key\":\"\"}";
  const std::string large(300000, 'j');
  Fetch(server.Url("/post?x=1"), "",
        [&](CURL* curl) { curl_easy_setopt(curl, CURLOPT_POSTFIELDS, small.c_str()); });
  Fetch(server.Url("/post"), "Expect: 100-continue",
        [&](CURL* curl) { curl_easy_setopt(curl, CURLOPT_POSTFIELDS, large.c_str()); });
  Response chunked = Fetch(server.Url("/chunked"), "Transfer-Encoding: chunked", [&](CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, small.c_str());
  });
  // The chunked body decodes to the 10 bytes of `small`, so the reply is "10".
  EXPECT_EQ(chunked.body, std::to_string(small.size()));

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/post?x=1");
  EXPECT_EQ(requests[0].Path(), "/post");
  EXPECT_EQ(requests[0].body, small);
  EXPECT_EQ(requests[1].body, large);
  EXPECT_EQ(requests[1].Header("Expect"), "100-continue");
  EXPECT_EQ(requests[2].body, small);
  // The lowercase name still finds the header, so Header matches names regardless of case.
  EXPECT_EQ(requests[2].Header("transfer-encoding"), "chunked");
}

// A single easy handle is reused for all three requests. libcurl keeps the connection between
// them, so the server sees one connection carrying three requests.
TEST(HttpTestServer, KeepsConnectionsAlive) {
  HttpTestServer server;
  server.Route("/a", HttpReply::Text("1"));
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  for (int i = 0; i < 3; ++i) {
    curl_easy_setopt(curl, CURLOPT_URL, server.Url("/a").c_str());
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
  }
  curl_easy_cleanup(curl);
  EXPECT_EQ(body, "111");
  EXPECT_EQ(server.RequestCount(), 3u);
  EXPECT_EQ(server.ConnectionCount(), 1u);
}

// A stall as long as the longest wait ends at once when the server is destroyed: the client
// gets the connection closed with nothing, not the reply that would follow the stall.
TEST(HttpTestServer, StoppingCutsAStalledReplyShort) {
  // These are declared outside the server's scope, so the thread can fill them in after the server
  // is gone.
  Response response;
  std::thread client;
  {
    HttpTestServer server;
    HttpReply late = HttpReply::Text("late");
    late.stall = HttpTestServer::kClientTimeout;
    server.Route("/late", late);
    const std::string url = server.Url("/late");
    client = std::thread([&response, url] { response = Fetch(url); });
    // Waiting for the recorded request makes the destructor run during the stall, not before the
    // request has arrived.
    EXPECT_TRUE(server.WaitForRequests(1));
  }
  client.join();
  // CURLE_GOT_NOTHING means the connection closed before any reply byte was sent.
  EXPECT_EQ(response.code, CURLE_GOT_NOTHING);
  EXPECT_EQ(response.body, "");
}

TEST(HttpTestServer, TlsWithTheThrowawayCertificateTrusted) {
  HttpTestServer server(HttpTestServer::Transport::Tls);
  server.Route("/doc", HttpReply::Text("over tls"));
  // rfind at position 0 is a prefix test.
  ASSERT_EQ(server.Url("/doc").rfind("https://127.0.0.1:", 0), 0u);
  const std::string pem = server.CertificatePem();
  Response response = Fetch(server.Url("/doc"), "", [&](CURL* curl) {
    // CURL_BLOB_COPY makes libcurl keep its own copy of the PEM. The const_cast only fits
    // curl_blob's non-const data pointer.
    curl_blob blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
  });
  EXPECT_EQ(response.code, CURLE_OK);
  EXPECT_EQ(response.body, "over tls");
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(HttpTestServer, UnknownPathIs404AndHandlerFailureIs500) {
  HttpTestServer server;
  // A path with neither a route nor a handler gets 404. Once a handler is set, an exception it
  // throws becomes a 500 whose body carries the exception's text.
  EXPECT_EQ(Fetch(server.Url("/nothing")).status, 404);
  server.SetHandler([](const HttpRequest&) -> HttpReply { throw std::runtime_error("boom"); });
  Response response = Fetch(server.Url("/x"));
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.body, "handler failed: boom");
}

}  // namespace
