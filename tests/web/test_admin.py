"""krwmladmin, each subcommand with good and bad arguments on both database backends (SQLite
files, and the private PostgreSQL server of the test run), `migrate` from SQLite files to the
server, and `cmake --install` followed by `krwmladmin init` giving a working installation.

Run: python3 test_admin.py SOURCE_DIR BINARY_DIR (through ctest, which starts the private server
and names its directory in KRWML_PGSERVER)
"""
import hashlib
import itertools
import datetime
import os
import pwd
import re
import socket
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

from webserver import files_below

SOURCE_DIR, BINARY_DIR = sys.argv[1], sys.argv[2]
ADMIN = os.path.join(BINARY_DIR, "tools", "krwmladmin")
PGSERVER = os.environ.get("KRWML_PGSERVER", "")
# Statically linked programs have no server backend; krwmladmin always has it.
PROGRAMS_HAVE_SERVER = os.environ.get("KRWML_STATIC_PROGRAMS", "ON").upper() in ("OFF", "0", "FALSE")
NO_SERVER_PROGRAMS = ("the CGI programs of this build are statically linked, without the server "
                      "backend (build with -DKRWML_STATIC=OFF to run this check)")


def admin(*args):
    return subprocess.run([ADMIN, *args], capture_output=True, text=True)


def run_cgi(program_dir, query="", cookie="", program="krwmlflash.exe"):
    """Runs a CGI program of the installation as the web server does; returns the response."""
    env = {"REQUEST_METHOD": "GET", "QUERY_STRING": query, "HTTP_COOKIE": cookie,
           "SCRIPT_FILENAME": os.path.join(program_dir, program), "PATH": "/usr/bin"}
    done = subprocess.run([os.path.join(program_dir, program)], env=env,
                          capture_output=True, stdin=subprocess.DEVNULL)
    assert done.returncode == 0
    return done.stdout.decode("utf-8")


def pg_password():
    with open(os.path.join(PGSERVER, "password")) as f:
        return f.read().strip()


