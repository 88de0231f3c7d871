#pragma once
// Request bodies of multipart/form-data POSTs, written the way browsers write them, for tests
// of the parser in-process and of the built programs.
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// One part of a form: a text field, or a file when `fileName` is set.
struct FormPart {
    std::string name;
    std::optional<std::string> fileName;
    std::optional<std::string> type;  // the part's Content-Type line, when set
    std::string content;
};

// The header lines of `part`, an empty line and its content: one raw part for
// RawMultipartBody.
std::string FormPartText(const FormPart& part);

// Each raw part (header lines, an empty line, the content) after a "--`boundary`" line, then
// "--`boundary`" followed by `end`: "--\r\n" closes the body; other endings ("\r\n", "") leave
// it open, as truncated bodies are.
std::string RawMultipartBody(const std::string& boundary, const std::vector<std::string>& rawParts,
                             const std::string& end = "--\r\n");
// The body of `parts`, each written by FormPartText, ended as by RawMultipartBody.
std::string MultipartBody(const std::string& boundary, const std::vector<FormPart>& parts,
                          const std::string& end = "--\r\n");

}  // namespace testsupport
