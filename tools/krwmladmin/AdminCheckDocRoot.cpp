// check: the files the entry page loads from the document root.
#include <dirent.h>
#include <unistd.h>

#include <string>

#include "cmsbase/CMSLayout.h"
#include "tools/krwmladmin/AdminCheck.h"
#include "tools/krwmladmin/AdminInstallation.h"
#include "tools/krwmladmin/AdminPaths.h"

namespace {

bool HasWebAssembly(const std::string& dir) {
    bool found = false;
    if (DIR* listing = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            found = found || (name.size() > 5 && name.compare(name.size() - 5, 5, ".wasm") == 0);
        }
        closedir(listing);
    }
    return found;
}

}  // namespace

void CheckDocumentRoot(const AdminContext& context, const Account* web, Findings& findings) {
    const std::string htdocs =
        context.htdocsDir.empty() ? InstalledHtdocs(context.ownDir) : context.htdocsDir;
    if (!IsDirectory(htdocs)) {
        findings.Add("document-root files " + htdocs, "No such directory",
                     "Name the directory that holds krwmlroot/ with --htdocs DIR");
        return;
    }
    const std::string docroot = GetDocRoot() != nullptr ? GetDocRoot() : "";
    // A docroot on another host (a URL) cannot be looked at from here.
    if (docroot.empty() || docroot[0] != '/') return;
    const std::string root = htdocs + docroot;
    if (!IsDirectory(root)) {
        findings.Add("setting docroot=" + docroot + " in " + ConfigurationFile(),
                     root + " does not exist among the document-root files",
                     "Set docroot to the URL path of the files' directory (default /krwmlroot/), "
                     "or serve them under " + docroot);
        return;
    }
    struct Part {
        std::string path;
        const char* role;
        const char* remedy;
    };
    const Part parts[] = {
        {"krwmlflash.js", "the page's player loader",
         "Install the document-root files again (cmake --install)"},
        {"ruffle/ruffle.js", "the Flash player",
         "Build with the player (target krwmlplayer, part of the default build) and install "
         "again"},
        {"flash/krwmlflash.swf", "the suite's Flash client",
         "Copy krwmlflash.swf from the client's release there"}};
    for (const Part& part : parts) {
        const std::string path = root + part.path;
        if (!Exists(path)) {
            findings.Add(std::string(part.role) + " " + path, "No such file", part.remedy);
            continue;
        }
        std::string blocker;
        if (web != nullptr && !MayAccess(*web, path, R_OK, &blocker)) {
            findings.Add(std::string(part.role) + " " + path,
                         "the web server's account cannot read it: " + blocker,
                         "Let it read the document-root files (chmod -R a+rX)");
        }
    }
    if (Exists(root + "ruffle/ruffle.js") && !HasWebAssembly(root + "ruffle")) {
        findings.Add("the Flash player " + root + "ruffle/", "it holds no .wasm file",
                     "Build with the player (target krwmlplayer) and install again");
    }
}
