#pragma once
// The XML result document: a `result` element holding a `status` element and, on failure,
// the error number and message, or, on success, a tree of elements built by the caller.
//
// NUXmlResult writes a whole response to the NUResponseOutput it is given: the header block
// of content type NUXmlResult::kContentType ("Content-Type: text/xml" and the empty line),
// then the document. In the program that output is the CGI response (CgiResponseOutput of
// the CGI library). Nothing here blocks, retries or creates files.
#include <cstdint>
#include <vector>

#include "foundation/NUParamList.h"
#include "foundation/NUResponseOutput.h"

// A parameter list whose values may own objects. AddOwned stores a value block holding a
// pointer to a list; releasing that block (removal, replacement, destruction of this list)
// destroys the list through its virtual destructor. Values added by the plain operations
// are ordinary byte blocks and are released as usual.
//
// In the element tree, a parent list (the root or an element) holds one entry per child:
// its name is the child's tag, its value owns the child's element list. An element list
// starts with one entry named "<" owning the element's attribute list, which holds the
// attributes (name and text value), then either the element's text (an entry named by the
// text, without a value) or CDATA text (the value of an entry named "xmlcdata").
class NUXmlList : public NUParamList {
  public:
    NUXmlList();
    explicit NUXmlList(int32_t capacity);
    // Removes every entry first, so that owned objects are destroyed by FreeValue below.
    ~NUXmlList() override;

    // Destroys the object a block owns (when it was stored by AddOwned), then the block.
    void FreeValue(char* block) override;

    // Appends an entry `name` whose value owns `object`. The list takes `object` in every
    // case: on failure it is destroyed. Returns 0, or the codes of Add (-1 no item array,
    // -3 out of memory).
    int32_t AddOwned(const char* name, NUParamList* object);

    // Makes `attributes` this element's attribute list: the "<" entry, first in the list.
    // Takes `attributes` in every case. Returns 0; XML_ERR_ATTR_AFTER_ENTRY (-8) when the
    // list already has entries; the codes of Add.
    int32_t SetAttributes(NUParamList* attributes);

    // The object owned by entry `index`'s value, or null when that value owns none.
    // The list keeps ownership.
    NUParamList* OwnedAt(int32_t index);

  private:
    std::vector<char*> ownerBlocks_;  // value blocks stored by AddOwned, still alive
};

// A writer of a result: the interface the application uses to build a success document.
class NUResultWriter {
  public:
    virtual ~NUResultWriter();
    // Appends a child element with a tag and a text. Returns 0 or a negative code.
    virtual int32_t AddElement(const char* tag, const char* text) = 0;
    // Writes the success document. Returns 0 or a negative code.
    virtual int32_t WriteOk() = 0;
};

class NUXmlResult : public NUResultWriter {
  public:
    // Content type of the header block that starts the response.
    static constexpr const char* kContentType = "text/xml";

    // Writes to `output`, which stays owned by the caller and must outlive this object.
    explicit NUXmlResult(NUResponseOutput& output);
    // Destroys the root list and with it the whole element tree.
    ~NUXmlResult() override;
    NUXmlResult(const NUXmlResult&) = delete;
    NUXmlResult& operator=(const NUXmlResult&) = delete;

    // Appends to the current parent (the root while none is set) an element `tag` holding
    // `text` (null counts as empty) and no attributes. Returns 0; XML_ERR_NO_MEMORY (-3);
    // the codes of NUParamList. A failed call leaves no part of the element in the tree.
    int32_t AddElement(const char* tag, const char* text) override;

    // WriteResult("utf-8", "ok", 0, null).
    int32_t WriteOk() override;

    // Writes the header block, then the whole document, in one piece:
    //   <?xml version="1.0" encoding="ENC"?>  (null or empty `encoding`: "UTF-8"),
    //   <result>, <status>STATUS</status>  (encoding and status are written as given),
    //   for a status other than "ok" (ASCII case ignored): <errorno>N</errorno> and, for a
    //   non-empty message, <errormessage>escaped message</errormessage>;
    //   for "ok": the element tree of the root, without indentation;
    //   </result>.
    // Returns 0; XML_ERR_NO_STATUS (-9) for a null status and XML_ERR_NO_MEMORY (-3) when
    // memory runs out, writing nothing in both cases.
    virtual int32_t WriteResult(const char* encoding, const char* status, int32_t errorNumber,
                                const char* message);

    // Writes `text` as one CDATA section, CRs left out. What is written is checked, so a
    // ">" that would follow "]]" (also where a left-out CR stood between them) goes out as
    // "&gt;": the section ends only at its own "]]>". Out of memory: nothing is written.
    virtual void WriteCData(const char* text);

    // Writes `text` with "&" "<" ">" '"' "'" written as "&amp;" "&lt;" "&gt;" "&quot;"
    // "&apos;" and CRs left out; everything else, line feeds and multibyte text included,
    // unchanged. Out of memory: nothing is written.
    virtual void WriteText(const char* text);

    // The element tree. Elements go to the current parent, or to the root while it is
    // null; LastElement() is the element list made by the latest successful AddElement
    // (owned by the tree), so a caller nests elements with
    // SetCurrentParent(LastElement()) ... SetCurrentParent(nullptr).
    NUXmlList& Root() { return root_; }
    NUXmlList* CurrentParent() const { return currentParent_; }
    void SetCurrentParent(NUXmlList* parent) { currentParent_ = parent; }
    NUXmlList* LastElement() const { return lastElement_; }

  private:
    NUResponseOutput& output_;
    NUXmlList root_;
    NUXmlList* currentParent_ = nullptr;
    NUXmlList* lastElement_ = nullptr;
};
