// krwmltestcgi: a CGI program that exists for the end-to-end tests of the framework. It keeps
// everything of CMSAppCgi as it is (language choice, session cookie, user check, private
// database attach, XML result document and error log file on failure; no HTML error pages)
// and adds only a Process step with a few commands that show what the request flow found:
//   cmd=whoami        the signed-in user's id, the language and the private database path
//                     as an "ok" XML result document;
//   cmd=fail&code=N   ends the request with result code N (the error output then reports it);
//   cmd=newid         allocates the next user ID from the common last-ID table (stored, so
//                     committed with the request) and answers it as an "ok" XML document;
//   cmd=note&text=T   stores the note T in the signed-in user's private database ("ok");
//   cmd=notes         lists the notes the private database of the request holds, as an "ok"
//                     XML result document; also without a signed-in user, who has none (the
//                     listing then fails with the connection's code);
//   anything else     CMS_ERR_NOT_IMPLEMENTED.
// Without a signed-in user the base NoSession answers every other request with
// CMS_ERR_NO_SESSION.
// Like every program of the suite it runs as a CGI or as a FastCGI responder.
#include <stdlib.h>

#include <cstring>
#include <memory>

#include "cmsapp/CMSResult.h"
#include "cmsappcgi/CMSAppCgi.h"
#include "cmsappcgi/CMSAppCgiMain.h"
#include "cmsbase/CMSEnvironment.h"
#include "cmsbase/CMSLayout.h"
#include "cmsdb/CMSdbConnect.h"
#include "cmsdb/CMSdbTable.h"
#include "foundation/NUXmlResult.h"
#include "tmcom/comCgiInput.h"
#include "tmcom/comCgiOutput.h"
#include "tmcom/comCgiResponseOutput.h"

namespace {

class KrAppCgiTest : public CMSAppCgi {
  public:
    KrAppCgiTest() { SetProgramName("krwmltestcgi"); }

    int32_t Process() override {
        if (strcmp(Command(), "whoami") == 0) return WriteWhoAmI();
        if (strcmp(Command(), "newid") == 0) return WriteNewId();
        if (strcmp(Command(), "note") == 0) return StoreNote();
        if (strcmp(Command(), "notes") == 0) return WriteNotes();
        if (strcmp(Command(), "fail") == 0) {
            const int32_t at = CgiFindName("code", ParamCount(), ParamNames());
            return at >= 0 ? static_cast<int32_t>(strtol(ParamValues()[at], nullptr, 10))
                           : CMS_ERR_NULL_ARGUMENT;
        }
        return CMS_ERR_NOT_IMPLEMENTED;
    }

    int32_t NoSession() override {
        return strcmp(Command(), "notes") == 0 ? CMS_HANDLED : CMSAppCgi::NoSession();
    }

  private:
    // Notes live in the private last-ID table, one row per note, named by the note.
    static constexpr const char* kNoteInsert =
        "INSERT INTO KRWMLTMPR_LASTID (TABLE_ID, COLUMN_ID, LAST_ID) VALUES (?, 0, 'note')";
    static constexpr const char* kNoteSelect =
        "SELECT TABLE_ID FROM KRWMLTMPR_LASTID WHERE LAST_ID = 'note' ORDER BY TABLE_ID";

    int32_t StoreNote() {
        const int32_t at = CgiFindName("text", ParamCount(), ParamNames());
        if (at < 0) return CMS_ERR_NULL_ARGUMENT;
        const int32_t r = Connection()->Execute(kNoteInsert, ParamValues()[at]);
        if (r != CMS_OK) return r;
        CgiResponseOutput response;
        return NUXmlResult(response).WriteOk();
    }

    int32_t WriteNotes() {
        CMSdbConnect* conn = Connection();
        int32_t r = conn->Execute(kNoteSelect, nullptr);
        if (r != CMS_OK) return r;
        CgiResponseOutput response;
        NUXmlResult xml(response);
        for (; !conn->IsEnd(); conn->Fetch()) {
            char* note = nullptr;
            r = conn->ColumnValue(&note, 0);
            if (r == CMS_OK) r = xml.AddElement("note", note ? note : "");
            free(note);
            if (r != CMS_OK) return r;
        }
        conn->EndStatement();
        return xml.WriteOk();
    }

    // The user table's id, whose last-ID row hands out user ids.
    static constexpr const char* kUserTableId = "000000000011";

    int32_t WriteNewId() {
        CMSdbTable table("KRWML");
        char id[kDbIdSize] = {};
        const int32_t r = table.NextId(Connection(), kUserTableId, "-1", id, nullptr, true);
        if (r != CMS_OK) return r;
        CgiResponseOutput response;
        NUXmlResult xml(response);
        const int32_t added = xml.AddElement("id", id);
        return added != CMS_OK ? added : xml.WriteOk();
    }

    int32_t WriteWhoAmI() {
        const char* id = nullptr;
        int32_t r = GetCurrentUserId(&id);
        if (r != CMS_OK) return r;
        char privatePath[1024] = {};
        r = GetPrivateDbPath(nullptr, privatePath, sizeof privatePath);
        if (r != CMS_OK) return r;
        const char* language = GetLanguage();
        CgiResponseOutput response;
        NUXmlResult xml(response);
        if ((r = xml.AddElement("userid", id)) != CMS_OK) return r;
        if ((r = xml.AddElement("lang", language ? language : "")) != CMS_OK) return r;
        if ((r = xml.AddElement("privatedb", privatePath)) != CMS_OK) return r;
        return xml.WriteOk();
    }
};

}  // namespace

int main(int argc, char** argv) {
    return CMSAppCgiMain(
        argc, argv, [] { return std::unique_ptr<CMSAppCgi>(std::make_unique<KrAppCgiTest>()); });
}
