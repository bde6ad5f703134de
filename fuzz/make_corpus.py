#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target under fuzz/corpus/<target>/.

The seeds are real-looking inputs that reach past the first check of each parser: chunked bodies
with extensions and trailers, redirects, cookies with every attribute, bodies in UTF-8, UTF-16 and
Latin-1, page list files in UTF-16LE with a byte-order mark, UTF-8 and Windows-1252. The files are
committed; run this again after changing it (it replaces the folders' contents).
"""
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
CRLF = b"\r\n"


def write_all(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for i, (name, data) in enumerate(seeds):
        with open(os.path.join(folder, "%02d-%s" % (i, name)), "wb") as f:
            f.write(data)


def head(status, *lines):
    return (status + "\r\n" + "".join(l + "\r\n" for l in lines) + "\r\n").encode("latin-1")


def chunked(body, sizes, ext=b"", trailers=b""):
    out, at = b"", 0
    for n in sizes:
        piece = body[at:at + n]
        at += n
        out += b"%x" % len(piece) + ext + CRLF + piece + CRLF
    return out + b"0" + CRLF + trailers + CRLF


def response_seeds():
    page = b"<html><head><title>Test</title></head><body><p>Hello, world.</p></body></html>\n"
    utf8 = "<p>Grüße aus Köln – naïve café, 日本語, emoji 😀</p>\n".encode("utf-8")
    latin1 = "<p>Grüße, café, ½ £ ©</p>\n".encode("latin-1")
    utf16 = "<p>UTF-16 text é</p>".encode("utf-16")
    cl = lambda b: "Content-Length: %d" % len(b)
    seeds = [
        ("plain", head("HTTP/1.1 200 OK", "Content-Type: text/html", cl(page)) + page),
        ("utf8", head("HTTP/1.1 200 OK", "Content-Type: text/html; charset=utf-8", cl(utf8)) + utf8),
        ("utf8-quoted", head("HTTP/1.1 200 OK", 'Content-Type: text/html; charset="UTF8"', cl(utf8)) + utf8),
        ("utf8-bom", head("HTTP/1.1 200 OK", "Content-Type: text/plain;charset=UTF-8",
                          cl(b"\xef\xbb\xbf" + utf8)) + b"\xef\xbb\xbf" + utf8),
        ("utf8-broken", head("HTTP/1.1 200 OK", "Content-Type: text/html; charset=utf-8", "Content-Length: 12")
         + b"ab\xc3\x28\xe2\x82\xf0\x9f\x98\xed\xa0\x80"),
        ("latin1", head("HTTP/1.1 200 OK", "Content-Type: text/html; charset=ISO-8859-1", cl(latin1)) + latin1),
        ("utf16", head("HTTP/1.1 200 OK", "Content-Type: text/html; charset=UTF-16", cl(utf16)) + utf16),
        ("chunked", head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked") + chunked(page, [16, 32, 100])),
        ("chunked-utf8", head("HTTP/1.1 200 OK", "Content-Type: text/html; charset=utf-8",
                              "Transfer-Encoding: chunked") + chunked(utf8, [7, 5, 200])),
        ("chunked-ext", head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked")
         + chunked(page, [20, 200], ext=b";name=value")),
        ("chunked-ext-space", head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked")
         + chunked(page, [20, 200], ext=b" ;q=1")),
        ("chunked-trailers", head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked", "Trailer: Expires")
         + chunked(page, [40, 200], trailers=b"Expires: Wed, 21 Oct 2015 07:28:00 GMT\r\nX-Sum: 1\r\n")),
        ("chunked-upper-hex", head("HTTP/1.1 200 OK", "transfer-encoding: Chunked")
         + b"1A\r\n" + page[:26] + b"\r\n0000\r\n\r\n"),
        ("chunked-truncated", head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked") + b"40\r\nshort"),
        ("chunked-huge-size", head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked") + b"8000001\r\nx"),
        ("error-huge", head("HTTP/1.1 503 Busy", "Content-Length: 200000000") + b"x"),
        ("redirect-relative", head("HTTP/1.1 302 Found", "Location: next.html", "Content-Length: 5") + b"moved"
         + head("HTTP/1.1 200 OK", cl(page)) + page),
        ("redirect-absolute", head("HTTP/1.1 301 Moved Permanently", "Location: http://other:8080/a/b?c=d",
                                   "Content-Length: 0")),
        ("redirect-dotdot", head("HTTP/1.1 307 Temporary Redirect", "Location: ../up/./x.html",
                                 "Transfer-Encoding: chunked") + chunked(b"gone", [4])),
        ("redirect-on-200", head("HTTP/1.1 200 OK", "Location: /elsewhere", cl(page)) + page),
        ("redirect-https", head("HTTP/1.1 302 Found", "Location: https://h/secure", "Content-Length: 0")),
        ("redirect-utf8-location", head("HTTP/1.1 302 Found", "Content-Length: 0").replace(
            b"\r\n\r\n", "\r\nLocation: /caf\u00e9/\u65e5\r\n\r\n".encode("utf-8"))),
        ("cookies", head("HTTP/1.1 200 OK",
                         "Set-Cookie: id=a3fWa; Expires=Wed, 21 Oct 2037 07:28:00 GMT; Secure; HttpOnly",
                         "Set-Cookie: lang=en-US; Path=/; Domain=h; Max-Age=3600",
                         "Set-cookie2: v2=1; Version=1; Port=\"80,8080\"; Discard; Comment=x; CommentURL=\"http://h/c\"",
                         cl(page)) + page),
        ("cookie-redirect", head("HTTP/1.1 302 Found", "Set-Cookie: step=1; path=/", "Location: /two",
                                 "Content-Length: 0") + head("HTTP/1.1 200 OK", cl(page)) + page),
        ("continue", head("HTTP/1.1 100 Continue") + head("HTTP/1.1 100 Continue", "X: y")
         + head("HTTP/1.1 200 OK", cl(page)) + page),
        ("no-content", head("HTTP/1.1 204 No Content", "Connection: keep-alive")),
        ("not-modified", head("HTTP/1.1 304 Not Modified", "ETag: \"x\"")),
        ("not-found", head("HTTP/1.1 404 Not Found", "Content-Type: text/html; charset=utf-8", cl(utf8)) + utf8),
        ("server-error", head("HTTP/1.0 500 Internal Server Error", "Connection: close") + b"oops"),
        ("until-close", head("HTTP/1.0 200 OK", "Content-Type: text/plain") + page),
        ("connection-close", head("HTTP/1.1 200 OK", "Connection: close", cl(page)) + page),
        ("proxy-connection", head("HTTP/1.1 200 OK", "Proxy-Connection: CLOSE", cl(page)) + page),
        ("short-body", head("HTTP/1.1 200 OK", "Content-Length: 100") + b"only a few bytes"),
        ("length-zero", head("HTTP/1.1 200 OK", "Content-Length: 0")),
        ("length-hex", head("HTTP/1.1 200 OK", "Content-Length: 0x10") + b"0123456789abcdef"),
        ("length-negative", head("HTTP/1.1 200 OK", "Content-Length: -1") + page),
        ("length-huge", head("HTTP/1.1 200 OK", "Content-Length: 99999999999") + page),
        ("folded-header", b"HTTP/1.1 200 OK\r\nContent-Type: text/html;\r\n charset=utf-8\r\n"
         b"Content-Length: 4\r\n\r\n\xc3\xa9\xc3\xa9"),
        ("blank-before-colon", head("HTTP/1.1 200 OK", "Content-Type : text/html; charset=utf-8", "Content-Length: 2")
         + b"\xc3\xa9"),
        ("bare-lf", b"HTTP/1.1 200 OK\nContent-Length: 5\n\nhello"),
        ("extra-after-body", head("HTTP/1.1 200 OK", "Content-Length: 5") + b"hello"
         + head("HTTP/1.1 200 OK", "Content-Length: 6") + b"second"),
        ("zero-byte", head("HTTP/1.1 200 OK", "Content-Length: 7") + b"a\x00b\x00c\x00d"),
        ("garbage", b"SSH-2.0-OpenSSH_9.2\r\n\x00\x01\x02garbage"),
        ("status-only", b"HTTP/1.1 200"),
        ("http09", b"<html>no head at all</html>"),
        # Framings whose end is unsure: the connection must not carry another request after them.
        ("not-modified-length", head("HTTP/1.1 304 Not Modified", "Content-Length: 10")
         + head("HTTP/1.1 200 OK", cl(page)) + page),
        ("switching-protocols", head("HTTP/1.1 101 Switching Protocols", "Upgrade: websocket")
         + b"\x81\x05hello"),
        ("processing", head("HTTP/1.1 102 Processing") + head("HTTP/1.1 200 OK", cl(page)) + page),
        ("chunked-empty-ext", head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked") + chunked(page, [2, 200], ext=b";")),
        ("chunked-size-junk", head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked") + b"2 junk\r\nab\r\n0\r\n\r\n"),
        ("chunked-size-illegal", head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked") + b"ILLEGAL\r\nab\r\n0\r\n\r\n"),
        ("chunked-and-length", head("HTTP/1.1 200 OK", "Content-Length: 3", "Transfer-Encoding: chunked")
         + chunked(b"abc", [3])),
        ("coding-list", head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked, another") + chunked(b"abc", [3])),
        ("coding-doubled", head("HTTP/1.1 200 OK", "Transfer-Encoding: chunkedchunked") + chunked(b"abc", [3])),
        ("coding-unknown", head("HTTP/1.1 200 OK", "Transfer-Encoding: identityx", "Content-Length: 3") + b"abc"),
        ("length-two-values", head("HTTP/1.1 200 OK", "Content-Length: 3", "Content-Length: 5") + b"abcde"),
        ("length-words", head("HTTP/1.1 200 OK", "Content-Length: crap") + b"abc"),
        ("length-with-cr", head("HTTP/1.1 200 OK", "Content-Length: 1\r2") + b"abc"),
        ("head-only", head("HTTP/1.1 200 OK")),
    ]
    # The first byte picks how the fetcher receives the stream: bits 0-5 the longest piece and the
    # cuts, bit 6 whether the stream stays open (reads then time out) or closes after the last byte,
    # bit 7 whether some pauses outlast a wait.
    out = []
    for i, (name, data) in enumerate(seeds):
        out.append((name, bytes([(i * 7) % 256]) + data))
    return out


def cookie_seeds():
    lines = lambda *ls: "\n".join(ls).encode("utf-8")
    return [
        ("basic", lines("www.example.com", "/", "id=1")),
        ("every-attribute", lines("www.example.com", "/docs/page",
                                  "sid=31d4d96e407aad42; Path=/docs; Domain=.example.com; Expires=Sun, 06 Nov 1994 08:49:37 GMT; Secure; HttpOnly",
                                  "pref=dark; max-age=86400; path=/",
                                  "2v=2; Version=1; Port=\"80,443\"; Discard; Comment=\"a, b\"; CommentURL=\"http://x/\"; Max-Age=10")),
        ("dates", lines("h", "/", "a=1; expires=Sunday, 06-Nov-94 08:49:37 GMT",
                        "b=2; expires=Sun Nov  6 08:49:37 1994", "c=3; expires=Thu, 01 Jan 1970 00:00:00 GMT",
                        "d=4; expires=Fri, 31 Dec 9999 23:59:59 GMT", "e=5; expires=Tue, 19 Jan 2038 03:14:08 GMT")),
        ("delete", lines("h", "/a", "x=1; path=/", "x=; path=/; max-age=0", "x=2; path=/a")),
        ("domain-mismatch", lines("evil.com", "/", "a=1; domain=example.com", "b=2; domain=.com",
                                  "c=3; domain=EVIL.COM")),
        ("ip-host", lines("127.0.0.1", "/", "a=1; domain=.0.0.1", "b=2; domain=127.0.0.1")),
        ("quoted", lines("h", "/", 'q="hello; world"; path="/"', "empty=", "=novalue", "noequals")),
        ("control", lines("h", "/", "a=b\x01c", "tab=\tx", "del=\x7f")),
        ("utf8", lines("h", "/", "name=caf\u00e9", "\u65e5=\u672c; path=/\u00e9")),
        ("many", lines("h", "/", *["c%d=%d; path=/" % (i, i) for i in range(40)])),
        ("paths", lines("h", "/a/b/c", "p1=1; path=/a", "p2=2; path=/a/b/", "p3=3; path=/ab",
                        "p4=4; path=a", "p5=5")),
        ("port-list", lines("h:8080", "/", "2a=1; Version=1; Port", "2b=2; Version=1; Port=\"8080\"",
                            "2c=3; Version=1; Port=\"1,2,x,99999\"")),
        ("comma-dates", lines("h", "/", "a=1, b=2; expires=Wed, 09 Jun 2021 10:18:14 GMT, c=3")),
        ("max-age-odd", lines("h", "/", "a=1; max-age=-5", "b=2; max-age=99999999999999",
                              "c=3; max-age=0x10", "d=4; Max-Age= 7 ")),
        ("date-only", lines("h", "/", "Wed, 21 Oct 2015 07:28:00 GMT", "Thu, 01-Jan-70 00:00:01 GMT",
                            "Mon, 29 Feb 2000 12:00:00 GMT")),
        ("subdomain", lines("a.b.example.com", "/", "a=1; domain=.example.com", "b=2; domain=b.example.com",
                            "c=3; domain=.b.example.com; path=/; secure")),
        ("leading-dot-host", lines(".example.com", "/", "a=1; domain=.example.com")),
        ("expiry-passes", lines("h", "/", "soon=1; max-age=1800", "later=2; max-age=7200",
                                "dated=3; expires=Thu, 01 Jan 1995 01:00:00 GMT")),
        ("version-attrs", lines("h", "/", "2a=1; Version=\"1\"; Path=\"/\"; Domain=\"h\"",
                                "2b=2; version=0", "2c; Version=1")),
        ("long-value", lines("h", "/", "big=" + "v" * 5000, "ok=1")),
        ("blanks", lines(" h ", " / ", "  a  =  1  ;  path = /  ;  secure  ", "\tb=2")),
        ("same-name-paths", lines("h", "/a/b", "x=1; path=/", "x=2; path=/a", "x=3; path=/a/b")),
        ("evict", lines("h", "/", *["e%d=%s" % (i, "z" * 100) for i in range(200)])),
        ("bad-dates", lines("h", "/", "a=1; expires=", "b=2; expires=32 Foo 2020 25:61:61 GMT",
                            "c=3; expires=Wed, 31 Feb 2021 00:00:00 GMT", "Sun, 06 Nov 1994 08:49:37 XYZ")),
        ("two-digit-years", lines("h", "/", "a=1; expires=Mon, 01-Jan-69 00:00:00 GMT",
                                  "b=2; expires=Fri, 01-Jan-70 00:00:00 GMT", "Tue, 31-Dec-99 23:59:59 GMT")),
    ]


def url_seeds():
    return [(n, u.encode("utf-8")) for n, u in [
        ("simple", "http://www.example.com/index.html"),
        ("port-query", "http://host:8080/path/to/page.html?q=1&r=2#frag"),
        ("user-pass", "http://user:p%40ss@host:81/a/"),
        ("ipv6", "http://[::1]:8080/x\n/y"),
        ("ipv6-bare", "http://[fe80::1%25eth0]/"),
        ("no-scheme", "www.example.com/page"),
        ("relative", "http://h/a/b/c.html\n../d/./e.html"),
        ("relative-query", "http://h/a/b\n?x=y"),
        ("dotdot-past-root", "http://h/a\n../../../../x"),
        ("absolute-path", "http://h/a/b\n/root/only"),
        ("scheme-relative", "http://h/a\n//other/path"),
        ("other-scheme", "ftp://files.example.com/pub/\nfile.txt"),
        ("https", "https://secure.example.com:8443/login"),
        ("mailto", "mailto:someone@example.com"),
        ("upper", "HTTP://EXAMPLE.COM:80/A%20B"),
        ("port-big", "http://h:99999/\nhttp://h:-1/"),
        ("port-junk", "http://h:8x/\nhttp://h: 80 /"),
        ("spaces", "http://h/a b/c d.html\n e f "),
        ("non-ascii", "http://例え.jp/パス?q=é"),
        ("backslash", "http://h\\a\\b\n..\\c"),
        ("empty-host", "http:///path\nhttp://"),
        ("many-dots", "http://h/./././a/../b/.././c/\n./.././d"),
        ("fragment-only", "http://h/a?b#c\n#d"),
        ("control", "http://h/a\tb\r\nc"),
    ]]


def text_seeds():
    return [
        ("ascii", b"The quick brown fox jumps over the lazy dog"),
        ("utf8", "Grüße – 日本語 😀 \u00e9\u0301".encode("utf-8")),
        ("utf8-bom", b"\xef\xbb\xbf" + "text é".encode("utf-8")),
        ("utf8-overlong", b"\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf"),
        ("utf8-surrogate", b"\xed\xa0\x80\xed\xbf\xbf"),
        ("utf8-too-big", b"\xf4\x90\x80\x80\xf8\x88\x80\x80\x80"),
        ("utf8-truncated", b"abc\xe2\x82"),
        ("latin1", "café ½ £ ©".encode("latin-1")),
        ("utf16le", "UTF-16 é 😀".encode("utf-16-le")),
        ("utf16-bom", "UTF-16 é".encode("utf-16")),
        ("int-positive", b"2147483647"),
        ("int-negative", b"-2147483648"),
        ("int-overflow", b"2147483648"),
        ("int64", b"-9223372036854775808"),
        ("int64-overflow", b"9223372036854775808"),
        ("hex-dollar", b"$7FFFFFFF"),
        ("hex-0x", b"0x1F"),
        ("hex-upper", b"0XFFFFFFFFFFFFFFFF"),
        ("int-blanks", b"  42  "),
        ("int-plus", b"+17"),
        ("int-junk", b"12abc"),
        ("zero-bytes", b"\x00\x00\x01\x00\xff\xfe"),
        ("long", bytes(range(256)) * 4),
    ]


def ini_text(entries, extra=""):
    lines = ["[main]", "count=%d" % len(entries), "start=0", "sort=1", "recheck=0"]
    for i, (caption, status, url, interval, stamp, crc) in enumerate(entries, 1):
        lines += ["[web%d]" % i, "caption=" + caption, "status=%s" % status, "item1=" + url,
                  "item2=" + interval, "item3=" + stamp, "item4=" + crc]
    return "\r\n".join(lines) + "\r\n" + extra


ENTRIES = [
    ("Example", "0", "http://www.example.com/", "2", "1733650000", "CRC of a text above is: 414FA339"),
    ("Café für Zoë", "1", "http://h/caf\u00e9", "0", "", ""),
    ("News", "2", "http://news.example.org/index.html?x=1", "8", "4102444800", ""),
]
ENTRIES_ASCII = [e for e in ENTRIES if all(ord(c) < 128 for c in e[0] + e[2])]
ENTRIES_UNICODE = ENTRIES + [("日本語 😀", "7", "http://例え.jp/", "x", "0", "")]


def ini_seeds():
    cp1252 = ini_text(ENTRIES + [("Price € – “quoted”", "0", "http://h/", "3", "", "")])
    return [
        ("utf16le-bom", b"\xff\xfe" + ini_text(ENTRIES_UNICODE).encode("utf-16-le")),
        ("utf16le-bom-odd", b"\xff\xfe" + ini_text(ENTRIES).encode("utf-16-le") + b"\x41"),
        ("utf16le-surrogate", b"\xff\xfe" + ini_text(ENTRIES).encode("utf-16-le") + b"\x00\xd8\x41\x00"),
        ("utf8", ini_text(ENTRIES_UNICODE).encode("utf-8")),
        ("utf8-bom", b"\xef\xbb\xbf" + ini_text(ENTRIES_UNICODE).encode("utf-8")),
        ("utf8-bom-invalid-byte", b"\xef\xbb\xbf" + ini_text(ENTRIES).encode("utf-8") + b"[x]\r\ny=\x80\r\n"),
        ("windows-1252", cp1252.encode("cp1252")),
        ("ascii", ini_text(ENTRIES_ASCII).encode("ascii")),
        ("empty", b""),
        ("main-only", b"[main]\r\ncount=0\r\nstart=0\r\nsort=0\r\nrecheck=0\r\n"),
        ("upper-case", ini_text(ENTRIES_ASCII).upper().encode("ascii")),
        ("count-hex", ini_text(ENTRIES_ASCII).replace("count=1", "count=0x1").encode("ascii")),
        ("count-dollar", ini_text(ENTRIES_ASCII).replace("count=1", "count=$2").encode("ascii")),
        ("count-huge", b"[main]\r\ncount=2147483647\r\n[web1]\r\ncaption=a\r\n[web2147483647]\r\ncaption=b\r\n"),
        ("empty-caption", ini_text(ENTRIES).replace("caption=Café für Zoë", "caption=").encode("utf-8")),
        ("quoted", b"[main]\r\ncount=2\r\nsort='1'\r\n[web1]\r\ncaption=\"quoted label\"\r\nitem1='http://h/'\r\n"
                   b"[web2]\r\ncaption=\"\r\nitem1=\"\"\r\n"),
        ("recheck", ini_text(ENTRIES_ASCII).replace("recheck=0", "recheck=-1").encode("ascii")),
        ("options-words", b"[main]\r\ncount=1\r\nstart=yes\r\nsort=true\r\nrecheck=2\r\n[web1]\r\ncaption=x\r\n"),
        ("foreign-lines", ("; comment\r\n[other]\r\nkey=value\r\n" + ini_text(ENTRIES_ASCII)
                           + "garbage line\r\n[web9]\r\ncaption=left over\r\n").encode("ascii")),
        ("spacing", b"  [ main ]  \r\n count = 1 \r\n[web1]\r\n caption =  spaced  \r\nitem1 = http://h/ \r\n"
                    b"item5=ignored\r\n"),
        ("duplicates", b"[main]\r\ncount=1\r\ncount=2\r\n[web1]\r\ncaption=a\r\n[WEB1]\r\ncaption=b\r\n"),
        ("bare-lf", ini_text(ENTRIES_ASCII).replace("\r\n", "\n").encode("ascii")),
        ("cr-only", ini_text(ENTRIES_ASCII).replace("\r\n", "\r").encode("ascii")),
        ("long-value", ("[main]\r\ncount=1\r\n[web1]\r\ncaption=long\r\nitem1=http://h/" + "a" * 3000
                        + "\r\n").encode("ascii")),
        ("status-odd", ini_text(ENTRIES_ASCII).replace("status=0", "status=-2147483648").encode("ascii")),
        ("no-newline", b"[main]\r\ncount=1\r\n[web1]\r\ncaption=end"),
        ("nul-bytes", b"[main]\r\ncount=1\r\n[web1]\r\ncaption=a\x00b\r\n"),
    ]


if __name__ == "__main__":
    write_all("response", response_seeds())
    write_all("cookie", cookie_seeds())
    write_all("url", url_seeds())
    write_all("text", text_seeds())
    write_all("ini", ini_seeds())