def psql(database, sql):
    """Runs `sql` on the private server; returns the rows, fields separated by "|"."""
    done = subprocess.run(["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", PGSERVER,
                           "-U", "krwml", "-d", database, "-c", sql],
                          env=dict(os.environ, PGPASSWORD=pg_password()), capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


def append_settings(program_dir, **settings):
    with open(os.path.join(program_dir, "krwmldata", "app"), "a") as f:
        for key, value in settings.items():
            f.write("%s=%s\n" % (key, value))


def entries_below(root):
    """Every path below `root`, directories marked with a final "/"."""
    found = set()
    for top, dirs, files in os.walk(root):
        found.update(os.path.join(top, name) + "/" for name in dirs)
        found.update(os.path.join(top, name) for name in files)
    return found


def web_account():
    """The account the check's installations belong to: when the tests run as root, an
    unprivileged one (the web server never runs the programs as root); else the tests' own."""
    return pwd.getpwnam("nobody") if os.geteuid() == 0 else pwd.getpwuid(os.geteuid())


def give_to_web_account(path):
    account = web_account()
    for top, dirs, files in os.walk(path):
        for name in [top] + [os.path.join(top, entry) for entry in dirs + files]:
            os.lchown(name, account.pw_uid, account.pw_gid)


def snapshot(paths):
    """The bytes of every file below `paths`, by path."""
    found = {}
    for path in paths:
        with open(path, "rb") as f:
            found[path] = hashlib.sha256(f.read()).hexdigest()
    return found


class SqliteStores:
    """The databases as files of the share directory's database directory."""

    def __init__(self, program_dir):
        self.db_dir = os.path.join(program_dir, "krwmldata/share/db")

    def configure(self, program_dir):
        return False  # the shipped configuration

    def close(self):
        pass

    def label(self, store):
        return os.path.join(self.db_dir, store + ".db")

    def tables(self, store):
        with sqlite3.connect(self.label(store)) as db:
            return {row[0] for row in db.execute(
                "SELECT name FROM sqlite_master WHERE type='table'")}

    def private_store_exists(self, user_id):
        return os.path.exists(self.label("krwmlpri" + user_id))

    def remove(self, store):
        if os.path.exists(self.label(store)):
            os.remove(self.label(store))

    def make_empty(self, store):
        open(self.label(store), "w").close()

    def refused_forms(self, store):
        """Stores init must refuse untouched, each made by a function."""
        def other_database():
            os.remove(self.label(store))
            with sqlite3.connect(self.label(store)) as db:
                db.execute("CREATE TABLE OTHER (A)")

        def not_a_database():
            with open(self.label(store), "wb") as f:
                f.write(b"garbage" * 600)
        return [("another database", other_database), ("not a database", not_a_database)]

    def state(self, store):
        with open(self.label(store), "rb") as f:
            return f.read()

    def make_unreachable(self, program_dir):
        """Makes the template store unreachable: what a check says about it, and how to undo
        it."""
        moved = self.label("krwmlpri") + ".moved"
        os.rename(self.label("krwmlpri"), moved)
        return "database " + self.label("krwmlpri"), lambda: os.rename(moved, self.label("krwmlpri"))

    def spoil_unreachable_for_tools(self, program_dir):
        """Spoils the common store so that a command cannot open it; what the message names."""
        os.remove(self.label("krwmlcom"))
        os.mkdir(self.label("krwmlcom"))
        return ["opening the database " + self.label("krwmlcom"),
                "A database file cannot be opened", "krwmladmin init"]

    def drop_a_table(self, store):
        with sqlite3.connect(self.label(store)) as db:
            db.execute("DROP TABLE KRWMLTM_VIEW")
        return "database " + self.label(store)


class ServerStores:
    """The databases as schemas of a database of its own on the private server."""
    counter = itertools.count()

    def __init__(self, program_dir):
        self.database = "krwml_admin_%d_%d" % (os.getpid(), next(self.counter))
        psql("postgres", "CREATE DATABASE " + self.database)

    def configure(self, program_dir):
        append_settings(program_dir, dbtype="pgsql", dbhost=PGSERVER, dbport="5432",
                        dbname=self.database, dbuser="krwml", dbpwd=pg_password())
        return True

    def close(self):
        psql("postgres", "DROP DATABASE IF EXISTS %s WITH (FORCE)" % self.database)

    def label(self, store):
        return "schema %s of server database %s" % (store, self.database)

    def sql(self, text):
        return psql(self.database, text)

    def tables(self, store):
        return {row.upper() for row in self.sql(
            "SELECT tablename FROM pg_tables WHERE schemaname = '%s'" % store)}

    def private_store_exists(self, user_id):
        return "KRWMLTMPR_LASTID" in self.tables("krwmlpri" + user_id)

    def remove(self, store):
        self.sql('DROP SCHEMA IF EXISTS "%s" CASCADE' % store)

    def make_empty(self, store):
        self.remove(store)
        self.sql('CREATE SCHEMA "%s"' % store)

    def refused_forms(self, store):
        def other_tables():
            self.make_empty(store)
            self.sql('CREATE TABLE "%s".other (a text)' % store)

        def some_tables_missing():
            self.sql('DROP TABLE "%s".krwmltm_view CASCADE' % store)
        return [("another store", other_tables), ("some tables missing", some_tables_missing)]

    def make_unreachable(self, program_dir):
        """A port nobody listens on (the settings are restored by the caller)."""
        append_settings(program_dir, dbport="1")
        return "database server (dbhost=%s dbport=1 dbname=%s" % (PGSERVER, self.database), None

    def spoil_unreachable_for_tools(self, program_dir):
        append_settings(program_dir, dbport="1")
        return ["connecting to the database server (dbhost=%s dbport=1 dbname=%s dbuser=krwml"
                % (PGSERVER, self.database), "Check that the server runs"]

    def drop_a_table(self, store):
        self.sql('DROP TABLE "%s".krwmltm_view CASCADE' % store)
        return "store %s.db of server database %s" % (store, self.database)

    def state(self, store):
        return sorted(self.sql(
            "SELECT table_name || '.' || column_name FROM information_schema.columns "
            "WHERE table_schema = '%s'" % store))


class AdminTests:
    """The subcommands on one backend: subclasses name its Stores class."""
    Stores = None

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="krwmladmin.")
        self.dir = os.path.join(self.tmp, "cgi-bin")
        self.stores = self.Stores(self.dir)
        self.addCleanup(self.stores.close)
        done = admin("init", "--new", self.dir)
        self.assertEqual(done.returncode, 0, done.stderr)
        if self.stores.configure(self.dir):
            done = admin("init", "--new", self.dir)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("created " + self.stores.label("krwmlcom"), done.stdout)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def on_dir(self, *args):
        return admin("--dir", self.dir, *args)

    def run_program(self, query="", cookie="", program="krwmlflash.exe"):
        """Runs a program of the build from the installation; skips where it cannot reach the
        configured backend."""
        if isinstance(self.stores, ServerStores) and not PROGRAMS_HAVE_SERVER:
            self.skipTest(NO_SERVER_PROGRAMS)
        source = os.path.join(BINARY_DIR, program if program.endswith(".exe") else "tools/" + program)
        shutil.copy2(source, self.dir)
        return run_cgi(self.dir, query, cookie, program)

    def test_usage_errors(self):
        cases = [([], 2, "no command"), (["bogus"], 2, "unknown command"),
                 (["init", self.dir, "x"], 2, "init does not take"),
                 (["check", "x"], 2, "check does not take"), (["--dir", self.dir, "useradd", "x"], 2, "useradd"),
                 (["--dir", self.dir, "session", "x"], 2, "session takes"),
                 (["--dir", self.dir, "sweep", "-3"], 2, "DAYS"),
                 (["--dir", self.dir, "sweep", "3x"], 2, "DAYS"),
                 (["--dir", self.dir, "migrate", "x"], 2, "migrate takes"),
                 (["--dir", self.dir, "widen", "x"], 2, "widen takes"),
                 (["--dir", self.tmp, "sweep", "3"], 1, "not a program directory")]
        for args, status, text in cases:
            with self.subTest(args=args):
                done = admin(*args)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(text, done.stderr)
        done = admin("--help")
        self.assertEqual(done.returncode, 0)
        self.assertIn("useradd", done.stdout)
        self.assertIn("Exit status: 0", done.stdout)

    def test_version_is_the_one_of_the_build(self):
        with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
            version = re.search(r"project\(krwml VERSION ([0-9.]+)", f.read()).group(1)
        done = admin("--version")
        self.assertEqual((done.returncode, done.stdout), (0, "krwmladmin %s\n" % version))

    def test_init_lays_out_the_tree_and_keeps_what_exists(self):
        for path in ["krwmldata/app", "krwmlpage/ja/krwmlflashtop.html", "krwmllocal/en/message",
                     "krwmldata/share/tmp", "krwmlfile"]:
            self.assertTrue(os.path.exists(os.path.join(self.dir, path)), path)
        self.assertIn("KRWML_TBL000000000011", self.stores.tables("krwmlcom"))
        self.assertIn("KRWMLTMPR_LASTID", self.stores.tables("krwmlpri"))
        app = os.path.join(self.dir, "krwmldata", "app")
        with open(app, "a") as f:
            f.write("docroot=/local/\n")
        done = admin("init", "--new", self.dir)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("kept " + self.stores.label("krwmlcom"), done.stdout)
        self.assertIn("kept " + self.stores.label("krwmlpri"), done.stdout)
        with open(app) as f:
            self.assertIn("docroot=/local/", f.read())

    def test_init_never_takes_a_database_without_the_schema(self):
        complete = self.stores.tables("krwmlcom")
        label = self.stores.label("krwmlcom")
        # A missing or empty store gets the schema; a complete one is kept.
        for make_empty in [self.stores.remove, self.stores.make_empty]:
            self.stores.remove("krwmlcom")
            make_empty("krwmlcom")
            done = admin("init", "--new", self.dir)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("created " + label, done.stdout)
            self.assertEqual(self.stores.tables("krwmlcom"), complete)
        done = admin("init", "--new", self.dir)
        self.assertIn("kept " + label, done.stdout)

        # Anything else is refused untouched: the installation is not ready.
        for name, make in self.stores.refused_forms("krwmlcom"):
            with self.subTest(name):
                self.stores.remove("krwmlcom")
                self.assertEqual(admin("init", "--new", self.dir).returncode, 0)
                make()
                before = self.stores.state("krwmlcom")
                done = admin("init", "--new", self.dir)
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(label + ": ", done.stderr)
                self.assertNotIn("installation ready", done.stdout)
                self.assertEqual(self.stores.state("krwmlcom"), before)

    def test_useradd_rules(self):
        first = self.on_dir("useradd", "Alice", "alice@example.com")
        self.assertEqual(first.returncode, 0, first.stderr)
        user_id = first.stdout.strip()
        self.assertRegex(user_id, r"^[0-9a-z]{12}$")
        self.assertTrue(self.stores.private_store_exists(user_id))
        for login, address, text in [("alice", "other@example.com", "already used"),
                                     ("bad/login", "x@example.com", "-10014"),
                                     ("bob", "bob<x>@example.com", "-10302"),
                                     ("carol", "carol @example.com", "-10013")]:
            with self.subTest(login=login):
                done = self.on_dir("useradd", login, address)
                self.assertEqual(done.returncode, 1)
                self.assertIn(text, done.stderr)
        second = self.on_dir("useradd", "bob", "bob@example.com").stdout.strip()
        self.assertGreater(second, user_id)
        self.assertTrue(self.stores.private_store_exists(second))

    def test_session_is_accepted_by_the_program(self):
        user_id = self.on_dir("useradd", "dave", "dave@example.com").stdout.strip()
        done = self.on_dir("session", user_id, "secret")
        self.assertEqual(done.returncode, 0, done.stderr)
        cookie = done.stdout.strip()
        self.assertRegex(cookie, r"^[A-Za-z0-9%._~-]+$")
        missing = self.on_dir("session", "nosuchuser00", "secret")
        self.assertEqual(missing.returncode, 1)
        self.assertIn("no user", missing.stderr)
        # The stored password is scrambled, never in the clear.
        sessions = os.path.join(self.dir, "krwmldata/share/session")
        stored = []
        for name in sorted(files_below(sessions)):
            if not name.endswith(".lk"):
                with open(os.path.join(sessions, name), "rb") as f:
                    stored.append(f.read())
        self.assertEqual(len(stored), 1, "one session file")
        self.assertIn(b"userid=" + user_id.encode() + b"\r\n", stored[0])
        self.assertRegex(stored[0], rb"(?m)^pwd=\S+\r$")
        self.assertNotIn(b"secret", stored[0])
        self.assertIn("servertype=WIN", self.run_program(cookie="krwmlsid=" + cookie))
        # A program that checks users finds the user through the session.
        answer = self.run_program("cmd=whoami", "krwmlsid=" + cookie, "krwmltestcgi")
        self.assertIn("<userid>%s</userid>" % user_id, answer)
        self.assertIn("-10011", self.run_program("cmd=whoami", "", "krwmltestcgi"))

    def test_sweep_removes_old_session_directories_only(self):
        sessions = os.path.join(self.dir, "krwmldata/share/session")
        for day in ["20000101", "20991231"]:
            os.makedirs(os.path.join(sessions, day, "00"))
        done = self.on_dir("sweep", "3")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(sorted(os.listdir(sessions)), ["20991231"])

    def test_sweep_without_days_keeps_the_installation_tempdelday(self):
        append_settings(self.dir, tempdelday="1")
        sessions = os.path.join(self.dir, "krwmldata/share/session")
        today = datetime.date.today()
        days = [(today - datetime.timedelta(days=n)).strftime("%Y%m%d") for n in (2, 1)]
        for day in days:
            os.makedirs(os.path.join(sessions, day, "00"))
        done = self.on_dir("sweep")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(sorted(os.listdir(sessions)), days[1:])

    def test_plain_init_takes_only_a_directory_holding_the_program(self):
        """init without --new names what is missing and creates nothing; a mistyped directory
        never gets half an installation."""
        empty = os.path.join(self.tmp, "empty")
        os.mkdir(empty)
        everything = "krwmlflash.exe, krwmldata/app, krwmlpage, krwmllocal"
        cases = [("a mistyped directory", os.path.join(self.tmp, "cgi-bni"), everything),
                 ("an empty directory", empty, everything),
                 ("a tree laid out without the program", self.dir, "krwmlflash.exe")]
        for name, target, missing in cases:
            with self.subTest(name):
                before = entries_below(self.tmp)
                done = admin("init", target)
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn("%s is not an installed program directory: it lacks %s."
                              % (target, missing), done.stderr)
                self.assertIn("init --new " + target, done.stderr)
                self.assertNotIn("installation ready", done.stdout)
                self.assertEqual(entries_below(self.tmp), before)
        shutil.copy2(os.path.join(BINARY_DIR, "krwmlflash.exe"), self.dir)
        done = admin("init", self.dir)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("kept " + self.stores.label("krwmlcom"), done.stdout)

    def test_messages_name_what_failed_why_and_what_to_do(self):
        """Each failure names the file, directory or setting, the system's reason or the
        catalogue's sentence, and the remedy, on one line; never a bare result number."""
        app = os.path.join(self.dir, "krwmldata", "app")
        share = os.path.join(self.dir, "krwmldata", "share")
        blocker = os.path.join(self.tmp, "blocker")
        other = os.path.join(self.tmp, "other")

        def share_below_a_file():
            open(blocker, "w").close()
            os.makedirs(other)
            with open(os.path.join(other, "krwmlsharepath"), "w") as f:
                f.write("share=%s/share\n" % blocker)
            return []

        def move(source, target):
            def spoil():
                os.rename(source, target)
                return []
            return spoil

        useradd = ["--dir", self.dir, "useradd", "ann", "ann@example.com"]
        cases = [
            ("a mistyped dbtype", lambda: append_settings(self.dir, dbtype="postgres") or [],
             useradd, ["setting dbtype=postgres in " + app, "dbtype must be sqlite or pgsql",
                       "Correct the setting"]),
            ("a login name with a character not allowed", lambda: [],
             ["--dir", self.dir, "useradd", "bad/login", "x@example.com"],
             ['login name "bad/login"', "The login name contains a character that is not "
              "allowed.", "Choose one of letters", "[-10014]"]),
            ("a share directory below a file", share_below_a_file, ["init", "--new", other],
             ["creating the share directory %s/share/: Not a directory." % blocker,
              "is not a directory: move it out of the way"]),
            ("a directory that is no installation", lambda: [],
             ["--dir", self.tmp, "sweep", "3"],
             [self.tmp + " is not a program directory: it holds no configuration "
              "krwmldata/app.", "--dir DIR"]),
            ("the database directory gone", move(os.path.join(share, "db"), blocker + ".db"),
             useradd, ["database directory %s/db/ of %s: No such file or directory."
                       % (share, self.dir), "krwmladmin init --new " + self.dir]),
            ("the database unreachable", lambda: self.stores.spoil_unreachable_for_tools(self.dir),
             useradd, []),
        ]
        with open(app) as f:
            settings = f.read()
        for name, spoil, args, expected in cases:
            with self.subTest(name):
                expected = expected + spoil()
                done = admin(*args)
                self.assertEqual(done.returncode, 1, done.stdout)
                first = done.stderr.splitlines()[0]
                for text in expected:
                    self.assertIn(text, first)
                self.assertNotIn("failed [", done.stderr)
                with open(app, "w") as f:
                    f.write(settings)
                if os.path.exists(blocker + ".db"):
                    os.rename(blocker + ".db", os.path.join(share, "db"))

    @unittest.skipUnless(os.geteuid() == 0, "needs root to give the share directory away")
    def test_refuses_to_create_files_in_a_share_directory_of_another_account(self):
        user_id = self.on_dir("useradd", "gwen", "gwen@example.com").stdout.strip()
        share = os.path.join(self.dir, "krwmldata", "share")
        give_to_web_account(share)
        before = entries_below(self.tmp)
        password = "pass-%d-word" % os.getpid()
        refused = [self.on_dir("session", user_id, password), admin("init", "--new", self.dir)]
        if isinstance(self.stores, SqliteStores):  # a new user's private database is a file
            refused.append(self.on_dir("useradd", "hugo", "hugo@example.com"))
        for done in refused:
            self.assertEqual(done.returncode, 1, done.stdout)
            self.assertIn("%s/ belongs to nobody, not to root: files this command created "
                          "there would belong to root" % share, done.stderr)
            self.assertIn("runuser -u nobody -- ", done.stderr)
            self.assertNotIn(password, done.stderr)
        self.assertIn("session %s PASSWORD" % user_id, refused[0].stderr)
        self.assertEqual(entries_below(self.tmp), before)
        # Commands that create nothing there run as root.
        self.assertEqual(self.on_dir("sweep").returncode, 0)

    def start_responder(self, socket_path):
        """Starts the installation's program as a FastCGI responder on `socket_path`."""
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(socket_path)
        listener.listen(8)
        responder = subprocess.Popen([os.path.join(self.dir, "krwmlflash.exe")], stdin=listener,
                                     stdout=subprocess.DEVNULL, env={"PATH": "/usr/bin"})
        listener.close()
        self.addCleanup(responder.wait)
        self.addCleanup(responder.terminate)

    def test_check_finds_each_fault_of_an_installation(self):
        """A table of broken installations, one finding each (naming what to do); the healthy
        installation has none."""
        program = os.path.join(self.dir, "krwmlflash.exe")
        shutil.copy2(os.path.join(BINARY_DIR, "krwmlflash.exe"), program)
        htdocs = os.path.join(self.tmp, "htdocs")
        shutil.copytree(os.path.join(SOURCE_DIR, "dist", "htdocs"), htdocs)
        root = os.path.join(htdocs, "krwmlroot")
        # Stand-ins for the player and the client: check looks at their presence.
        os.makedirs(os.path.join(root, "ruffle"))
        for name in ["ruffle/ruffle.js", "ruffle/core.wasm", "flash/krwmlflash.swf"]:
            open(os.path.join(root, name), "w").close()
        app = os.path.join(self.dir, "krwmldata", "app")
        share = os.path.join(self.dir, "krwmldata", "share")
        give_to_web_account(self.tmp)
        os.chmod(self.tmp, 0o755)

        def check(*extra):
            return admin("check", "--dir", self.dir, "--htdocs", htdocs, *extra)

        def renamed(path):
            return (lambda: os.rename(path, path + ".moved"),
                    lambda: os.rename(path + ".moved", path))
        stray = os.path.join(share, "tmp", "stray")
        cases = [
            ("the program missing", *renamed(program),
             "krwmlflash.exe in the program directory " + self.dir),
            ("the program not executable", lambda: os.chmod(program, 0o644),
             lambda: os.chmod(program, 0o755), "program " + program),
            ("an entry of the share directory the web server cannot use",
             lambda: os.close(os.open(stray, os.O_CREAT | os.O_WRONLY, 0)),
             lambda: os.remove(stray), "1 entry below " + share),
            ("a mistyped dbtype", lambda: append_settings(self.dir, dbtype="postgres"), None,
             "setting dbtype=postgres in " + app),
            ("a value with a trailing comment",
             lambda: append_settings(self.dir, tempdelday="3     # days to keep"), None,
             'setting tempdelday in %s: its value ends in a comment ("     # days to keep")'
             % app),
            ("a docroot missing from the document root",
             lambda: append_settings(self.dir, docroot="/elsewhere/"), None,
             "setting docroot=/elsewhere/ in " + app),
            ("the Flash player missing", *renamed(os.path.join(root, "ruffle")),
             "the Flash player " + os.path.join(root, "ruffle", "ruffle.js")),
            ("the client movie missing", *renamed(os.path.join(root, "flash", "krwmlflash.swf")),
             "the suite's Flash client"),
            ("no responder at the socket", lambda: None, None,
             "FastCGI responder at " + os.path.join(self.tmp, "none.sock")),
            ("a store unreachable", lambda: None, None, None),  # made below, by the backend
        ]
        if os.geteuid() == 0:
            cases.append(("the share directory given to root", lambda: os.chown(share, 0, 0),
                          lambda: give_to_web_account(share),
                          "share directory %s/ belongs to root" % share))
        with open(app) as f:
            settings = f.read()
        for name, spoil, undo, expected in cases:
            with self.subTest(name):
                spoil()
                if name == "a store unreachable":
                    expected, undo = self.stores.make_unreachable(self.dir)
                extra = ["--socket", os.path.join(self.tmp, "none.sock")] if "socket" in name else []
                done = check(*extra)
                if undo:
                    undo()
                with open(app, "w") as f:
                    f.write(settings)
                self.assertEqual(done.returncode, 1, done.stderr)
                findings = done.stdout.splitlines()
                self.assertEqual(len(findings), 1, done.stdout)
                self.assertIn(expected, findings[0])
                self.assertRegex(findings[0], r": .+\. [A-Z].+")  # why, then the remedy
        done = check()
        self.assertEqual((done.returncode, done.stdout), (0, ""), done.stderr)
        # A store without one of its tables: found, without changing anything.
        expected = self.stores.drop_a_table("krwmlcom")
        state = self.stores.state("krwmlcom")
        done = check()
        self.assertEqual(done.returncode, 1)
        self.assertEqual(len(done.stdout.splitlines()), 1, done.stdout)
        self.assertIn(expected + ": ", done.stdout)
        self.assertIn("KRWMLTM_VIEW".lower(), done.stdout.lower())
        self.assertEqual(self.stores.state("krwmlcom"), state)

    def test_check_finds_the_responder_answering(self):
        if isinstance(self.stores, ServerStores) and not PROGRAMS_HAVE_SERVER:
            self.skipTest(NO_SERVER_PROGRAMS)
        shutil.copy2(os.path.join(BINARY_DIR, "krwmlflash.exe"), self.dir)
        socket_path = os.path.join(self.tmp, "krwml.sock")
        self.start_responder(socket_path)
        done = admin("check", "--dir", self.dir, "--socket", socket_path)
        self.assertNotIn("FastCGI", done.stdout)
        self.assertIn("document-root files", done.stdout)  # none installed beside this build


