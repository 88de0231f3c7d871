"""krwmladmin, each subcommand with good and bad arguments, and `cmake --install` followed by
`krwmladmin init` giving a working installation.

Run: python3 test_admin.py SOURCE_DIR BINARY_DIR
"""
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

from webserver import files_below

SOURCE_DIR, BINARY_DIR = sys.argv[1], sys.argv[2]
ADMIN = os.path.join(BINARY_DIR, "tools", "krwmladmin")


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


class AdminTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="krwmladmin.")
        self.dir = os.path.join(self.tmp, "cgi-bin")
        done = admin("init", self.dir)
        self.assertEqual(done.returncode, 0, done.stderr)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def on_dir(self, *args):
        return admin("--dir", self.dir, *args)

    def test_usage_errors(self):
        cases = [([], 2, "no command"), (["bogus"], 2, "unknown command"),
                 (["init"], 2, "init takes"), (["--dir", self.dir, "useradd", "x"], 2, "useradd"),
                 (["--dir", self.dir, "session", "x"], 2, "session takes"),
                 (["--dir", self.dir, "sweep", "-3"], 2, "DAYS"),
                 (["--dir", self.dir, "sweep", "3x"], 2, "DAYS"),
                 (["--dir", self.tmp, "sweep", "3"], 1, "not an installation")]
        for args, status, text in cases:
            with self.subTest(args=args):
                done = admin(*args)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(text, done.stderr)
        done = admin("--help")
        self.assertEqual(done.returncode, 0)
        self.assertIn("useradd", done.stdout)

    def test_init_lays_out_the_tree_and_keeps_what_exists(self):
        for path in ["krwmldata/app", "krwmlpage/ja/krwmlflashtop.html", "krwmllocal/en/message",
                     "krwmldata/share/db/krwmlcom.db", "krwmldata/share/db/krwmlpri.db",
                     "krwmldata/share/tmp", "krwmlfile"]:
            self.assertTrue(os.path.exists(os.path.join(self.dir, path)), path)
        app = os.path.join(self.dir, "krwmldata", "app")
        with open(app, "a") as f:
            f.write("docroot=/local/\n")
        done = admin("init", self.dir)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("kept", done.stdout)
        with open(app) as f:
            self.assertIn("docroot=/local/", f.read())

    def test_init_never_takes_a_database_without_the_schema(self):
        common = os.path.join(self.dir, "krwmldata/share/db/krwmlcom.db")

        def tables():
            with sqlite3.connect(common) as db:
                return {row[0] for row in db.execute(
                    "SELECT name FROM sqlite_master WHERE type='table'")}
        complete = tables()
        self.assertIn("KRWML_TBL000000000011", complete)

        # A request of an installation without its common database creates nothing there.
        os.remove(common)
        shutil.copy2(os.path.join(BINARY_DIR, "tools", "krwmltestcgi"), self.dir)
        self.assertIn("<status>ng</status>", run_cgi(self.dir, "cmd=whoami", "", "krwmltestcgi"))
        self.assertFalse(os.path.exists(common))

        # A missing or empty database gets the schema; a complete one is kept.
        for make_empty in [lambda: None, lambda: open(common, "w").close()]:
            if os.path.exists(common):
                os.remove(common)
            make_empty()
            done = admin("init", self.dir)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("created " + common, done.stdout)
            self.assertEqual(tables(), complete)
        done = admin("init", self.dir)
        self.assertIn("kept " + common, done.stdout)

        # Anything else is refused untouched: the installation is not ready.
        for name, content in [("another database", None), ("not a database", b"garbage" * 600)]:
            with self.subTest(name):
                os.remove(common)
                if content is None:
                    with sqlite3.connect(common) as db:
                        db.execute("CREATE TABLE OTHER (A)")
                else:
                    with open(common, "wb") as f:
                        f.write(content)
                with open(common, "rb") as f:
                    before = f.read()
                done = admin("init", self.dir)
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(common + ": ", done.stderr)
                self.assertNotIn("installation ready", done.stdout)
                with open(common, "rb") as f:
                    self.assertEqual(f.read(), before)

    def test_useradd_rules(self):
        first = self.on_dir("useradd", "Alice", "alice@example.com")
        self.assertEqual(first.returncode, 0, first.stderr)
        user_id = first.stdout.strip()
        self.assertRegex(user_id, r"^[0-9a-z]{12}$")
        self.assertTrue(os.path.exists(os.path.join(
            self.dir, "krwmldata/share/db/krwmlpri%s.db" % user_id)))
        for login, address, text in [("alice", "other@example.com", "already used"),
                                     ("bad/login", "x@example.com", "-10014"),
                                     ("bob", "bob<x>@example.com", "-10302"),
                                     ("carol", "carol @example.com", "-10013")]:
            with self.subTest(login=login):
                done = self.on_dir("useradd", login, address)
                self.assertEqual(done.returncode, 1)
                self.assertIn(text, done.stderr)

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
        shutil.copy2(os.path.join(BINARY_DIR, "krwmlflash.exe"), self.dir)
        self.assertIn("servertype=WIN", run_cgi(self.dir, cookie="krwmlsid=" + cookie))
        # A program that checks users finds the user through the session.
        shutil.copy2(os.path.join(BINARY_DIR, "tools", "krwmltestcgi"), self.dir)
        answer = run_cgi(self.dir, "cmd=whoami", "krwmlsid=" + cookie, "krwmltestcgi")
        self.assertIn("<userid>%s</userid>" % user_id, answer)
        self.assertIn("-10011", run_cgi(self.dir, "cmd=whoami", "", "krwmltestcgi"))

    def test_sweep_removes_old_session_directories_only(self):
        sessions = os.path.join(self.dir, "krwmldata/share/session")
        for day in ["20000101", "20991231"]:
            os.makedirs(os.path.join(sessions, day, "00"))
        done = self.on_dir("sweep", "3")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(sorted(os.listdir(sessions)), ["20991231"])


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


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
