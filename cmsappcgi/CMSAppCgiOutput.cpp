// The end of a request in CMSAppCgi: the transaction, the error output (message page,
// plain-text fallback or XML result document with its error log file, and the line for the
// web server's error log) and redirects.
#include "cmsappcgi/CMSAppCgi.h"

#define CMS_SOURCE_NAME "cmsappcgi/CMSAppCgiOutput"

#include <stdio.h>
#include <stdlib.h>

#include <cstring>
#include <new>
#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsappcgi/CMSFailureLine.h"
#include "cmsappcgi/CMSWnMessage.h"
#include "cmsbase/CMSTrace.h"
#include "foundation/NUDate.h"
#include "foundation/NUXmlResult.h"
#include "tmcom/comCgiOutput.h"
#include "tmcom/comCgiRequest.h"
#include "tmcom/comCgiResponseOutput.h"

namespace {

constexpr size_t kRedirectPrefixSize = 512;

bool Contains(const char* text, const char* part) { return text && strstr(text, part) != nullptr; }

// The part of the redirect location that some web servers need in front of a relative
// target: the script's directory, and for some of them the server's URL before that.
std::string RedirectPrefix() {
    const char* server = CgiGetEnv("SERVER_SOFTWARE");
    const char* script = CgiGetEnv("SCRIPT_NAME");
    const bool needsScriptDir = (Contains(server, "Netscape") && Contains(server, "Enterprise")) ||
                                (Contains(server, "Oracle") && Contains(server, "Web")) ||
                                Contains(server, "iPlanet") ||
                                Contains(server, "Sun ONE Web Server");
    if (!needsScriptDir || !script) return std::string();
    std::string prefix(script);
    const size_t slash = prefix.rfind('/');
    prefix = slash == std::string::npos ? std::string() : prefix.substr(0, slash + 1);
    const bool needsServerUrl = (Contains(server, "iPlanet") && Contains(server, "Enterprise/")) ||
                                Contains(server, "Sun ONE Web Server");
    if (needsServerUrl) {
        const char* url = CgiGetEnv("SERVER_URL");
        if (!url) return std::string();
        prefix =
            (!prefix.empty() && prefix[0] == '/') ? url + prefix : std::string(url) + "/" + prefix;
    }
    if (prefix.size() >= kRedirectPrefixSize) prefix.resize(kRedirectPrefixSize - 1);
    return prefix;
}

}  // namespace

int32_t CMSAppCgi::Finish(int32_t result) {
    const int32_t s = EndTransaction(result);
    const int32_t code = (s != CMS_OK && result == CMS_OK) ? s : result;
    OutputError(code, 0, nullptr, nullptr);
    storedResultCode_ = 0;
    SetLastErrorCode(CMS_OK);
    return s;
}

int32_t CMSAppCgi::OutputError(int32_t code, int32_t attach, const char* page,
                               const char* styleSheet) {
    if (code == CMS_OK) return CMS_OK;
    int32_t reported = code;
    if (storedResultCode_ != CMS_OK) {
        reported = storedResultCode_;
    } else if (GetLastErrorCode() != CMS_OK) {
        reported = GetLastErrorCode();
    }
    if (!htmlErrorPages_) {
        // Before the document: its error log file takes the trail with it.
        WriteFailureLine(reported);
        WriteXmlError(reported);
        return CMS_OK;
    }
    int32_t r;
    try {
        CMSWnMessage message(this, reported, page, styleSheet);
        message.SetDownload(attach != 0);
        r = message.Show();
    } catch (const std::bad_alloc&) {
        r = CMS_ERR_PAGE_CONVERTER;
    }
    // After the page, so that the line also tells why a page could not be shown.
    WriteFailureLine(reported);
    if (r != CMS_OK) {
        // The header gate writes this block only when the page wrote none.
        CgiTextHeader();
        CgiPrint("error [%d]\n", reported);
        return r;
    }
    return CMS_OK;
}

void CMSAppCgi::WriteFailureLine(int32_t code) {
    const char* text = nullptr;
    GetMessage(code, &text, nullptr, nullptr);
    try {
        CgiWriteErrorLine(
            CMSFailureLine(programName_.GetValue(), code, text, errorDetail_.GetValue(), GetTrail())
                .c_str());
    } catch (const std::bad_alloc&) {
        char line[96];
        snprintf(line, sizeof line, "%s: error %d", programName_.GetValue(), code);
        CgiWriteErrorLine(line);
    }
}

void CMSAppCgi::WriteXmlError(int32_t code) {
    const char* text = nullptr;
    const char* kind = nullptr;
    GetMessage(code, &text, &kind, nullptr);
    try {
        // Without a kind letter the message keeps its shape with an empty kind (":text").
        std::string message;
        if (kind && *kind) message.push_back(kind[0]);
        message += ":";
        message += text ? text : "";
        if (!errorDetail_.IsEmpty()) {
            message += "\n";
            message += errorDetail_.GetValue();
        }
        CgiResponseOutput response;
        NUXmlResult xml(response);
        if (xml.WriteResult("utf-8", "ng", code, message.c_str()) != CMS_OK) {
            CgiTextHeader();
            CgiPrint("error [%d]\n", code);
        }
        if (code < 0) {
            if (errorLogPrefix_.IsEmpty()) {
                errorLogPrefix_.SetValue("err");
                errorLogPrefix_.AddValue(command_.GetValue());
            }
            WriteErrorLog(code, text, kind);
        }
    } catch (const std::bad_alloc&) {
        CgiTextHeader();
        CgiPrint("error [%d]\n", code);
    }
}

int32_t CMSAppCgi::Redirect(const char* query, const char* target) {
    std::string prefix;
    try {
        prefix = RedirectPrefix();
    } catch (const std::bad_alloc&) {
        prefix.clear();
    }
    const char* q = query ? query : "";
    const char* t = target ? target : "";
    if (*q) {
        if (*t) {
            const size_t len = strlen(t);
            if (t[len - 1] == '?') {
                CgiRedirect("%s%s%s", prefix.c_str(), t, q);
            } else {
                CgiRedirect("%s%s&%s", prefix.c_str(), t, q);
            }
        } else {
            CgiRedirect("%s?%s", prefix.c_str(), q);
        }
    } else {
        CgiRedirect("%s%s", prefix.c_str(), t);
    }
    return CMS_OK;
}
