// check --socket: the FastCGI responder behind the web server answers with the entry page.
#include <string>

#include "tools/krwmladmin/AdminCheck.h"
#include "tools/krwmladmin/AdminFastCgiProbe.h"

namespace {

constexpr int kProbeSeconds = 10;

}  // namespace

void CheckResponder(const AdminContext& context, Findings& findings) {
    const std::string what = "FastCGI responder at " + context.socketPath;
    const ProbeAnswer answer =
        ProbeResponder(context.socketPath, context.programDir + "/krwmlflash.exe", kProbeSeconds);
    if (!answer.answered) {
        findings.Add(what, answer.failure,
                     "Start the responders (the socket unit, or spawn-fcgi -s " +
                         context.socketPath + " ... krwmlflash.exe) and let the account running "
                         "check connect to the socket");
        return;
    }
    // The entry page hands the client movie to the player; the warning page does not.
    if (answer.output.find("krwmlflash.swf") == std::string::npos) {
        const std::string head = answer.output.substr(0, answer.output.find('\n'));
        findings.Add(what, "it answered, but not with the entry page (first line: \"" + head + "\")",
                     "Look at the page it gives (the warning page names the cause) and at the "
                     "web server's error log");
    }
}