class SqliteAdminTest(AdminTests, unittest.TestCase):
    Stores = SqliteStores

    def test_a_request_never_creates_the_common_database(self):
        common = self.stores.label("krwmlcom")
        os.remove(common)
        self.assertIn("<status>ng</status>", self.run_program("cmd=whoami", "", "krwmltestcgi"))
        self.assertFalse(os.path.exists(common))

    def test_migrate_and_widen_need_a_configured_server(self):
        for command in ["migrate", "widen"]:
            done = self.on_dir(command)
            self.assertEqual(done.returncode, 1)
            self.assertIn("dbtype=pgsql", done.stderr)


@unittest.skipUnless(PGSERVER, "KRWML_PGSERVER is not set: run through ctest, which starts the "
                     "private server")
class ServerAdminTest(AdminTests, unittest.TestCase):
    Stores = ServerStores

    def test_password_never_shown(self):
        """dbpwd stays out of what krwmladmin prints and of every file it writes, whether the
        server accepts the login or refuses it."""
        user_id = self.on_dir("useradd", "erin", "erin@example.com").stdout.strip()
        wrong = "Wr0ng'pw\"x%s" % os.getpid()
        outputs = []
        for password in [pg_password(), wrong]:
            append_settings(self.dir, dbpwd=password)
            runs = [self.on_dir("useradd", "frank" + str(len(outputs)), "frank@example.com"),
                    self.on_dir("session", user_id, "secret"), admin("init", "--new", self.dir),
                    self.on_dir("migrate")]
            if password == wrong:
                for done in runs:
                    self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn("password authentication failed", runs[0].stderr)
            outputs += [(password, done.stdout + done.stderr) for done in runs]
        for password, text in outputs:
            self.assertNotIn(password, text)
        app = os.path.join(self.dir, "krwmldata", "app")
        for path in files_below(self.tmp):
            full = os.path.join(self.tmp, path)
            if full == app or not os.path.isfile(full):
                continue
            with open(full, "rb") as f:
                content = f.read()
            for password in [pg_password(), wrong]:
                self.assertNotIn(password.encode(), content, path)

    def test_widen_gives_stores_of_an_earlier_release_64_bit_integers(self):
        user_id = self.on_dir("useradd", "gina", "gina@example.com").stdout.strip()
        store = "krwmlpri" + user_id
        columns = ("SELECT table_schema || '.' || table_name || '.' || column_name "
                   "FROM information_schema.columns WHERE data_type = '%s' "
                   "AND table_schema LIKE 'krwml%%' ORDER BY 1")
        triggers = ("SELECT pg_get_triggerdef(oid) FROM pg_trigger WHERE NOT tgisinternal "
                    "ORDER BY tgname")
        self.assertEqual(self.stores.sql(columns % "integer"), [])
        wide, kept = self.stores.sql(columns % "bigint"), self.stores.sql(triggers)
        self.assertIn("%s.krwmltmpr_viewcolmn.colseqno" % store, wide)
        self.assertTrue(kept)
        # The layout an earlier release made: every integer column of 32 bits, the triggers as
        # they are (the server refuses to change a column a trigger names, so they step aside).
        self.stores.sql(NARROW_EVERY_INTEGER_COLUMN)
        self.assertEqual(self.stores.sql(columns % "integer"), wide)
        self.assertEqual(self.stores.sql(triggers), kept)
        self.stores.sql("INSERT INTO krwmlcom.krwmltm_column (table_id, column_id, column_len) "
                        "VALUES ('t', 1, 2000000000)")
        found = admin("check", "--dir", self.dir).stdout
        self.assertRegex(found, r"\d+ tables \(krwmlcom\.\w+ first\) have 32-bit integer columns")
        self.assertIn("Run krwmladmin widen once", found)
        init = admin("init", "--new", self.dir)
        self.assertEqual(init.returncode, 0, init.stderr)
        self.assertIn("have 32-bit integer columns", init.stdout)
        self.assertEqual(self.stores.sql(columns % "integer"), wide)  # init alters nothing

        done = self.on_dir("widen")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("krwmlcom.krwmltm_column: column_id, column_type, column_len, seqno widened "
                      "to 64 bits", done.stdout)
        self.assertIn("%s.krwmltmpr_viewcolmn: id, column_id, colseqno widened to 64 bits" % store,
                      done.stdout)
        altered = len({column.rsplit(".", 1)[0] for column in wide})
        self.assertIn("(%d tables altered)" % altered, done.stdout)
        self.assertEqual(self.stores.sql(columns % "integer"), [])
        self.assertEqual(self.stores.sql(columns % "bigint"), wide)
        self.assertEqual(self.stores.sql(triggers), kept)
        self.stores.sql("UPDATE krwmlcom.krwmltm_column SET column_len = column_len + 1000000000")
        self.assertEqual(self.stores.sql("SELECT column_len FROM krwmlcom.krwmltm_column"),
                         ["3000000000"])
        again = self.on_dir("widen")
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn("(0 tables altered)", again.stdout)
        self.assertNotIn("32-bit", admin("check", "--dir", self.dir).stdout)


