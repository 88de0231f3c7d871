#pragma once
// The names of everything below a directory, for tests that check what a program left
// behind in an installation tree.
#include <set>
#include <string>

namespace testsupport {

// Every file and directory below `root` (recursively, symbolic links not followed), as paths
// relative to `root`; directories end in "/". An unreadable or missing `root` gives an empty set.
std::set<std::string> ListTree(const std::string& root);

// The contents of the only entry below `dir`, and its name in *name when `name` is set; "" and
// a test failure when `dir` holds nothing or more than one entry.
std::string OnlyFileIn(const std::string& dir, std::string* name = nullptr);

// The entries of `after` that are not in `before`.
std::set<std::string> NewEntries(const std::set<std::string>& before,
                                 const std::set<std::string>& after);

}  // namespace testsupport
