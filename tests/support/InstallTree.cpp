#include "tests/support/InstallTree.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/CgiProcess.h"

namespace testsupport {

namespace fs = std::filesystem;

namespace {

const std::string kSetupTool = KRWML_BINARY_DIR "/tools/krwmltestsetup";

// Runs the setup tool; its output, or "" and a test failure.
std::string Setup(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kSetupTool};
    argv.insert(argv.end(), args.begin(), args.end());
    const CgiResult result = RunCommand(argv);
    if (result.exitStatus != 0) {
        ADD_FAILURE() << kSetupTool << " " << args[0] << " failed (" << result.exitStatus
                      << "); is the tool built?";
        return std::string();
    }
    return result.output;
}

// The shipped databases, built once per test program and copied into every tree.
const std::string& BuiltDatabases() {
    static TempDir built;
    static const bool done = [] {
        for (const char* name : {"krwmlcom", "krwmlpri"}) {
            Setup({"sql", built.at(std::string(name) + ".db"),
                   std::string(KRWML_SOURCE_DIR) + "/dist/db/" + name + ".sql"});
        }
        return true;
    }();
    (void)done;
    return built.path();
}

}  // namespace

InstallTree::InstallTree() {
    const fs::path dist = fs::path(KRWML_SOURCE_DIR) / "dist";
    for (const char* part : {"krwmldata", "krwmllocal", "krwmlpage"}) {
        std::error_code ec;
        fs::copy(dist / part, fs::path(root()) / part, fs::copy_options::recursive, ec);
        if (ec) ADD_FAILURE() << "cannot copy " << part << ": " << ec.message();
    }
    fs::create_directories(dbDir());
    for (const char* name : {"krwmlcom.db", "krwmlpri.db"}) {
        std::error_code ec;
        fs::copy_file(BuiltDatabases() + "/" + name, dbDir() + name, ec);
        if (ec) ADD_FAILURE() << "cannot copy " << name << ": " << ec.message();
    }
}

void InstallTree::AddUser(const std::string& userId, const std::string& login) {
    Setup({"exec", dbDir() + "krwmlcom.db",
           "INSERT INTO KRWML_TBL000000000011 (ID, COL000000001, COL000000002, COL000000004) "
           "VALUES ('" +
               userId + "', 'Test User', '" + login + "', 'user@example.com');"});
}

std::string InstallTree::AddSession(const std::string& userId, const std::string& password) {
    std::string key = Setup({"session", shareDir(), userId.empty() ? "-" : userId, password});
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
    return key;
}

void InstallTree::Remove(const std::string& relative) {
    std::error_code ec;
    fs::remove_all(at(relative), ec);
}

void InstallTree::Write(const std::string& relative, const std::string& bytes) {
    fs::create_directories(fs::path(at(relative)).parent_path());
    WriteFileOrFail(at(relative), bytes);
}

}  // namespace testsupport
