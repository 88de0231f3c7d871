#pragma once
// What one run of krwmladmin works on, as the command line and the installation give it.
#include <string>

struct AdminContext {
    std::string ownDir;      // the directory krwmladmin lies in
    std::string distDir;     // the shipped installation data (schema, share defaults)
    std::string programDir;  // the program's directory (--dir, or the installed one)
    bool newTree = false;    // init --new: lay out a directory that holds no program yet
    std::string htdocsDir;   // check --htdocs: the document-root files ("" = the installed ones)
    std::string socketPath;  // check --socket: a FastCGI responder's socket ("" = none)
    // krwmladmin's own command line, shell-quoted with any password left out, for remedies
    // that tell the operator to run it again in another way.
    std::string commandLine;
};
