// Fuzzes the session cookie path, CMSioObjSession::LoadSession, with hostile cookie values.
//
// A scratch installation holds one stored session (see kStoredId), so a cookie that names it
// reaches the read of the session file; the seed corpus carries cookies for it. Loading must
// never create, change or remove a file, whatever the cookie says, and a loaded session must
// be the stored one.
//
// Input: the cookie value (up to the first NUL).
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "cmsbase/CMSLayout.h"
#include "cmsbase/CMSProcessState.h"
#include "cmsbase/CMSioObjSession.h"
#include "foundation/NUFileIO.h"
#include "fuzz/FuzzSupport.h"

using fuzzsupport::Fail;

namespace {

// The stored session: created 2024-01-02 at minute 04 (its bucket), name 0123456789. A
// loaded session keeps only the date and the bucket of its creation time.
constexpr char kStoredCreated[] = "20240102000400";
constexpr char kStoredName[] = "0123456789";
constexpr char kStoredUser[] = "fuzzuser";

struct Fixture {
    fuzzsupport::ScratchDir scratch;
    std::string programDir = scratch.path() + "/cgi";
    std::map<std::string, std::string> tree;

    Fixture() {
        if (mkdir(programDir.c_str(), 0700) != 0) Fail("cannot make the program directory");
        ResetProcessState();
        if (BuildLayout(programDir.c_str()) != 0) Fail("cannot build the layout");
        CMSioObjSession session;
        NUFileIO writer;
        if (session.SetCreated(kStoredCreated) != 0 || session.SetFileName(kStoredName) != 0 ||
            session.StoreEntry("userid", kStoredUser, "") != 0 ||
            writer.FileOutValue(&session) != 0) {
            Fail("cannot store the session");
        }
        tree = fuzzsupport::TreeSnapshot(scratch.path());
        ResetProcessState();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    const std::string cookie(reinterpret_cast<const char*>(data),
                             strnlen(reinterpret_cast<const char*>(data), size));

    if (BuildLayout(fixture.programDir.c_str()) != 0) Fail("cannot build the layout");
    {
        CMSioObjSession session;
        if (session.LoadSession(cookie.c_str()) == 0) {
            const char* user = session.GetEntryValueOrNull("userid");
            if (user == nullptr || std::strcmp(user, kStoredUser) != 0 ||
                std::strcmp(session.Created(), kStoredCreated) != 0) {
                Fail("a loaded session that is not the stored one");
            }
        }
    }
    if (fuzzsupport::TreeSnapshot(fixture.scratch.path()) != fixture.tree) {
        Fail("loading a session changed the files of the installation");
    }
    ResetProcessState();
    return 0;
}