# Makes every 64-bit integer column of the suite's stores 32 bits, as an earlier release laid
# them out; the triggers, which keep the server from changing a column they name, are put back
# as they were.
NARROW_EVERY_INTEGER_COLUMN = """
DO $$
DECLARE
    item record;
    definitions text[] := '{}';
    definition text;
BEGIN
    FOR item IN SELECT t.tgname, n.nspname, c.relname, pg_get_triggerdef(t.oid) AS def
                FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid
                JOIN pg_namespace n ON n.oid = c.relnamespace
                WHERE NOT t.tgisinternal AND n.nspname LIKE 'krwml%' LOOP
        definitions := definitions || item.def;
        EXECUTE format('DROP TRIGGER %I ON %I.%I', item.tgname, item.nspname, item.relname);
    END LOOP;
    FOR item IN SELECT table_schema, table_name, column_name FROM information_schema.columns
                WHERE data_type = 'bigint' AND table_schema LIKE 'krwml%' LOOP
        EXECUTE format('ALTER TABLE %I.%I ALTER COLUMN %I TYPE integer',
                       item.table_schema, item.table_name, item.column_name);
    END LOOP;
    FOREACH definition IN ARRAY definitions LOOP
        EXECUTE definition;
    END LOOP;
END $$"""


# Values that must survive a move: quotes, NULL, Japanese text, control characters, trailing
# blanks, backslashes, an empty text.
AWKWARD_VALUES = ["O'Brien \"quoted\" ''", None, "日本語のテキスト　全角", "\x01\x02\tTab\nLF\r\nCRLF\x7f",
                  "back\\slash \\N \\t", "trailing blanks   ", ""]


