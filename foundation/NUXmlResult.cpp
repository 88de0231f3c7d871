#include "foundation/NUXmlResult.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "cmsapp/CMSResult.h"

namespace {

// Name of the attribute-list entry that starts an element list.
constexpr const char* kAttributesEntry = "<";
// Name of the attribute-list entry whose value is CDATA text.
constexpr const char* kCDataEntry = "xmlcdata";

// The writers below build into a string (and may throw std::bad_alloc), so that a response
// goes out whole or not at all.

// Appends `text` with the five XML characters escaped and CRs left out.
void AppendText(std::string& out, const char* text) {
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        switch (*p) {
            case '&':
                out.append("&amp;");
                break;
            case '<':
                out.append("&lt;");
                break;
            case '>':
                out.append("&gt;");
                break;
            case '"':
                out.append("&quot;");
                break;
            case '\'':
                out.append("&apos;");
                break;
            case '\r':
                break;
            default:
                out.push_back(*p);
                break;
        }
    }
}

// Appends `text` as one CDATA section, CRs left out. The check runs on what is written, not
// on the input: a CR left out between "]]" and ">" would otherwise let request text close the
// section and add markup of its own.
void AppendCData(std::string& out, const char* text) {
    out.append("<![CDATA[");
    int brackets = 0;  // how many "]" end what this section has written so far
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        if (*p == '\r') continue;
        if (*p == '>' && brackets >= 2) {
            out.append("&gt;");
            brackets = 0;
            continue;
        }
        brackets = *p == ']' ? brackets + 1 : 0;
        out.push_back(*p);
    }
    out.append("]]>");
}

// Appends the elements of `list` (the root, or an element whose start tag "<tag" is already
// written). Returns whether the list's own start tag was closed with ">".
bool AppendElements(std::string& out, NUXmlList& list, bool isRoot) {
    bool closed = false;
    for (int32_t i = 0; i < list.Count(); ++i) {
        char* name = nullptr;
        char* value = nullptr;
        list.GetNameAt(i, &name);
        list.GetValueAt(i, &value);
        if (name != nullptr && strcmp(name, kAttributesEntry) == 0) {
            NUParamList* attributes = list.OwnedAt(i);
            if (attributes == nullptr) continue;
            const char* text = "";
            bool cdata = false;
            for (int32_t j = 0; j < attributes->Count(); ++j) {
                char* attributeName = nullptr;
                char* attributeValue = nullptr;
                attributes->GetNameAt(j, &attributeName);
                attributes->GetValueAt(j, &attributeValue);
                if (attributeValue == nullptr) {
                    text = attributeName != nullptr ? attributeName : "";
                    cdata = false;
                } else if (attributeName != nullptr && strcmp(attributeName, kCDataEntry) == 0) {
                    text = attributeValue;
                    cdata = true;
                } else {
                    out.append(" ").append(attributeName != nullptr ? attributeName : "");
                    out.append("=\"");
                    AppendText(out, attributeValue);
                    out.append("\"");
                }
            }
            if (list.Count() > 1 || *text != '\0') {
                out.append(">");
                closed = true;
            }
            if (*text != '\0') {
                if (cdata) {
                    AppendCData(out, text);
                } else {
                    AppendText(out, text);
                }
            }
            continue;
        }
        auto* child = dynamic_cast<NUXmlList*>(list.OwnedAt(i));
        if (value == nullptr || child == nullptr || name == nullptr) continue;
        if (!isRoot && !closed) {
            out.append(">\n");
            closed = true;
        }
        out.append("<").append(name);
        if (AppendElements(out, *child, false)) {
            out.append("</").append(name).append(">\n");
        } else {
            out.append("/>\n");
        }
    }
    return closed;
}

}  // namespace

// ---- NUXmlList ----

NUXmlList::NUXmlList() = default;

NUXmlList::NUXmlList(int32_t capacity) : NUParamList(capacity) {}

NUXmlList::~NUXmlList() { Remove(nullptr); }

void NUXmlList::FreeValue(char* block) {
    auto owner = std::find(ownerBlocks_.begin(), ownerBlocks_.end(), block);
    if (block != nullptr && owner != ownerBlocks_.end()) {
        NUParamList* object = nullptr;
        memcpy(&object, block, sizeof object);
        ownerBlocks_.erase(owner);
        delete object;
    }
    NUParamList::FreeValue(block);
}

