#include "tests/support/ProgramAnswers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/ShippedMessages.h"
#include "tests/support/ShippedTopPage.h"

namespace testsupport {

namespace {

// Splits a response into its header lines and its body; a test failure when the header block
// is not terminated or a header line is not a "Name: value" line.
std::vector<std::string> HeaderLines(const std::string& out, std::string* body) {
    std::vector<std::string> lines;
    const size_t end = out.find("\n\n");
    if (end == std::string::npos) {
        ADD_FAILURE() << "no complete header block: " << out.substr(0, 300);
        return lines;
    }
    *body = out.substr(end + 2);
    for (size_t at = 0; at < end;) {
        const size_t next = std::min(out.find('\n', at), end);
        lines.push_back(out.substr(at, next - at));
        at = next + 1;
    }
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        const size_t colon = line.find(": ");
        EXPECT_TRUE(colon != std::string::npos && colon > 0 &&
                    line.find_first_of(" \t") > colon - 1)
            << "not a header line: " << line;
    }
    return lines;
}

}  // namespace

// krwmlflash.exe answers with exactly one header line, then the top page or the warning page
// with the message of `code`.
void ExpectFlashAnswer(const CgiResult& result, int code) {
    EXPECT_EQ(result.exitStatus, 0);
    std::string body;
    const std::vector<std::string> headers = HeaderLines(result.output, &body);
    EXPECT_EQ(headers, std::vector<std::string>{"Content-Type: text/html"});
    EXPECT_EQ(body.size() >= 8 ? body.substr(body.size() - 8) : body, "</html>\n");
    if (code == 0) {
        static const std::string topPage = ShippedTopPageBody();
        EXPECT_EQ(body, topPage);
        return;
    }
    const std::string message = ShippedMessageText(code);
    ASSERT_FALSE(message.empty()) << code;
    EXPECT_NE(body.find("<body class=\"warn\">"), std::string::npos) << body.substr(0, 400);
    EXPECT_NE(body.find("<p class=\"msg\">" + message + "</p>"), std::string::npos)
        << "expected the message of " << code << "\n"
        << body.substr(0, 800);
}

// krwmltestcgi answers with one XML header line and a result document with `code`.
void ExpectXmlAnswer(const CgiResult& result, int code) {
    EXPECT_EQ(result.exitStatus, 0);
    std::string body;
    const std::vector<std::string> headers = HeaderLines(result.output, &body);
    EXPECT_EQ(headers, std::vector<std::string>{"Content-Type: text/xml"});
    EXPECT_EQ(body.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<result>\n", 0), 0u) << body;
    EXPECT_EQ(body.size() >= 10 ? body.substr(body.size() - 10) : body, "</result>\n");
    if (code == 0) {
        EXPECT_NE(body.find("<status>ok</status>"), std::string::npos) << body;
    } else {
        EXPECT_NE(body.find("<errorno>" + std::to_string(code) + "</errorno>"), std::string::npos)
            << body;
    }
}

}  // namespace testsupport
