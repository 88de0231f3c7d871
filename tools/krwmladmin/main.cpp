// krwmladmin: installs and looks after a krwmlflash.exe installation from the command line,
// with the framework's own objects (layout, configuration, user table, session store), so that
// what it writes is exactly what the CGI programs read. The usage text below says what each
// command does; each command lives in a file of its own (AdminCommands.h).
//
// The databases are those the configuration ("app") names: SQLite files of the database
// directory, or the stores (schemas) of a PostgreSQL server with dbtype=pgsql.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cmsbase/CMSEnvironment.h"
#include "cmsdb/CMSdbFactory.h"
#include "tools/krwmladmin/AdminCommands.h"
#include "tools/krwmladmin/AdminInstallation.h"
#include "tools/krwmladmin/AdminPaths.h"
#include "tools/krwmladmin/AdminReport.h"

#ifndef KRWML_VERSION
#error "KRWML_VERSION comes from the build (project() in CMakeLists.txt)"
#endif

namespace {

const char kUsage[] =
    "usage: krwmladmin init [--new] [DIR]\n"
    "       krwmladmin [--dir DIR] useradd LOGIN ADDRESS [NAME]\n"
    "       krwmladmin [--dir DIR] session USERID PASSWORD\n"
    "       krwmladmin [--dir DIR] sweep [DAYS]\n"
    "       krwmladmin [--dir DIR] migrate\n"
    "       krwmladmin [--dir DIR] widen\n"
    "       krwmladmin [--dir DIR] check [--htdocs DIR] [--socket PATH]\n"
    "       krwmladmin --version | --help\n"
    "\n"
    "  init     creates the share directories and the databases of the installation in DIR,\n"
    "           which must hold the program as the installation left it (krwmlflash.exe,\n"
    "           krwmldata/app, krwmlpage/, krwmllocal/); with --new it first lays out DIR as a\n"
    "           new program directory from the installation data. What exists is kept.\n"
    "  useradd  adds a user to the user table and prints its id\n"
    "  session  creates a session for a user and prints the value of the krwmlsid cookie\n"
    "  sweep    removes session directories older than DAYS days (default: the setting\n"
    "           tempdelday) and the temporary files of private database copies left for an\n"
    "           hour (for a daily timer or cron job)\n"
    "  migrate  copies the data of the SQLite files to the database server the configuration\n"
    "           names (dbtype=pgsql), in one transaction, and checks every table\n"
    "  widen    alters the 32-bit integer columns of the server's stores (made by an earlier\n"
    "           release) to 64 bits, as SQLite's, in one transaction\n"
    "  check    examines the installation (program, configuration, share directory, owners\n"
    "           and modes, settings, databases, the document-root files in --htdocs DIR, a\n"
    "           FastCGI responder at --socket PATH) and prints one line per finding with\n"
    "           what to do\n"
    "\n"
    "The databases are the SQLite files of the database directory, or the stores on the\n"
    "database server when the configuration (krwmldata/app) says dbtype=pgsql. Commands that\n"
    "create files in the share directory run as its owner (the web server's account), for\n"
    "example: runuser -u www-data -- krwmladmin useradd ...\n"
    "\n"
    "DIR defaults to the installed program directory (../lib/krwml/cgi-bin beside\n"
    "krwmladmin's own directory), else to the directory krwmladmin is in. The document-root\n"
    "files default to ../share/krwml/htdocs beside it.\n"
    "\n"
    "Exit status: 0 done (check: nothing found), 1 failed, the cause and what to do on\n"
    "standard error (check: findings on standard output), 2 bad usage.\n";

// How to run this command again, for remedies: the program as it was found, the arguments
// quoted, and a password never repeated.
std::string CommandLine(int argc, char** argv, int commandAt) {
    std::string line = strchr(argv[0], '/') != nullptr ? ShellQuoted(argv[0]) : "krwmladmin";
    const bool session = commandAt < argc && !strcmp(argv[commandAt], "session");
    for (int i = 1; i < argc; ++i) {
        const bool password = session && i == commandAt + 2;
        line += " " + (password ? std::string("PASSWORD") : ShellQuoted(argv[i]));
    }
    return line;
}

// The options a command takes after its name: --new (init), --dir, --htdocs and --socket
// (check), and for init one directory. False after printing the usage.
bool TakeCommandOptions(const std::string& command, int count, char** args,
                        AdminContext* context, int* status) {
    int positional = 0;
    for (int i = 0; i < count; ++i) {
        const std::string arg = args[i];
        const bool valueFollows = i + 1 < count;
        if (command == "init" && arg == "--new") {
            context->newTree = true;
        } else if (arg == "--dir" && valueFollows) {
            context->programDir = args[++i];
        } else if (command == "check" && arg == "--htdocs" && valueFollows) {
            context->htdocsDir = args[++i];
        } else if (command == "check" && arg == "--socket" && valueFollows) {
            context->socketPath = args[++i];
        } else if (command == "init" && arg.rfind("--", 0) != 0 && positional++ == 0) {
            context->programDir = arg;
        } else {
            *status = Usage((command + " does not take " + arg).c_str());
            return false;
        }
    }
    return true;
}

int Run(int argc, char** argv) {
    AdminContext context;
    context.ownDir = OwnDirectory(argv[0]);
    context.distDir = DistDirectory(context.ownDir);
    context.programDir = DefaultProgramDirectory(context.ownDir);
    int i = 1;
    if (i < argc && (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h"))) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (i < argc && !strcmp(argv[i], "--version")) {
        printf("krwmladmin %s\n", KRWML_VERSION);
        return 0;
    }
    if (i + 1 < argc && !strcmp(argv[i], "--dir")) {
        context.programDir = argv[i + 1];
        i += 2;
    }
    if (i >= argc) return Usage("no command given");
    context.commandLine = CommandLine(argc, argv, i);
    const std::string command = argv[i++];
    const int rest = argc - i;
    char** args = argv + i;
    UseCatalogues({context.programDir + "/krwmllocal/en", context.distDir + "/krwmllocal/en",
                   std::string(KRWML_DIST_DIR) + "/krwmllocal/en"});

    if (command == "init" || command == "check") {
        int status = 0;
        if (!TakeCommandOptions(command, rest, args, &context, &status)) return status;
        return command == "init" ? Init(context) : Check(context);
    }
    if (command != "useradd" && command != "session" && command != "sweep" &&
        command != "migrate" && command != "widen") {
        return Usage(("unknown command " + command).c_str());
    }
    if (command == "useradd" && rest != 2 && rest != 3) {
        return Usage("useradd takes LOGIN ADDRESS [NAME]");
    }
    if (command == "session" && rest != 2) return Usage("session takes USERID PASSWORD");
    if (command == "sweep" && rest > 1) return Usage("sweep takes [DAYS]");
    if (command == "migrate" && rest != 0) return Usage("migrate takes no arguments");
    if (command == "widen" && rest != 0) return Usage("widen takes no arguments");

    if (RequireInstallation(context) != 0) return 1;
    if (command == "sweep") return Sweep(rest == 1 ? args[0] : nullptr);
    if (command == "migrate") return Migrate(context);
    if (command == "widen") return Widen();
    // A session is a file of the share directory, and so is a new user's private database
    // unless the stores are on the server.
    const bool createsFiles = command == "session" || !IsServerConfigured();
    if (createsFiles && RefuseForeignOwner(context) != 0) return 1;
    if (command == "useradd") return UserAdd(args[0], args[1], rest == 3 ? args[2] : args[0]);
    return Session(args[0], args[1]);
}

}  // namespace

int Usage(const char* problem) {
    if (problem) fprintf(stderr, "krwmladmin: %s\n", problem);
    fputs(kUsage, stderr);
    return 2;
}

int main(int argc, char** argv) {
    const int status = Run(argc, argv);
    DeleteEnvironment();
    return status;
}
