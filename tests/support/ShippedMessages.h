#pragma once
// The result-code messages shipped for the language "ja" (dist/krwmllocal/ja/message), for
// tests that check which message a page shows.
#include <string>

namespace testsupport {

// The message text of `code` (the part after "<code>=<kind>,"), or "" when the file has no
// line for it.
std::string ShippedMessageText(int code);

}  // namespace testsupport
