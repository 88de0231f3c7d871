#include "tests/support/TreeListing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "tests/support/TempDir.h"

namespace testsupport {

namespace fs = std::filesystem;

std::set<std::string> ListTree(const std::string& root) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string name = fs::path(it->path()).lexically_relative(root).string();
        if (it->is_directory(ec) && !it->is_symlink(ec)) name += "/";
        names.insert(name);
    }
    return names;
}

std::string OnlyFileIn(const std::string& dir, std::string* name) {
    const std::set<std::string> names = ListTree(dir);
    if (names.size() != 1) {
        ADD_FAILURE() << dir << " holds " << names.size() << " entries";
        return "";
    }
    if (name != nullptr) *name = *names.begin();
    return ReadFileOrEmpty(dir + "/" + *names.begin());
}

std::set<std::string> NewEntries(const std::set<std::string>& before,
                                 const std::set<std::string>& after) {
    std::set<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::inserter(added, added.end()));
    return added;
}

}  // namespace testsupport
