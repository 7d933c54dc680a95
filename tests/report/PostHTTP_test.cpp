/*
 * Tests PostHTTP::Post against an HttpTestServer on loopback: the shape of the request, which
 * replies count as success, URLs it refuses, unreachable and silent servers, scheme spelling and
 * TLS trust, redirects and an environment proxy. Each test routes paths on a server, posts, then
 * checks the returned flag, the response string and the requests the server recorded. The response
 * starts as kUntouched so a failed Post can be seen to leave it alone. The fixture clears the
 * proxy variables for every test, so requests go straight to the local servers.
 */
#include "report/PostHTTP.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/utils.h>

#include "HttpTestServer.h"

using test_support::HttpReply;
using test_support::HttpRequest;
using test_support::HttpTestServer;

namespace {

// Sentinel put into the response before each Post: a failure must leave it as is, a success must
// replace it.
constexpr char kUntouched[] = "untouched";

// Sets (or unsets, for nullopt) an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The prior value is read before anything changes, so the destructor can put it back; old_ stays
  // empty when the variable was unset, and the destructor then unsets it again.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    wxString old;
    if (wxGetEnv(name, &old)) old_ = old.ToStdString();
    if (value) {
      wxSetEnv(name, *value);
    } else {
      wxUnsetEnv(name);
    }
  }
  // Restores the state found at construction, whatever the test set in between.
  ~ScopedEnv() {
    if (old_) {
      wxSetEnv(name_, *old_);
    } else {
      wxUnsetEnv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; every use here passes a string
  // literal.
  const char* name_;
  std::optional<std::string> old_;
};

// No proxy from the environment of whoever runs the tests: the requests go to loopback.
class PostHTTPTest : public testing::Test {
 protected:
  // Members are built before each test body and destroyed after it, so every test runs with these
  // variables unset and the runner's own values return afterwards.
  ScopedEnv httpProxy_{"http_proxy", std::nullopt};
  ScopedEnv httpsProxy_{"https_proxy", std::nullopt};
  ScopedEnv httpsProxyUpper_{"HTTPS_PROXY", std::nullopt};
  ScopedEnv allProxy_{"all_proxy", std::nullopt};
  ScopedEnv allProxyUpper_{"ALL_PROXY", std::nullopt};
};

TEST_F(PostHTTPTest, SendsTheBodyAsJsonPostAndReturnsTheAnswer) {
  HttpTestServer server;
  server.Route("/seed/post", HttpReply::Text("{\"Result\":true}"));
  // Longer than libcurl's threshold for "Expect: 100-continue", with every byte value in it.
  std::string body;
  // i % 256 cycles through 0..255, so the body holds NUL and high bytes; 3000 bytes are 11 full
  // cycles plus 184.
  for (int i = 0; i < 3000; ++i) body.push_back(static_cast<char>(i % 256));

  PostHTTP client;
  std::string response = kUntouched;
  // The query string must reach the server unchanged as part of the target.
  ASSERT_TRUE(client.Post(server.Url("/seed/post?a=1&b=2"), body, response));
  EXPECT_EQ(response, "{\"Result\":true}");

  const std::vector<HttpRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const HttpRequest& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/seed/post?a=1&b=2");
  EXPECT_EQ(request.Header("Content-Type"), "application/json");
  EXPECT_EQ(request.Header("User-Agent"), "BRIDGEDISPATCHER");
  EXPECT_EQ(request.Header("Content-Length"), "3000");
  // No Expect and no Transfer-Encoding, with a Content-Length of 3000: the body goes out at once
  // with its length, not in chunks or after a 100 Continue.
  EXPECT_FALSE(request.HasHeader("Expect"));
  EXPECT_FALSE(request.HasHeader("Transfer-Encoding"));
  EXPECT_EQ(request.body, body);
}

TEST_F(PostHTTPTest, OnlyStatus200WithAWholeBodySucceeds) {
  struct Case {
    const char* name;
    HttpReply reply;
    bool ok;
    std::string response;  // when ok
  };
  // Built with an explicit length of 8 because the embedded NUL would end a plain char*
  // constructor at one byte.
  const std::string binary("a\0b\xff\r\n{}", 8);
  HttpReply chunked = HttpReply::Text("{\"Result\" : true, \"Key\" : \"k-123\"}");
  chunked.chunkSize = 3;
  HttpReply trickled = HttpReply::Text(binary);
  trickled.slowBytes = 2;
  trickled.slowInterval = std::chrono::milliseconds(20);
  HttpReply untilClose = HttpReply::Text("closing body");
  untilClose.omitContentLength = true;
  HttpReply dropped = HttpReply::Text("0123456789");
  // The connection is dropped after 4 of the 10 body bytes, so the reply is incomplete and must
  // count as failure.
  dropped.dropAfter = 4;
  // Chunked, trickled, close-terminated and empty 200s all succeed; any other status fails even
  // with a body, and so does a 200 cut short.
  const std::vector<Case> cases = {
      {"200 in chunks", chunked, true, chunked.body},
      {"200 in slow pieces", trickled, true, binary},
      {"200 ended by close", untilClose, true, "closing body"},
      {"200 empty", HttpReply::Text(""), true, ""},
      {"204 with a body", HttpReply::Text("{\"Result\":true}", 204), false, ""},
      {"201", HttpReply::Text("{}", 201), false, ""},
      {"500 with a body", HttpReply::Text("{\"Result\":true}", 500), false, ""},
      {"404", HttpReply::Text("", 404), false, ""},
      {"200 cut short", dropped, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server per case keeps RequestCount to that case's single Post.
    HttpTestServer server;
    server.Route("/r", c.reply);
    PostHTTP client;
    std::string response = kUntouched;
    EXPECT_EQ(client.Post(server.Url("/r"), "{}", response), c.ok);
    EXPECT_EQ(response, c.ok ? c.response : kUntouched);
    // Exactly one request per case: a failure is not retried.
    EXPECT_EQ(server.RequestCount(), 1u);
  }
}

TEST_F(PostHTTPTest, UrlsItDoesNotSendAndUnreachableServers) {
  HttpTestServer server;
  server.Route("/r", HttpReply::Text("{}"));
  const std::string port = std::to_string(server.Port());
  // Without a scheme the URL is refused even though host and port name the running server, rather
  // than taken as http.
  const std::vector<std::string> urls = {
      "",
      "127.0.0.1:" + port + "/r",
      "ftp://127.0.0.1:" + port + "/r",
      "file:///etc/hostname",
      "http://127.0.0.1:" + std::to_string(HttpTestServer::UnusedPort()) + "/r",
  };
  // Each URL fails without touching the response; the final count of zero shows none of them, not
  // even the scheme-less one, reached the server.
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    PostHTTP client;
    std::string response = kUntouched;
    EXPECT_FALSE(client.Post(url, "{}", response));
    EXPECT_EQ(response, kUntouched);
  }
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(PostHTTPTest, AFailureClosesTheSessionAndTheNextPostStartsAfresh) {
  HttpTestServer server;
  server.Route("/ok", HttpReply::Text("fine"));
  server.Route("/bad", HttpReply::Text("no", 500));
  PostHTTP client;
  std::string response;
  // Both posts to /ok reuse one connection, so ConnectionCount stays at 1.
  EXPECT_TRUE(client.Post(server.Url("/ok"), "1", response));
  EXPECT_TRUE(client.Post(server.Url("/ok"), "2", response));
  EXPECT_EQ(server.ConnectionCount(), 1u);
  EXPECT_FALSE(client.Post(server.Url("/bad"), "3", response));
  // Cleared so that "fine" can only come from the fourth Post.
  response.clear();
  EXPECT_TRUE(client.Post(server.Url("/ok"), "4", response));
  EXPECT_EQ(response, "fine");
  // The failed Post closed the session, so the fourth Post opened a second connection; four
  // requests show none was retried.
  EXPECT_EQ(server.ConnectionCount(), 2u);
  EXPECT_EQ(server.RequestCount(), 4u);
}

// The server stalls far longer than the client's time-out; a client without one would get the
// late 200 and succeed.
TEST_F(PostHTTPTest, AServerThatFallsSilentEndsTheRequest) {
  struct Case {
    const char* name;
    HttpReply reply;
  };
  HttpReply silentBeforeStatus = HttpReply::Text("{\"Result\":true}");
  // The server waits before sending even the status line.
  silentBeforeStatus.stall = std::chrono::seconds(15);
  HttpReply silentInBody = HttpReply::Text("{\"Result\":true}");
  silentInBody.slowBytes = 4;
  // Here the status and the first bytes arrive, then the server goes quiet inside the body.
  silentInBody.slowInterval = std::chrono::seconds(15);
  for (const Case& c : {Case{"before the status line", silentBeforeStatus},
                        Case{"inside the body", silentInBody}}) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    server.Route("/slow", c.reply);
    PostHTTP client;
    std::string response = kUntouched;
    // The time-out ends the request as a failure and the late answer never reaches the response.
    EXPECT_FALSE(client.Post(server.Url("/slow"), "{}", response));
    EXPECT_EQ(response, kUntouched);
  }
}

// One scheme test: the server's transport, the scheme's spelling in the URL, whether the client
// trusts the server's certificate, and the expected outcome.
struct SchemeCase {
  const char* name;
  HttpTestServer::Transport transport;
  const char* scheme;
  bool trust;
  bool ok;
};

void PostWithScheme(const SchemeCase& c) {
  using T = HttpTestServer::Transport;
  HttpTestServer server(c.transport);
  server.Route("/t", HttpReply::Text("answer"));
  PostHTTP client;
  // Trust is only given for a TLS server; for a plain server the trust flag changes nothing.
  if (c.trust && c.transport == T::Tls) client.TrustCertificates(server.CertificatePem());
  const std::string url =
      std::string(c.scheme) + "://127.0.0.1:" + std::to_string(server.Port()) + "/t";
  std::string response = kUntouched;
  EXPECT_EQ(client.Post(url, "{}", response), c.ok);
  EXPECT_EQ(response, c.ok ? "answer" : kUntouched);
  // Only success fixes the count at one; failing cases check just the flag and the response.
  if (c.ok) {
    EXPECT_EQ(server.RequestCount(), 1u);
  }
}

// Without a TLS server: a request that asks for TLS fails against a plain one.
TEST_F(PostHTTPTest, TheSchemeHttpsInAnyCaseNeverGoesInTheClear) {
  using T = HttpTestServer::Transport;
  // The scheme is read without regard to case: "HTTP" still posts in the clear, while "https" and
  // "HTTPS" against a plain server both fail, with or without trust.
  const std::vector<SchemeCase> cases = {
      {"https to a plain server", T::Plain, "https", true, false},
      {"HTTPS in capitals never goes in the clear", T::Plain, "HTTPS", false, false},
      {"HTTP in capitals", T::Plain, "HTTP", false, true},
  };
  for (const SchemeCase& c : cases) {
    SCOPED_TRACE(c.name);
    PostWithScheme(c);
  }
}

TEST_F(PostHTTPTest, TheSchemeHttpsInAnyCaseUsesTls) {
  using T = HttpTestServer::Transport;
  // An untrusted certificate fails, so verification is on; capitals and mixed case reach TLS just
  // as "https" does.
  const std::vector<SchemeCase> cases = {
      {"https to a trusted TLS server", T::Tls, "https", true, true},
      {"https to an untrusted TLS server", T::Tls, "https", false, false},
      {"HTTPS in capitals to a TLS server", T::Tls, "HTTPS", true, true},
      {"Https mixed case to a TLS server", T::Tls, "Https", true, true},
  };
  for (const SchemeCase& c : cases) {
    SCOPED_TRACE(c.name);
    PostWithScheme(c);
  }
}

// A service that moved: the POST and its body follow 301, 302, 307 and 308; a 303 (which asks
// for a GET) and endless redirects fail.
TEST_F(PostHTTPTest, RedirectsKeepThePostAndItsBody) {
  struct Case {
    const char* name;
    int status;
    // With hops = 3 the chain is /hop0 to /hop1 to /hop2 to /seed, four requests in all.
    int hops;  // redirects before the answer
    bool ok;
  };
  const std::vector<Case> cases = {
      {"308", 308, 1, true},
      {"301", 301, 1, true},
      {"302", 302, 1, true},
      {"307", 307, 1, true},
      {"303", 303, 1, false},
      {"ten 308s", 308, PostHTTP::kMaxRedirects, true},
      {"eleven 308s", 308, PostHTTP::kMaxRedirects + 1, false},
  };
  const std::string body = "{\"seed\" : \"sealed\"}";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    // Each hop points at the next, and the last at /seed.
    for (int i = 0; i < c.hops; ++i) {
      server.Route(
          "/hop" + std::to_string(i),
          HttpReply::Redirect(i + 1 < c.hops ? "/hop" + std::to_string(i + 1) : "/seed", c.status));
    }
    server.Route("/seed", HttpReply::Text("{\"Result\":true}"));
    PostHTTP client;
    std::string response = kUntouched;
    EXPECT_EQ(client.Post(server.Url("/hop0"), body, response), c.ok);
    EXPECT_EQ(response, c.ok ? "{\"Result\":true}" : kUntouched);
    const std::vector<HttpRequest> requests = server.Requests();
    // Every recorded request, redirected ones included, must be a POST with the same body, so a
    // 303 may not be followed as a GET.
    for (const HttpRequest& request : requests) {
      EXPECT_EQ(request.method, "POST") << request.target;
      EXPECT_EQ(request.body, body) << request.target;
    }
    if (c.ok) {
      ASSERT_EQ(requests.size(), static_cast<size_t>(c.hops) + 1);
      EXPECT_EQ(requests.back().Path(), "/seed");
    } else {
      // A failed chain never sends more than kMaxRedirects + 1 requests and never reaches /seed.
      EXPECT_LE(requests.size(), static_cast<size_t>(PostHTTP::kMaxRedirects) + 1);
      for (const HttpRequest& request : requests) EXPECT_NE(request.Path(), "/seed");
    }
  }
}