int32_t NUXmlList::AddOwned(const char* name, NUParamList* object) {
    try {
        ownerBlocks_.reserve(ownerBlocks_.size() + 1);
    } catch (const std::bad_alloc&) {
        delete object;
        return NU_ERR_NO_MEMORY;
    }
    int32_t rc = Add(name, &object, static_cast<int32_t>(sizeof object));
    if (rc != CMS_OK) {
        delete object;
        return rc;
    }
    char* block = nullptr;
    GetValueAt(Count() - 1, &block);
    ownerBlocks_.push_back(block);  // room was reserved above
    return CMS_OK;
}

int32_t NUXmlList::SetAttributes(NUParamList* attributes) {
    if (Count() > 0) {
        delete attributes;
        return XML_ERR_ATTR_AFTER_ENTRY;
    }
    return AddOwned(kAttributesEntry, attributes);
}

NUParamList* NUXmlList::OwnedAt(int32_t index) {
    char* block = nullptr;
    if (GetValueAt(index, &block) != CMS_OK || block == nullptr) return nullptr;
    if (std::find(ownerBlocks_.begin(), ownerBlocks_.end(), block) == ownerBlocks_.end()) {
        return nullptr;
    }
    NUParamList* object = nullptr;
    memcpy(&object, block, sizeof object);
    return object;
}

// ---- NUResultWriter ----

NUResultWriter::~NUResultWriter() = default;

// ---- NUXmlResult ----

NUXmlResult::NUXmlResult(NUResponseOutput& output) : output_(output) {}

NUXmlResult::~NUXmlResult() = default;

int32_t NUXmlResult::AddElement(const char* tag, const char* text) {
    if (tag == nullptr) return NU_ERR_BAD_ARGUMENT;
    NUXmlList* parent = currentParent_ != nullptr ? currentParent_ : &root_;
    auto* element = new (std::nothrow) NUXmlList;
    auto* attributes = new (std::nothrow) NUParamList;
    if (element == nullptr || attributes == nullptr) {
        delete element;
        delete attributes;
        return XML_ERR_NO_MEMORY;
    }
    // The element's text is an attribute-list entry named by the text, without a value.
    int32_t rc = attributes->Add(text != nullptr ? text : "", nullptr, 0);
    if (rc != CMS_OK) {
        delete element;
        delete attributes;
        return rc;
    }
    rc = element->SetAttributes(attributes);
    if (rc != CMS_OK) {
        delete element;
        return rc;
    }
    rc = parent->AddOwned(tag, element);
    if (rc != CMS_OK) return rc;
    lastElement_ = element;
    return CMS_OK;
}

int32_t NUXmlResult::WriteOk() { return WriteResult("utf-8", "ok", 0, nullptr); }

int32_t NUXmlResult::WriteResult(const char* encoding, const char* status, int32_t errorNumber,
                                 const char* message) {
    if (status == nullptr) return XML_ERR_NO_STATUS;
    std::string document;
    try {
        bool ok = strcasecmp(status, "ok") == 0;
        if (encoding == nullptr || *encoding == '\0') encoding = "UTF-8";
        document.append("<?xml version=\"1.0\" encoding=\"").append(encoding);
        document.append("\"?>\n<result>\n<status>").append(status).append("</status>\n");
        if (!ok) {
            document.append("<errorno>").append(std::to_string(errorNumber)).append("</errorno>\n");
            if (message != nullptr && *message != '\0') {
                document.append("<errormessage>");
                AppendText(document, message);
                document.append("</errormessage>\n");
            }
        } else {
            AppendElements(document, root_, true);
        }
        document.append("</result>\n");
    } catch (const std::bad_alloc&) {
        return XML_ERR_NO_MEMORY;
    }
    output_.WriteHeader(kContentType);
    output_.Write(document.data(), document.size());
    return CMS_OK;
}

void NUXmlResult::WriteCData(const char* text) {
    try {
        std::string section;
        AppendCData(section, text);
        output_.Write(section.data(), section.size());
    } catch (const std::bad_alloc&) {
        // Nothing is written: half a section would leave the document open.
    }
}

void NUXmlResult::WriteText(const char* text) {
    try {
        std::string escaped;
        AppendText(escaped, text);
        output_.Write(escaped.data(), escaped.size());
    } catch (const std::bad_alloc&) {
        // Nothing is written rather than a text cut at an arbitrary point.
    }
}
