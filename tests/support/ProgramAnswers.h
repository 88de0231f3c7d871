#pragma once
// What the built programs answer, checked whole for the end-to-end tests: the header block,
// then the page or result document a result code calls for.
#include "tests/support/CgiProcess.h"

namespace testsupport {

// krwmlflash.exe: exit status 0, the single header line "Content-Type: text/html", then the
// shipped top page (code 0) or the warning page with the shipped message of `code`.
void ExpectFlashAnswer(const CgiResult& result, int code);

// krwmltestcgi: exit status 0, the single header line "Content-Type: text/xml", then the
// result document, "ok" for code 0, else carrying `code` as its error number.
void ExpectXmlAnswer(const CgiResult& result, int code);

}  // namespace testsupport
