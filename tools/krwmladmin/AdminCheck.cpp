#include "tools/krwmladmin/AdminCheck.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSAppConfig.h"
#include "cmsbase/CMSLayout.h"
#include "tools/krwmladmin/AdminCommands.h"
#include "tools/krwmladmin/AdminPaths.h"
#include "tools/krwmladmin/AdminReport.h"

void Findings::Add(const std::string& what, const std::string& why, const std::string& remedy) {
    printf("%s\n", ProblemLine(what, why, remedy).c_str());
    fflush(stdout);
    ++count_;
}

int Check(const AdminContext& context) {
    Findings findings;
    const std::string& dir = context.programDir;
    if (!IsDirectory(dir)) {
        findings.Add("program directory " + dir, strerror(Exists(dir) ? ENOTDIR : ENOENT),
                     "Name the directory that holds krwmlflash.exe with --dir DIR");
        return 1;
    }
    const int32_t ret = ReadAppConfig(dir.c_str());
    if (ret != CMS_OK) {
        findings.Add("reading the configuration of " + dir, ResultSentence(ret),
                     "Make krwmldata/app and krwmlsharepath readable to the web server's "
                     "account and to this one");
        return 1;
    }
    // The share directory's owner is the web server's account: the programs write there.
    const std::string share = GetShareDir();
    struct stat st;
    const Account* web = nullptr;
    Account owner;
    if (stat(share.c_str(), &st) != 0) {
        findings.Add("share directory " + share, strerror(errno),
                     "Create it for the web server's account and lay it out: install -d -o "
                     "www-data -g www-data -m 0750 " + ShellQuoted(share) +
                         " && runuser -u www-data -- krwmladmin init --dir " + ShellQuoted(dir));
    } else if (st.st_uid == 0) {
        findings.Add("share directory " + share + " belongs to root",
                     "the web server's programs do not run as root and cannot write there",
                     "Give it to the web server's account: chown -R www-data: " +
                         ShellQuoted(share));
    } else {
        owner = AccountOf(st.st_uid, st.st_gid);
        web = &owner;
    }
    CheckFiles(context, web, findings);
    CheckSettings(findings);
    CheckDatabases(context, findings);
    CheckDocumentRoot(context, web, findings);
    if (!context.socketPath.empty()) CheckResponder(context, findings);
    if (findings.Count() == 0) {
        fprintf(stderr, "krwmladmin: %s: nothing found\n", dir.c_str());
        return 0;
    }
    fprintf(stderr, "krwmladmin: %s: %zu finding%s\n", dir.c_str(), findings.Count(),
            findings.Count() == 1 ? "" : "s");
    return 1;
}