// Every form of Location a server may send ends at the same resource.
TEST_F(PostHTTPTest, RedirectLocationsAbsoluteAndRelative) {
  HttpTestServer server;
  server.Route("/dir/seed", HttpReply::Text("arrived"));
  const std::string authority = "127.0.0.1:" + std::to_string(server.Port());
  const struct {
    const char* name;
    std::string location;
  } cases[] = {
      {"absolute", "http://" + authority + "/dir/seed?x=1"},
      {"without a scheme", "//" + authority + "/dir/seed?x=1"},
      {"absolute path", "/dir/seed?x=1"},
      {"relative path", "seed?x=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case routes /dir/moved to its own Location; the relative "seed?x=1" resolves against
    // /dir/moved to /dir/seed, and the original query from=1 is dropped.
    server.Route("/dir/moved", HttpReply::Redirect(c.location, 308));
    PostHTTP client;
    std::string response;
    ASSERT_TRUE(client.Post(server.Url("/dir/moved?from=1"), "{}", response));
    EXPECT_EQ(response, "arrived");
    const std::vector<HttpRequest> requests = server.Requests();
    // requests.back() is the latest request on the shared server, the one this case's redirect led
    // to.
    EXPECT_EQ(requests.back().target, "/dir/seed?x=1");
    EXPECT_EQ(requests.back().body, "{}");
  }
}

// A redirect to another server, and a later POST on the same object to another server, each
// reach the server that their URL names.
TEST_F(PostHTTPTest, EachRequestGoesToTheServerOfItsUrl) {
  HttpTestServer first;
  HttpTestServer second;
  first.Route("/seed", HttpReply::Text("first"));
  first.Route("/moved", HttpReply::Redirect(second.Url("/seed"), 307));
  second.Route("/seed", HttpReply::Text("second"));
  // One client object serves every step, so a connection kept from an earlier step must not carry
  // a request to the wrong server.
  PostHTTP client;
  const struct {
    std::string url;
    const char* answer;
  } steps[] = {
      {first.Url("/seed"), "first"},
      {first.Url("/moved"), "second"},
      {first.Url("/seed"), "first"},
      {second.Url("/seed"), "second"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.url);
    std::string response;
    ASSERT_TRUE(client.Post(step.url, "{}", response));
    EXPECT_EQ(response, step.answer);
  }
  // first gets /seed, /moved and /seed again (3); second gets the redirected request and the
  // direct one (2).
  EXPECT_EQ(first.RequestCount(), 3u);
  EXPECT_EQ(second.RequestCount(), 2u);
}

TEST_F(PostHTTPTest, RedirectsBetweenTransports) {
  HttpTestServer tls(HttpTestServer::Transport::Tls);
  HttpTestServer plain;
  tls.Route("/seed", HttpReply::Text("secure"));
  plain.Route("/seed", HttpReply::Text("clear"));
  plain.Route("/up", HttpReply::Redirect(tls.Url("/seed"), 301));
  tls.Route("/down", HttpReply::Redirect(plain.Url("/seed"), 308));

  // A redirect from http up to a trusted https server is followed.
  PostHTTP upgraded;
  upgraded.TrustCertificates(tls.CertificatePem());
  std::string response;
  EXPECT_TRUE(upgraded.Post(plain.Url("/up"), "{}", response));
  EXPECT_EQ(response, "secure");

  PostHTTP downgraded;
  downgraded.TrustCertificates(tls.CertificatePem());
  response = kUntouched;
  // A redirect from https down to plain http is refused and the response left alone.
  EXPECT_FALSE(downgraded.Post(tls.Url("/down"), "{}", response));
  EXPECT_EQ(response, kUntouched);
  // The plain server sees only /up; the downgrade's target is never requested.
  EXPECT_EQ(plain.RequestCount(), 1u) << "only the http request that was sent upwards";
}

TEST_F(PostHTTPTest, GoesThroughTheProxyOfTheEnvironment) {
  HttpTestServer proxy;
  // The handler answers any request, whatever its target, as a proxy would.
  proxy.SetHandler([](const HttpRequest&) { return HttpReply::Text("via proxy"); });
  ScopedEnv viaProxy("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.Port()));
  // no_proxy is cleared in both spellings so no bypass list can exempt the target host.
  ScopedEnv noBypass("no_proxy", std::nullopt);
  ScopedEnv noBypassUpper("NO_PROXY", std::nullopt);

  PostHTTP client;
  std::string response;
  // The host exists only for the proxy: nothing here resolves it.
  ASSERT_TRUE(client.Post("http://seed.example.invalid:8080/post?x=1", "{\"a\":1}", response));
  EXPECT_EQ(response, "via proxy");
  const std::vector<HttpRequest> requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  // Through an HTTP proxy the request line carries the absolute URL rather than just the path.
  EXPECT_EQ(requests[0].target, "http://seed.example.invalid:8080/post?x=1");
  EXPECT_EQ(requests[0].body, "{\"a\":1}");
}

}  // namespace
