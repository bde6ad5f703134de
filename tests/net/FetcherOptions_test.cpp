// A page's request options and the way through a proxy, against scripted peers: the exact request
// bytes with each option, where the credentials go, and which kept connection may carry what.
#include <gtest/gtest.h>

#include "FetcherTestSupport.h"
#include "net/HttpRequest.h"

namespace vantrel {
namespace {

using test::requestHead;

const std::string kPage = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
const std::string kUa = "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n";

std::string fixedHead(const std::string& target, const std::string& host, const std::string& accept = "*/*",
                      const std::string& ua = kUa) {
    return "GET " + target + " HTTP/1.1\r\nContent-Type: text/html\r\nHost: " + host +
           "\r\nAccept: " + accept + "\r\nAccept-Encoding: identity\r\n" + ua;
}

TEST(FetcherOptionsTest, RequestBytesWithEachOption) {
    struct Row {
        const char* name;
        RequestOptions options;
        std::string request;
    };
    RequestOptions headers;
    headers.headers = {{"X-Token", "abc"}, {"accept", "text/html"}, {"Cookie", "mine=1"}};
    RequestOptions agent;
    agent.userAgent = "Mozilla/5.0 (X11; Linux x86_64) Firefox/128.0";
    RequestOptions login;
    login.user = "Aladdin";
    login.password = "open sesame";
    const Row rows[] = {
        {"None", {}, requestHead("/a")},
        {"HeadersReplaceJoinAndFollow", headers,
         fixedHead("/a", "h", "text/html") + "Cookie: mine=1\r\nX-Token: abc\r\n\r\n"},
        {"UserAgent", agent,
         fixedHead("/a", "h", "*/*", "User-Agent: Mozilla/5.0 (X11; Linux x86_64) Firefox/128.0\r\n") +
             "\r\n"},
        // RFC 7617 section 2's own example.
        {"BasicAuthentication", login,
         fixedHead("/a", "h") + "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::MemoryPeers peers;
        peers.add()->feed(kPage);
        PageFetcher fetcher(peers.options());
        fetcher.setRequestOptions(row.options);
        EXPECT_EQ(fetcher.get(u"http://h/a"), u"ok");
        EXPECT_EQ(peers.scripts[0]->written, row.request);
        EXPECT_EQ(fetcher.lastProxy(), "");
    }
}

TEST(FetcherOptionsTest, CredentialsStayWithThePagesOwnServer) {
    test::MemoryPeers peers;
    peers.add()->feed("HTTP/1.1 302 Found\r\nLocation: http://other/b\r\nContent-Length: 0\r\n\r\n");
    peers.add()->feed(kPage);
    PageFetcher fetcher(peers.options());
    RequestOptions login;
    login.user = "u";
    login.password = "p";
    login.headers = {{"X-Token", "abc"}};
    fetcher.setRequestOptions(login);
    EXPECT_EQ(fetcher.get(u"http://h/a"), u"ok");
    EXPECT_EQ(peers.scripts[0]->written,
              fixedHead("/a", "h") + "Authorization: Basic dTpw\r\nX-Token: abc\r\n\r\n");
    EXPECT_EQ(peers.scripts[1]->written, fixedHead("/b", "other") + "X-Token: abc\r\n\r\n");
}

TEST(FetcherOptionsTest, HeadAsShownMasksCredentialsAndCookieValues) {
    const std::string head = fixedHead("/", "h") +
                             "Authorization: Basic dTpw\r\nProxy-Authorization: Basic eDp5\r\n"
                             "Cookie: sid=secret; theme=dark\r\n\r\n";
    EXPECT_EQ(HttpRequest::masked(head),
              fixedHead("/", "h") +
                  "Authorization: Basic ****\r\nProxy-Authorization: Basic ****\r\n"
                  "Cookie: sid=****; theme=****\r\n\r\n");
}

TEST(FetcherOptionsTest, HeaderLinesAreCheckedBeforeTheyAreKept) {
    std::vector<std::pair<std::string, std::string>> headers;
    EXPECT_EQ(ParseHeaderLines("X-A: 1\r\n\n  X-B :  two words \n", headers), "");
    EXPECT_EQ(headers,
              (std::vector<std::pair<std::string, std::string>>{{"X-A", "1"}, {"X-B", "two words"}}));
    const std::pair<const char*, const char*> refused[] = {
        {"Host: evil", "Line 1: Host is always the page's own"},
        {"X: 1\ncontent-length: 5", "Line 2: a GET request has no Content-Length"},
        {"Bad Name: 1", "Line 1: \"Bad Name\" is not a valid header name"},
        {"no colon here", "Line 1: \"Name: value\" expected"},
        {"X: a\rInjected: 1", "Line 1: the value of X holds a line break"},
        {": empty", "Line 1: the header has no name"},
    };
    for (const auto& [lines, problem] : refused) {
        EXPECT_EQ(ParseHeaderLines(lines, headers), problem) << lines;
        EXPECT_TRUE(headers.empty());
    }
}

FetcherOptions throughProxy(test::MemoryPeers& peers, const std::string& user = "") {
    FetcherOptions options = peers.options();
    ProxyServer proxy{"proxy.test", 3128, user, "pw"};
    options.proxy = ProxySettings::single(proxy, "direct.test");
    return options;
}

TEST(FetcherOptionsTest, PlainPageGoesToTheProxyInAbsoluteForm) {
    test::MemoryPeers peers;
    peers.add()->feed(kPage);
    PageFetcher fetcher(throughProxy(peers, "me"));
    EXPECT_EQ(fetcher.get(u"http://h:8080/a?q"), u"ok");
    EXPECT_EQ(peers.opened[0].host, "proxy.test");
    EXPECT_EQ(peers.opened[0].port, 3128);
    const std::string first =
        fixedHead("http://h:8080/a?q", "h:8080") + "Proxy-Authorization: Basic bWU6cHc=\r\n\r\n";
    EXPECT_EQ(peers.scripts[0]->written, first);
    EXPECT_EQ(fetcher.lastProxy(), "proxy.test:3128");
    EXPECT_EQ(fetcher.lastRequestHead(),
              fixedHead("http://h:8080/a?q", "h:8080") + "Proxy-Authorization: Basic ****\r\n\r\n");
}

TEST(FetcherOptionsTest, ProxiedConnectionIsNeverUsedForADirectOne) {
    test::MemoryPeers peers;
    peers.add()->feed(kPage);
    peers.add()->feed(kPage);
    PageFetcher fetcher(throughProxy(peers));
    // The proxy's connection is open and idle; an exempt server still gets its own.
    EXPECT_EQ(fetcher.get(u"http://h/a"), u"ok");
    EXPECT_EQ(fetcher.get(u"http://direct.test/a"), u"ok");
    ASSERT_EQ(peers.opened.size(), 2u);
    EXPECT_EQ(peers.opened[0].host, "proxy.test");
    EXPECT_EQ(peers.opened[1].host, "direct.test");
    EXPECT_EQ(peers.scripts[1]->written, requestHead("/a", "direct.test"));
    EXPECT_EQ(fetcher.lastProxy(), "");
}

TEST(FetcherOptionsTest, ProxyAtAnIpv6Literal) {
    test::MemoryPeers peers;
    peers.add()->feed(kPage);
    FetcherOptions options = peers.options();
    options.proxy = ProxySettings::single(ProxyServer{"::1", 3128, "", ""}, "");
    PageFetcher fetcher(options);
    EXPECT_EQ(fetcher.get(u"http://h/"), u"ok");
    ASSERT_EQ(peers.opened.size(), 1u);
    EXPECT_EQ(peers.opened[0].host, "::1");
    EXPECT_EQ(peers.opened[0].ipVersion, 6);
    EXPECT_EQ(fetcher.lastProxy(), "[::1]:3128");
}

TEST(FetcherOptionsTest, ProxyRefusalsAreTheProxys) {
    {
        // A 407 on a plain request can only come from the proxy.
        test::MemoryPeers peers;
        peers.add()->feed("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
        PageFetcher fetcher(throughProxy(peers));
        EXPECT_EQ(test::failureOf(fetcher, u"http://h/"), "Proxy: 407 Proxy Authentication Required");
    }
    {
        // A tunnel refused: nothing of the page's own request is sent, and TLS never starts.
        test::MemoryPeers peers;
        peers.add()->feed("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
        PageFetcher fetcher(throughProxy(peers, "me"));
        EXPECT_EQ(test::failureOf(fetcher, u"https://h/"), "Proxy: 403 Forbidden");
        EXPECT_EQ(peers.scripts[0]->written,
                  "CONNECT h:443 HTTP/1.1\r\nHost: h:443\r\nProxy-Authorization: Basic bWU6cHc=\r\n\r\n");
    }
    {
        test::MemoryPeers peers;  // no script: the proxy's port refuses
        PageFetcher fetcher(throughProxy(peers));
        EXPECT_EQ(test::failureOf(fetcher, u"http://h/"), "Proxy: connection refused");
    }
}

}  // namespace
}  // namespace vantrel
