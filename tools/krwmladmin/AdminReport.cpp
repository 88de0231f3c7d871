#include "tools/krwmladmin/AdminReport.h"

#include <cstdio>
#include <memory>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSTrace.h"
#include "tools/krwmladmin/AdminSettingsFile.h"

namespace {

std::vector<std::unique_ptr<AdminSettingsFile>>& Catalogues() {
    static std::vector<std::unique_ptr<AdminSettingsFile>> catalogues;
    return catalogues;
}

std::string WithoutFullStop(std::string text) {
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

void UseCatalogues(const std::vector<std::string>& directories) {
    Catalogues().clear();
    for (const std::string& directory : directories) {
        auto file = std::make_unique<AdminSettingsFile>(directory, "message");
        if (file->Read() == CMS_OK) Catalogues().push_back(std::move(file));
    }
}

std::string ResultSentence(int32_t code) {
    const std::string key = std::to_string(code);
    for (const auto& file : Catalogues()) {
        const char* value = file->GetEntryValueOrNull(key.c_str());
        if (value == nullptr) continue;
        // "K,text": a kind letter, then the sentence.
        const std::string entry = value;
        return WithoutFullStop(entry.size() > 2 && entry[1] == ',' ? entry.substr(2) : entry);
    }
    return "result code " + key;
}

std::string ProblemLine(const std::string& what, const std::string& why, const std::string& remedy,
                        int32_t code) {
    std::string line = what + ": " + WithoutFullStop(why) + ".";
    if (!remedy.empty()) line += " " + remedy;
    if (code != 0) line += " [" + std::to_string(code) + "]";
    // A reason of several lines (a server's message with its hint) stays on the one line.
    std::string flat;
    for (char c : line) {
        const bool lineBreak = c == '\n' || c == '\r' || c == '\t';
        if (!lineBreak) {
            flat += c;
        } else if (!flat.empty() && flat.back() != ' ') {
            flat += ' ';
        }
    }
    return flat;
}

int Report(const std::string& what, const std::string& why, const std::string& remedy,
           int32_t code) {
    fprintf(stderr, "krwmladmin: %s\n", ProblemLine(what, why, remedy, code).c_str());
    for (const std::string& detail : DecodeTrail(GetTrail())) {
        fprintf(stderr, "krwmladmin:   detail: %s\n", detail.c_str());
    }
    ClearTrail();
    return 1;
}
