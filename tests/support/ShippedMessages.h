#pragma once
// The result-code messages shipped per language (dist/krwmllocal/<lang>/message), for tests
// that check which message a page shows.
#include <string>

namespace testsupport {

// The message text of `code` (the part after "<code>=<kind>,") in `lang`, or "" when the file
// has no line for it.
std::string ShippedMessageText(int code, const std::string& lang = "ja");

}  // namespace testsupport
