// krwmlflash.exe: the program that serves the entry page of the suite's Flash client, as a
// CGI started once per request or as a persistent FastCGI responder (CMSAppCgiMain.h).
#include <memory>

#include "cmsappcgi/CMSAppCgiMain.h"
#include "mainkrflash/KrAppCgiFlash.h"

int main(int argc, char** argv) {
    return CMSAppCgiMain(
        argc, argv, [] { return std::unique_ptr<CMSAppCgi>(std::make_unique<KrAppCgiFlash>()); });
}
