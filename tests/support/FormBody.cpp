#include "tests/support/FormBody.h"

namespace testsupport {

std::string FormPartText(const FormPart& part) {
    std::string text = "Content-Disposition: form-data; name=\"" + part.name + "\"";
    if (part.fileName) text += "; filename=\"" + *part.fileName + "\"";
    text += "\r\n";
    if (part.type) text += "Content-Type: " + *part.type + "\r\n";
    return text + "\r\n" + part.content;
}

std::string RawMultipartBody(const std::string& boundary, const std::vector<std::string>& rawParts,
                             const std::string& end) {
    std::string body;
    for (const std::string& part : rawParts) body += "--" + boundary + "\r\n" + part + "\r\n";
    return body + "--" + boundary + end;
}

std::string MultipartBody(const std::string& boundary, const std::vector<FormPart>& parts,
                          const std::string& end) {
    std::vector<std::string> rawParts;
    for (const FormPart& part : parts) rawParts.push_back(FormPartText(part));
    return RawMultipartBody(boundary, rawParts, end);
}

}  // namespace testsupport
