// Hostile requests against the built programs: every one must get a complete response (one
// header block, then a body), exit status 0, and leave nothing behind in the installation
// (no upload copy in share/tmp, no file anywhere else a plain request does not make).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/CgiRunOptions.h"
#include "tests/support/FormBody.h"
#include "tests/support/InstallTree.h"
#include "tests/support/ProgramAnswers.h"
#include "tests/support/ShippedMessages.h"
#include "tests/support/TreeListing.h"

namespace {

using testsupport::CgiResult;
using testsupport::CgiRunOptions;
using testsupport::RawMultipartBody;
using Feed = CgiRunOptions::Feed;
using Vars = std::map<std::string, std::string>;

const std::string kFlash = KRWML_BINARY_DIR "/krwmlflash.exe";
const std::string kTestCgi = KRWML_BINARY_DIR "/tools/krwmltestcgi";
constexpr int kTopPage = 0;

std::string UrlencodedParams(int count) {
    std::string body;
    body.reserve(static_cast<size_t>(count) * 12);
    for (int i = 0; i < count; ++i) body += (i ? "&p" : "p") + std::to_string(i) + "=v";
    return body;
}

// How many parameters the mass-parameter request carries: KRWML_HOSTILE_PARAMS when set,
// else 100000, or 10000 under a wrapper (valgrind), which would take minutes for the full size.
int MassParameterCount() {
    const char* text = getenv("KRWML_HOSTILE_PARAMS");
    if (text && atoi(text) > 0) return atoi(text);
    if (getenv("KRWML_CGI_WRAPPER")) {
        static const bool told = [] {
            printf("note: 10000 instead of 100000 parameters under KRWML_CGI_WRAPPER "
                   "(KRWML_HOSTILE_PARAMS sets the count)\n");
            return true;
        }();
        (void)told;
        return 10000;
    }
    return 100000;
}

std::string TextPart(const std::string& name, const std::string& value) {
    return testsupport::FormPartText({name, {}, {}, value});
}

std::string FilePart(const std::string& name, const std::string& fileName,
                     const std::string& content) {
    return testsupport::FormPartText({name, fileName, "application/octet-stream", content});
}

struct Request {
    const char* name;
    Vars vars;
    std::string body;
    int expect;  // kTopPage, or the result code reported
    Feed feed = Feed::kFile;
};

Request Post(const char* name, const std::string& type, const std::string& body, int expect,
             const std::string& length) {
    return {name,
            {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", type}, {"CONTENT_LENGTH", length}},
            body,
            expect};
}

Request Post(const char* name, const std::string& type, const std::string& body, int expect) {
    return Post(name, type, body, expect, std::to_string(body.size()));
}

const std::string kUrlencoded = "application/x-www-form-urlencoded";
const std::string kMultipart = "multipart/form-data; boundary=XyZ";

// The environment string limit of the kernel (MAX_ARG_STRLEN, 32 pages): no web server can
// hand a longer header to a CGI program, so the biggest cookie header is just below it.
constexpr size_t kMaxEnvironmentString = 32 * 4096;

// A tree in which a plain request has run once, so that what it makes as a matter of course
// (directories, logs) is there before a hostile request runs.
class HostileRequests : public testing::Test {
protected:
    CgiResult Send(const std::string& program, const std::string& scriptName, Request request) {
        request.vars.emplace("SCRIPT_FILENAME", tree.root() + "/" + scriptName);
        request.vars.emplace("REQUEST_METHOD", "GET");
        CgiRunOptions options;
        options.feed = request.feed;
        return testsupport::RunCgiWith(program, request.vars, request.body, options);
    }

    // Runs every request against `program` and checks its response and what it left behind;
    // new directories named in `allowedPrefixes` and new files whose path starts with one of
    // them are expected (error logs, a signed-in user's directories).
    template <typename Check>
    void RunTable(const std::string& program, const std::string& scriptName,
                  const std::vector<Request>& requests, Check check,
                  const std::vector<std::string>& allowedPrefixes = {}) {
        // An upload makes the upload directory, which then stays.
        const std::string upload = RawMultipartBody("W", {FilePart("f", "a.txt", "x")});
        Send(program, scriptName,
             Post("warm-up", "multipart/form-data; boundary=W", upload, kTopPage));
        for (const Request& request : requests) {
            SCOPED_TRACE(request.name);
            const std::set<std::string> before = testsupport::ListTree(tree.root());
            check(Send(program, scriptName, request), request.expect);
            for (const std::string& added :
                 testsupport::NewEntries(before, testsupport::ListTree(tree.root()))) {
                bool allowed = false;
                for (const std::string& prefix : allowedPrefixes) {
                    // A directory must be named whole; a file may share a name's beginning.
                    allowed = allowed || added == prefix ||
                              (added.back() != '/' && added.rfind(prefix, 0) == 0);
                }
                EXPECT_TRUE(allowed) << "left behind: " << added;
            }
            for (const std::string& left : testsupport::ListTree(tree.shareDir() + "tmp")) {
                EXPECT_EQ(left.rfind("err", 0), 0u) << "left in share/tmp: " << left;
            }
        }
    }

    testsupport::InstallTree tree;
};

// Requests that try to reach outside the installation or smuggle a NUL byte through the
// session key, the command and the page name.
std::vector<Request> TraversalRequests(const std::string& validKey) {
    return {
        {"cookie traversal", {{"HTTP_COOKIE", "krwmlsid=../../../../../etc/passwd"}}, "", kTopPage},
        {"cookie traversal into the tree", {{"HTTP_COOKIE", "krwmlsid=../../app"}}, "", kTopPage},
        {"cookie encoded traversal and NUL",
         {{"HTTP_COOKIE", "lang=ja; krwmlsid=..%2F..%2F..%2Fetc%2Fpasswd%00" + validKey}}, "",
         kTopPage},
        {"cookie with NUL before a valid key", {{"HTTP_COOKIE", "krwmlsid=%00" + validKey}}, "",
         kTopPage},
        {"rssid traversal",
         {{"QUERY_STRING", "rssid=..%2F..%2F..%2F..%2Fetc%2Fshadow%00&cmd=open"}}, "", kTopPage},
        {"rssid absolute path", {{"QUERY_STRING", "rssid=%2Fetc%2Fpasswd"}}, "", kTopPage},
        {"rssid cookie smuggling",
         {{"QUERY_STRING", "rssid=x%3B%20krwmlsid%3D..%2F..%2Fkrwmldata"}}, "", kTopPage},
        {"cmd and pg traversal with NUL",
         {{"QUERY_STRING", "cmd=..%2F..%2Fetc%2Fpasswd%00open&pg=%00..%2F..%2Fkrwmldata%2Fapp"}},
         "", kTopPage},
        {"pg only, traversal", {{"QUERY_STRING", "pg=..%5C..%5C..%5Cwindows%00.html"}}, "", kTopPage},
    };
}

// CR LF in every parameter, cookie and header variable: the response header block must stay
// one block with no header line of the request's making.
std::vector<Request> LineBreakRequests() {
    const std::string crlf = "%0D%0AX-Injected:%201%0D%0ASet-Cookie:%20a=b%0D%0A%0D%0A<h1>x</h1>";
    const std::string body = "cmd=open" + crlf + "&pg=top" + crlf + "&rssid=k" + crlf +
                             "&note=" + crlf + "&" + crlf + "=v";
    return {
        {"CR LF in the query",
         {{"QUERY_STRING", "cmd=open" + crlf + "&pg=x" + crlf + "&rssid=" + crlf + "&a" + crlf}},
         "",
         kTopPage},
        Post("CR LF in a URL-encoded body", kUrlencoded, body, kTopPage),
        Post("CR LF in multipart fields", kMultipart,
             RawMultipartBody("XyZ", {TextPart("cmd", "open\r\nX-Injected: 1\r\n"),
                                      TextPart("rssid", "\r\nLocation: http://elsewhere/\r\n")}),
             kTopPage),
        {"CR LF in cookies and headers",
         {{"HTTP_COOKIE", "krwmlsid=a\r\nX-Injected: 1; lang=ja\r\n\r\n"},
          {"HTTP_USER_AGENT", "Mozilla/5.0\r\nX-Injected: 1"},
          {"HTTP_ACCEPT_LANGUAGE", "ja\r\nX-Injected: 1"}},
         "",
         kTopPage},
    };
}

// Oversized and malformed bodies, broken lengths and early end of input.
std::vector<Request> BodyRequests() {
    const std::string small = "cmd=open&a=1";
    const std::string large = "cmd=open&a=" + std::string(5000, 'x');
    const std::string valid =
        RawMultipartBody("XyZ", {TextPart("note", "hi"), FilePart("f", "a.txt", "data")});
    const std::string longBoundary(70, 'b');
    std::vector<Request> requests = {
        Post("100000 parameters", kUrlencoded, UrlencodedParams(MassParameterCount()), kTopPage),
        Post("10000-byte field name", kMultipart,
             RawMultipartBody(
                 "XyZ", {FilePart("f", "a.txt", "data"), TextPart(std::string(10000, 'n'), "v")}),
             -10115),
        Post("missing final boundary, body ends inside a part", kMultipart,
             "--XyZ\r\n" + FilePart("f", "a.txt", "data") + "\r\n" + TextPart("x", "no end"),
             -10115),
        Post("missing final boundary dashes", kMultipart,
             RawMultipartBody("XyZ", {FilePart("f", "a.txt", "data")}, "\r\n"), kTopPage),
        Post("nested boundaries", kMultipart,
             RawMultipartBody("XyZ", {"Content-Disposition: form-data; name=\"files\"\r\n"
                                      "Content-Type: multipart/mixed; boundary=Inner\r\n\r\n" +
                                          RawMultipartBody("Inner", {FilePart("f", "in.txt",
                                                                              "--Inner-not\r\nx")}),
                                      FilePart("f2", "b.txt", "x--XyZ\r\n--Inner--\r\n")}),
             kTopPage),
        // A line that begins with the boundary ends the part: what follows is no part header.
        Post("boundary text inside a part", kMultipart,
             RawMultipartBody("XyZ", {FilePart("f", "a.txt", "--XyZ-not-the-end\r\nx")}), -10115),
        Post("urlencoded body shorter than the length", kUrlencoded, small, -10114,
             std::to_string(small.size() + 10)),
        Post("long urlencoded body shorter than the length", kUrlencoded, large, -10111,
             std::to_string(large.size() + 100)),
        Post("multipart body shorter than the length", kMultipart,
             valid.substr(0, valid.size() / 2), -10115, std::to_string(valid.size())),
        Post("urlencoded body longer than the length", kUrlencoded, small + "&cmd=../x%00",
             kTopPage, std::to_string(small.size())),
        Post("multipart body longer than the length", kMultipart,
             valid + "--XyZ\r\nContent-Disposition: garbage\r\n", kTopPage,
             std::to_string(valid.size())),
        Post("urlencoded length 0", kUrlencoded, small, -10112, "0"),
        Post("urlencoded length -1", kUrlencoded, small, -10112, "-1"),
        Post("urlencoded length 2^63", kUrlencoded, small, -10112, "9223372036854775808"),
        Post("urlencoded length not a number", kUrlencoded, small, -10112, "x12"),
        Post("multipart length -1", kMultipart, valid, -10115, "-1"),
        Post("multipart length 2^63", kMultipart, valid, -10115, "9223372036854775808"),
        // Nothing is read with a length of 0: an empty form.
        Post("multipart length 0", kMultipart, valid, kTopPage, "0"),
    };
    Request split = Post(
        "boundary split across reads", "multipart/form-data; boundary=" + longBoundary,
        RawMultipartBody(longBoundary,
                         {TextPart("cmd", "open"), FilePart("f", "a.bin", std::string(3000, '\r')),
                          FilePart("g", "b.bin", "x\r\n--" + longBoundary.substr(1))}),
        kTopPage);
    split.feed = Feed::kPipe;
    requests.push_back(split);
    for (auto [name, length, expect] :
         {std::tuple{"input closed, short urlencoded", "10", -10114},
          std::tuple{"input closed, long urlencoded", "5000", -10111}}) {
        Request closed = Post(name, kUrlencoded, "", expect, length);
        closed.feed = Feed::kClosed;
        requests.push_back(closed);
    }
    Request closedMultipart = Post("input closed, multipart", kMultipart, "", kTopPage, "100");
    closedMultipart.feed = Feed::kClosed;
    requests.push_back(closedMultipart);
    return requests;
}

// Bytes that are not UTF-8 (overlong, surrogates, stray continuation bytes, 0xFF) in every
// place a request carries text.
std::vector<Request> InvalidUtf8Requests() {
    const std::string bad = "\xFF\xFE\xC0\xAF\xED\xA0\x80\x80\xE3\x81";
    return {
        {"raw invalid UTF-8 in the query",
         {{"QUERY_STRING", "cmd=" + bad + "&" + bad + "=" + bad + "&pg=" + bad}},
         "",
         kTopPage},
        {"encoded invalid UTF-8 in the query",
         {{"QUERY_STRING", "cmd=%FF%FE&pg=%C0%AF&rssid=%ED%A0%80&x=%E3%81"}},
         "",
         kTopPage},
        {"invalid UTF-8 in cookies and headers",
         {{"HTTP_COOKIE", "krwmlsid=" + bad + "; lang=" + bad + "; " + bad + "=" + bad},
          {"HTTP_ACCEPT_LANGUAGE", bad},
          {"HTTP_USER_AGENT", bad}},
         "",
         kTopPage},
        Post("invalid UTF-8 in a URL-encoded body", kUrlencoded, "cmd=" + bad + "&" + bad + "=%FF",
             kTopPage),
        Post("invalid UTF-8 in multipart names, values and file names", kMultipart,
             RawMultipartBody("XyZ", {TextPart(bad, bad), FilePart("f", bad + ".txt", bad),
                                      FilePart("g", "%FF%C0%AF", bad)}),
             kTopPage),
    };
}

// Cookie headers as big as a CGI program can be given, one value or very many cookies.
std::vector<Request> BigCookieRequests() {
    const size_t room = kMaxEnvironmentString - 1 - std::string("HTTP_COOKIE=").size();
    std::string many;
    while (many.size() + 40 < room) many += "krwmlsid=" + std::to_string(many.size()) + "; lang=ja; ";
    return {
        {"biggest single cookie", {{"HTTP_COOKIE", "krwmlsid=" + std::string(room - 9, 'A')}}, "",
         kTopPage},
        {"very many cookies", {{"HTTP_COOKIE", many}}, "", kTopPage},
    };
}

std::vector<Request> AllFlashRequests(const std::string& validKey) {
    std::vector<Request> all;
    for (const auto& group : {TraversalRequests(validKey), LineBreakRequests(), BodyRequests(),
                              InvalidUtf8Requests(), BigCookieRequests()}) {
        all.insert(all.end(), group.begin(), group.end());
    }
    return all;
}

TEST_F(HostileRequests, FlashProgramAnswersEveryOneWithTheTopOrTheWarningPage) {
    tree.AddUser("000000000001", "taro");
    const std::string key = tree.AddSession("000000000001", "secret");
    RunTable(kFlash, "krwmlflash.exe", AllFlashRequests(key), testsupport::ExpectFlashAnswer);
}

// The plain request flow reads the session and the language from the request as well; a
// request without a usable session is answered with -10011, input failures with their code.
TEST_F(HostileRequests, TestProgramAnswersEveryOneWithAResultDocument) {
    tree.AddUser("000000000001", "taro");
    const std::string key = tree.AddSession("000000000001", "secret");
    std::vector<Request> requests = AllFlashRequests(key);
    for (Request& request : requests) {
        if (request.expect == kTopPage) request.expect = -10011;
        // This program takes its language from the "lang" cookie, whose values are used as
        // sent: one with a line break or of six bytes or more is refused.
        const std::string cookie = request.vars.count("HTTP_COOKIE") ? request.vars["HTTP_COOKIE"] : "";
        if (cookie.find("lang=ja\r") != std::string::npos ||
            cookie.find("lang=\xFF") != std::string::npos) {
            request.expect = -10100;
        }
    }
    const std::string bad = "\xFF\xFE\xC0\xAF";
    const std::vector<Request> signedIn = {
        {"signed in, traversal command",
         {{"HTTP_COOKIE", "krwmlsid=" + key}, {"QUERY_STRING", "cmd=..%2F..%2Fwhoami%00"}}, "",
         -10110},
        {"signed in, CR LF everywhere",
         {{"HTTP_COOKIE", "krwmlsid=" + key + "; x=\r\nX-Injected: 1"},
          {"QUERY_STRING", "cmd=whoami&pg=%0D%0AX-Injected:%201&note=%0D%0A%0D%0A"}},
         "", 0},
        {"signed in, invalid UTF-8 language list",
         {{"HTTP_COOKIE", "krwmlsid=" + key}, {"HTTP_ACCEPT_LANGUAGE", bad + "," + bad},
          {"QUERY_STRING", "cmd=whoami"}},
         "", 0},
        {"invalid UTF-8 language cookie",
         {{"HTTP_COOKIE", "lang=" + bad}, {"QUERY_STRING", "cmd=whoami"}}, "", -10011},
        // A language code that would name a directory outside the catalogues is refused.
        {"signed in, traversal language cookie",
         {{"HTTP_COOKIE", "lang=../..; krwmlsid=" + key}, {"QUERY_STRING", "cmd=whoami"}}, "",
         -10100},
    };
    requests.insert(requests.end(), signedIn.begin(), signedIn.end());
    // Failed requests write their error log into share/tmp, or the user's tmp once signed in.
    RunTable(
        kTestCgi, "krwmltestcgi", requests, testsupport::ExpectXmlAnswer,
        {"krwmldata/share/tmp/err", "krwmldata/share/user/", "krwmldata/share/user/000000000001/",
         "krwmldata/share/user/000000000001/tmp/", "krwmldata/share/user/000000000001/tmp/err",
         "krwmldata/share/db/krwmlpri000000000001.db"});
}

}  // namespace
