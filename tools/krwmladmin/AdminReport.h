#pragma once
// How krwmladmin tells the operator what went wrong: one line on standard error that names
// what failed (a file, a directory, a setting, a server), the reason (the system's error text,
// or the catalogue's sentence for a result code) and what to do about it; the result code may
// follow in brackets. The framework's diagnostic trail, when it holds anything, follows as
// indented detail lines.
#include <cstdint>
#include <string>
#include <vector>

// "WHAT: WHY. REMEDY [CODE]" (no code when `code` is 0): one problem on one line.
std::string ProblemLine(const std::string& what, const std::string& why, const std::string& remedy,
                        int32_t code = 0);

// Prints "krwmladmin: " + ProblemLine(...) (no code when `code` is 0), then the decoded
// trail, and empties the trail. Returns 1, the exit status of a failed command.
int Report(const std::string& what, const std::string& why, const std::string& remedy,
           int32_t code = 0);

// The English catalogue's sentence for the result code `code` (without its kind letter and
// its final full stop), from the first of the message files named by UseCatalogues that has
// it; "result code N" when none has it.
std::string ResultSentence(int32_t code);

// The directories ("…/krwmllocal/en") whose "message" file ResultSentence reads, in order.
void UseCatalogues(const std::vector<std::string>& directories);