@unittest.skipUnless(PGSERVER, "KRWML_PGSERVER is not set: run through ctest, which starts the "
                     "private server")
class MigrateTest(unittest.TestCase):
    """An installation on SQLite files moved to the server."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="krwmlmigrate.")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.dir = os.path.join(self.tmp, "cgi-bin")
        self.assertEqual(admin("init", "--new", self.dir).returncode, 0)
        self.db_dir = os.path.join(self.dir, "krwmldata/share/db")
        self.users = [admin("--dir", self.dir, "useradd", login, login + "@example.com")
                      .stdout.strip() for login in ["alice", "bob"]]
        self.cookie = admin("--dir", self.dir, "session", self.users[0], "pw").stdout.strip()
        self.populate()
        self.server = ServerStores(self.dir)
        self.addCleanup(self.server.close)

    def populate(self):
        with sqlite3.connect(os.path.join(self.db_dir, "krwmlcom.db")) as db:
            # A length past 32 bits: SQLite's integers hold 64.
            db.execute("INSERT INTO KRWMLTM_COLUMN (TABLE_ID, COLUMN_ID, COLUMN_TYPE, COLUMN_LEN, "
                       "NAME_A) VALUES ('000000000021', 1, 1, 3000000000, ?)", ("件名",))
            db.executemany("INSERT INTO KRWMLTM_LCOLUMN (TABLE_ID, COLUMN_ID, LANG_ID, NAME) "
                           "VALUES (?, ?, ?, ?)",
                           [("000000000021", 1, "ja", "件名"), ("000000000021", 1, "en", None)])
            # A language row whose column was deleted afterwards: moved as it is.
            db.execute("INSERT INTO KRWMLTM_COLUMN (TABLE_ID, COLUMN_ID) VALUES ('000000000099', 7)")
            db.execute("INSERT INTO KRWMLTM_LCOLUMN (TABLE_ID, COLUMN_ID, LANG_ID, NAME) "
                       "VALUES ('000000000099', 7, 'en', 'orphan')")
            db.execute("DELETE FROM KRWMLTM_COLUMN WHERE TABLE_ID = '000000000099'")
            db.execute("INSERT INTO KRWMLTM_VIEW (VIEW_ID, TABLE_ID, VIEW_KIND, SQL_REAL) "
                       "VALUES ('00000000000v', '000000000021', 1, ?)",
                       ("SELECT * FROM T WHERE A = 'x''y'",))
            db.execute("INSERT INTO KRWMLTM_VIEWCOLMN (VIEW_ID, ID, COLUMN_ID, COLVIEW) "
                       "VALUES ('00000000000v', 1, 1, '1')")
            db.execute("INSERT INTO KRWMLTM_LASTID_SYS VALUES ('2', '00000000000v')")
        with sqlite3.connect(os.path.join(self.db_dir, "krwmlpri%s.db" % self.users[0])) as db:
            db.executemany("INSERT INTO KRWML_TBL000000000021 (ID, PRIVATE_ID, COL000000001) "
                           "VALUES (?, ?, ?)",
                           [("%012d" % i, self.users[0], value)
                            for i, value in enumerate(AWKWARD_VALUES)])
            db.execute("INSERT INTO KRWMLTMPR_LASTID VALUES (?, '000000000021', 0, ?)",
                       (self.users[0], "%012d" % len(AWKWARD_VALUES)))
            db.execute("INSERT INTO KRWMLTMPR_VIEWCOLMN (VIEW_ID, ID, COLUMN_ID, PRIVATE_ID) "
                       "VALUES ('00000000000p', 1, 1, ?)", (self.users[0],))

    def files(self):
        return snapshot(os.path.join(self.db_dir, name) for name in sorted(os.listdir(self.db_dir)))

    def migrate(self):
        return admin("--dir", self.dir, "migrate")

    def test_installation_moves_whole_and_the_programs_answer_from_the_server(self):
        before = self.files()
        self.server.configure(self.dir)
        # Stores laid out by init beforehand are used as they are (empty).
        self.assertEqual(admin("init", "--new", self.dir).returncode, 0)
        done = self.migrate()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("krwmlcom.db KRWMLTM_LCOLUMN: 3 rows copied, contents identical",
                      done.stdout)
        self.assertIn("krwmlpri%s.db KRWML_TBL000000000021: %d rows copied, contents identical"
                      % (self.users[0], len(AWKWARD_VALUES)), done.stdout)
        self.assertIn("migrated 4 database files", done.stdout)
        self.assertEqual(self.files(), before, "the SQLite files are untouched")

        # Every value arrived byte for byte.
        stored = self.server.sql(
            "SELECT coalesce(encode(convert_to(col000000001, 'UTF8'), 'hex'), '<null>') "
            'FROM "krwmlpri%s".krwml_tbl000000000021 ORDER BY id' % self.users[0])
        self.assertEqual(stored, [value.encode().hex() if value is not None else "<null>"
                                  for value in AWKWARD_VALUES])
        self.assertEqual(self.server.sql(
            "SELECT sql_real FROM krwmlcom.krwmltm_view"), ["SELECT * FROM T WHERE A = 'x''y'"])
        self.assertEqual(self.server.sql(
            "SELECT column_len FROM krwmlcom.krwmltm_column WHERE column_id = 1"), ["3000000000"])

        # The tools and programs now answer from the server: the users are there, the ID
        # counters go on from where the files left them.
        admin_run = lambda *args: admin("--dir", self.dir, *args)  # noqa: E731
        self.assertIn("already used", admin_run("useradd", "alice", "a@example.com").stderr)
        self.assertEqual(admin_run("session", self.users[1], "pw").returncode, 0)
        carol = admin_run("useradd", "carol", "carol@example.com").stdout.strip()
        self.assertGreater(carol, self.users[1])
        self.assertEqual(self.server.sql(
            "SELECT count(*) FROM krwmlcom.krwml_tbl000000000011"), ["3"])
        # A second move finds data there and is refused, leaving it.
        again = self.migrate()
        self.assertEqual(again.returncode, 1)
        self.assertIn("already holds data", again.stderr)
        self.assertEqual(self.server.sql(
            "SELECT count(*) FROM krwmlcom.krwml_tbl000000000011"), ["3"])
        if not PROGRAMS_HAVE_SERVER:
            self.skipTest(NO_SERVER_PROGRAMS)
        shutil.copy2(os.path.join(BINARY_DIR, "tools", "krwmltestcgi"), self.dir)
        answer = run_cgi(self.dir, "cmd=whoami", "krwmlsid=" + self.cookie, "krwmltestcgi")
        self.assertIn("<userid>%s</userid>" % self.users[0], answer)

    def test_a_refused_migration_leaves_the_server_as_it_was(self):
        alice, bob = (os.path.join(self.db_dir, "krwmlpri%s.db" % user) for user in self.users)

        def execute(path, sql, *values):
            with sqlite3.connect(path) as db:
                db.execute(sql, values)
        strange_name = os.path.join(self.db_dir, "krwmlpri-x.db")
        # Each case: what spoils the installation, what the message names, how to undo it.
        cases = [
            ("a value the server refuses, in the last file",
             lambda: execute(bob, "INSERT INTO KRWMLTMPR_LASTID VALUES ('b', 'T', 'one', 'x')"),
             "krwmlpri%s.db" % self.users[1],
             lambda: execute(bob, "DELETE FROM KRWMLTMPR_LASTID WHERE PRIVATE_ID = 'b'")),
            ("a text holding a NUL byte, never cut short",
             lambda: execute(bob, "INSERT INTO KRWML_TBL000000000021 (ID, PRIVATE_ID, "
                             "COL000000001) VALUES ('n', 'b', ?)", "before\x00after"),
             "0x00",
             lambda: execute(bob, "DELETE FROM KRWML_TBL000000000021 WHERE ID = 'n'")),
            ("a table the server lacks",
             lambda: execute(alice, "CREATE TABLE EXTRA (A TEXT)"), "table EXTRA",
             lambda: execute(alice, "DROP TABLE EXTRA")),
            ("a file name that cannot become a store",
             lambda: shutil.copy2(os.path.join(self.db_dir, "krwmlpri.db"), strange_name),
             "krwmlpri-x.db", lambda: os.remove(strange_name)),
        ]
        self.server.configure(self.dir)
        for name, spoil, named, undo in cases:
            with self.subTest(name):
                spoil()
                before = self.files()
                done = self.migrate()
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(named, done.stderr)
                self.assertIn("left as it was", done.stderr)
                self.assertEqual(self.server.sql(
                    "SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'krwml%'"), ["0"])
                self.assertEqual(self.files(), before)
                undo()
        # Once the cause is gone, the move succeeds.
        self.assertEqual(self.migrate().returncode, 0)

    def test_stores_an_earlier_release_laid_out_are_widened_before_the_move(self):
        self.server.configure(self.dir)
        self.assertEqual(admin("init", "--new", self.dir).returncode, 0)
        self.server.sql(NARROW_EVERY_INTEGER_COLUMN)
        before = self.files()
        done = self.migrate()
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn("32-bit integer columns (krwmlcom.krwmltm_column.column_id first)",
                      done.stderr)
        self.assertIn("krwmladmin widen", done.stderr)
        self.assertEqual(self.files(), before)
        self.assertEqual(admin("--dir", self.dir, "widen").returncode, 0)
        done = self.migrate()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.server.sql(
            "SELECT column_len FROM krwmlcom.krwmltm_column WHERE column_id = 1"), ["3000000000"])

    def test_private_databases_of_the_previous_layout_move_without_their_retired_tables(self):
        names = ["krwmlpri.db"] + ["krwmlpri%s.db" % user for user in self.users]
        for name in names:
            lay_out_as_previous_release(os.path.join(self.db_dir, name))
        alice = os.path.join(self.db_dir, names[1])
        self.server.configure(self.dir)
        # Rows in a retired table: nobody but a person put them there; they are not dropped.
        with sqlite3.connect(alice) as db:
            db.execute("INSERT INTO KRWMLTM_LCOLUMN (TABLE_ID, COLUMN_ID, LANG_ID) "
                       "VALUES ('t', 1, 'ja')")
        done = self.migrate()
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn("table KRWMLTM_LCOLUMN of %s holds 1 rows" % names[1], done.stderr)
        self.assertIn("DELETE FROM KRWMLTM_LCOLUMN", done.stderr)
        self.assertIn("left as it was", done.stderr)
        self.assertEqual(self.server.sql(
            "SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'krwml%'"), ["0"])
        with sqlite3.connect(alice) as db:
            db.execute("DELETE FROM KRWMLTM_LCOLUMN")
        done = self.migrate()
        self.assertEqual(done.returncode, 0, done.stderr)
        for name in names:
            for table in ["KRWMLTM_COLUMN", "KRWMLTM_LCOLUMN"]:
                self.assertIn("%s %s: retired table, empty, not copied" % (name, table),
                              done.stdout)
        self.assertIn("krwmlpri%s.db KRWML_TBL000000000021: %d rows copied, contents identical"
                      % (self.users[0], len(AWKWARD_VALUES)), done.stdout)
        # The common store keeps its own tables of those names, copied as ever.
        self.assertIn("krwmlcom.db KRWMLTM_LCOLUMN: 3 rows copied", done.stdout)


# A private database file as the previous release laid it out (tests/data/previous-release:
# its private schema, which held two tables the programs never filled), holding the rows of
# the file `path` made by this release.
def lay_out_as_previous_release(path):
    with open(os.path.join(SOURCE_DIR, "tests", "data", "previous-release", "krwmlpri.sql")) as f:
        schema = f.read()
    previous = path + ".previous"
    with sqlite3.connect(previous) as db:
        db.executescript(schema)
        db.execute("ATTACH DATABASE ? AS current", (path,))
        tables = [row[0] for row in db.execute(
            "SELECT name FROM current.sqlite_master WHERE type = 'table'")]
        for table in tables:
            db.execute('INSERT INTO main."%s" SELECT * FROM current."%s"' % (table, table))
    db.close()
    os.replace(previous, path)


class InstallTest(unittest.TestCase):
    def test_cmake_install_then_init_serves_the_entry_page(self):
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", BINARY_DIR, "--prefix", prefix],
                           check=True, capture_output=True)
            program_dir = os.path.join(prefix, "lib", "krwml", "cgi-bin")
            share = os.path.join(prefix, "var-lib-krwml")
            with open(os.path.join(program_dir, "krwmlsharepath"), "w") as f:
                f.write("share=%s\n" % share)
            installed_admin = os.path.join(prefix, "bin", "krwmladmin")
            done = subprocess.run([installed_admin, "init", program_dir], capture_output=True,
                                  text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertTrue(os.path.exists(os.path.join(share, "db", "krwmlcom.db")))
            self.assertTrue(os.path.exists(os.path.join(share, "deflang")))
            # Without --dir the installed tool finds the installed program directory.
            done = subprocess.run([installed_admin, "useradd", "erin", "erin@example.com"],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("servertype=WIN", run_cgi(program_dir))
            # The document root's files: the page's loader and the Flash player it loads.
            krwmlroot = os.path.join(prefix, "share", "krwml", "htdocs", "krwmlroot")
            self.assertTrue(os.path.exists(os.path.join(krwmlroot, "krwmlflash.js")))
            player = os.listdir(os.path.join(krwmlroot, "ruffle"))
            self.assertIn("ruffle.js", player)
            self.assertTrue([name for name in player if name.endswith(".wasm")], player)

    def test_reinstall_keeps_the_configuration(self):
        with open(os.path.join(SOURCE_DIR, "dist", "krwmldata", "app"), encoding="utf-8") as f:
            shipped = f.read()
        with tempfile.TemporaryDirectory() as prefix:
            install = ["cmake", "--install", BINARY_DIR, "--prefix", prefix]
            subprocess.run(install, check=True, capture_output=True)
            config = os.path.join(prefix, "lib", "krwml", "cgi-bin", "krwmldata", "app")

            def read(path):
                with open(path, encoding="utf-8") as f:
                    return f.read()
            self.assertEqual(read(config), shipped)
            self.assertEqual(read(config + ".dist"), shipped)
            edited = shipped + "dbtype=pgsql\ndbpwd=the operator's\n"
            with open(config, "w", encoding="utf-8") as f:
                f.write(edited)
            os.remove(config + ".dist")  # the defaults come anew with every install
            done = subprocess.run(install, check=True, capture_output=True, text=True)
            self.assertEqual(read(config), edited)
            self.assertEqual(read(config + ".dist"), shipped)
            self.assertIn("Kept: " + config, done.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
