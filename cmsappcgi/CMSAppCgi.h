#pragma once
// CMSAppCgi: the base of every CGI program of the suite. It supplies the program directory,
// chooses the display language, parses the request into its parameter lists, recovers the
// logged-in user from the session cookie "krwmlsid" (or the "rssid" parameter), takes the
// command from "cmd" or "pg", checks the user against the user table, and writes a failed
// request's outcome to the client: a message page, the plain-text fallback, or the XML
// result document and an error log file.
//
// Results: 0 success, CMS_HANDLED where noted, or a negative code of cmsapp/CMSResult.h.
// Every failure path writes one line to the diagnostic trail. One object per request.
#include <cstddef>
#include <cstdint>

#include "cmsapp/CMSApp.h"
#include "cmsbase/CMSioObjApp.h"
#include "foundation/NUString.h"

class CMSAppCgi : public CMSApp {
  public:
    CMSAppCgi();
    // Releases the parameter lists; the temporary files of uploads are deleted here.
    ~CMSAppCgi() override;

    // Language choice: the first acceptable "lang" cookie (none acceptable:
    // CMS_ERR_LANGUAGE); without a cookie the "deflang" file of the share directory, else
    // HTTP_ACCEPT_LANGUAGE (refused: CMS_ERR_ACCEPT_LANGUAGE), else "ja". Then the catalogue
    // files and card definitions; when that fails, once more with the default language.
    int32_t LoadEnvironment() override;
    // Directory and file name of the running script (SCRIPT_FILENAME, else argv[0]); the
    // name becomes the program name. Always 0.
    int32_t GetProgramDir(int argc, char** argv, char* directory, size_t size) override;
    // The request flow: ReadInput, open the database, CheckUser, then for a signed-in user
    // AttachPrivateDatabase (a missing or empty private database is first created from the
    // template), then CheckCommand. CMS_ERR_NO_SESSION from CheckUser leads to NoSession:
    // 0 from it means it answered the request (result CMS_HANDLED), CMS_HANDLED from it goes
    // on to CheckCommand without a user (so without a private database), anything else is
    // returned.
    int32_t Prepare(int argc, char** argv) override;
    // Ends the transaction; a failure to commit a successful request becomes the reported
    // code. Writes the error output for a non-zero code, then clears the stored result code
    // and the process-wide last error code. Returns the transaction's result.
    int32_t Finish(int32_t result) override;
    // Keeps the request limit of the configuration (MaxRequests), then CMSApp::Terminate.
    void Terminate(int32_t result) override;

    // Parses the CGI input (uploads go to share + "tmp/") and analyses it; then, for a
    // multipart POST without a command, merges the query string (MergeQueryString). Input
    // failures map to CMS_ERR_INPUT_EARLY_END ... CMS_ERR_INPUT_OTHER; a failed analysis
    // gives CMS_ERR_INPUT_ANALYSE. Fills the user id and password of the session, if any.
    virtual int32_t ReadInput(NUString& userId, NUString& password);
    // Writes the outcome `code` to the client (nothing for 0). The reported code is the
    // stored result code, else the process-wide last error code, else `code`. With HTML
    // error pages on: the message page `page` (null: the default warning page) with the
    // style sheet `styleSheet` (null: the default), as a download when `attach` is non-zero;
    // if it cannot be rendered, the plain-text fallback "error [code]" and the page's
    // failure is returned. With HTML error pages off: the XML result document with status
    // "ng", and for a negative code an error log file. Either way one line about the failure
    // goes to the request's error stream, the web server's error log (CMSFailureLine.h).
    // 0 otherwise.
    virtual int32_t OutputError(int32_t code, int32_t attach, const char* page,
                                const char* styleSheet);
    // "rssid" parameter as session cookie, the session cookie, the command. CMS_HANDLED
    // when the session named a user, 0 without one, else a failure.
    virtual int32_t AnalyzeInput(NUString& userId, NUString& password);
    // The command: the first "cmd" value (at most 32 characters), else the last "pg" value.
    virtual int32_t ReadCommand();
    // Loads the session named by the first non-empty "krwmlsid" cookie and reads its "userid"
    // and "pwd" entries (a missing entry gives IO_ERR_NOT_FOUND). A session that cannot be
    // loaded counts as none. CMS_HANDLED when a user id was found, else 0.
    virtual int32_t ReadSessionCookie(NUString& userId, NUString& password);
    // Looks the user up in the user table and makes it the current user, with the session's
    // password. CMS_ERR_NO_SESSION (no user id, unknown user), CMS_ERR_USER_LOOKUP.
    virtual int32_t CheckUser(NUString& userId, NUString& password);
    // Answer to a request without a valid session: CMS_ERR_NO_SESSION in this class.
    virtual int32_t NoSession();
    // Hook for a program's command check: 0 in this class.
    virtual int32_t CheckCommand();
    // Writes a 302 redirect to prefix + target + query, the prefix depending on the web
    // server (SERVER_SOFTWARE, SCRIPT_NAME, SERVER_URL). Always 0.
    virtual int32_t Redirect(const char* query, const char* target);
    // For a multipart POST without a command: merges the query string's parameters into
    // the request's parameters and analyses the input again. 0 when nothing was to merge.
    virtual int32_t MergeQueryString(NUString& userId, NUString& password);

    // The request's parameters: parallel arrays of ParamCount() entries; file names and
    // content types may be null (no upload in the request) and hold null for plain fields.
    int32_t ParamCount() const { return paramCount_; }
    char** ParamNames() const { return paramNames_; }
    char** ParamValues() const { return paramValues_; }
    char** ParamFileNames() const { return paramFileNames_; }
    char** ParamContentTypes() const { return paramContentTypes_; }
    // The request's command (at most 32 characters), and the program's file name.
    const char* Command() const { return command_.GetValue(); }
    const char* ProgramName() const { return programName_.GetValue(); }
    void SetProgramName(const char* name) { programName_.SetValue(name); }
    // Chooses message pages (true) or the XML result document (false, the default).
    void SetHtmlErrorPages(bool on) { htmlErrorPages_ = on; }
    bool HtmlErrorPages() const { return htmlErrorPages_; }
    // Requests a persistent process answers before it starts afresh: the "maxrequests" setting of
    // the configuration this request read (its default when it read none).
    int32_t MaxRequests() const { return maxRequests_; }
    // Fallback language of LoadEnvironment.
    const char* DefaultLanguage() const { return defaultLanguage_; }

  protected:
    int32_t paramCount_ = 0;
    char** paramNames_ = nullptr;
    char** paramValues_ = nullptr;
    char** paramFileNames_ = nullptr;
    char** paramContentTypes_ = nullptr;
    NUString command_;
    NUString environmentBuffer_;
    NUString programName_;
    bool htmlErrorPages_ = false;
    const char* defaultLanguage_ = "ja";
    int32_t maxRequests_ = kDefaultMaxRequests;

  private:
    int32_t SetCommandFrom(const char* value);
    int32_t ChooseLanguage();
    void WriteXmlError(int32_t code);
    void WriteFailureLine(int32_t code);
};
