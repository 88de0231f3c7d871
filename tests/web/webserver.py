"""A demo installation of krwmlflash.exe served by a real lighttpd on a loopback port.

Used by the web-server and browser tests: builds the tree with krwmladmin (init, useradd,
session), copies the program in, starts lighttpd through scripts/serve.sh and stops it.
"""
import os
import shutil
import subprocess
import socket
import tempfile
import time
import urllib.error
import urllib.request
import uuid

# The path where a server started by a test serves its instance token (see serve.sh).
INSTANCE_PATH = "/krwml-instance"


def files_below(root):
    """Every file below root, as paths relative to it."""
    found = set()
    for top, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(top, name), root))
    return found


def start_on_free_port(start, attempts=20):
    """Starts a server on a loopback port and returns the port. start(port) runs the server's
    start command, which binds the port before it returns, and gives its CompletedProcess with
    text stderr. The kernel suggests a free port; since tests start servers in parallel, another
    process may take it before the server binds it, and then the next suggestion is tried."""
    for _ in range(attempts):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        done = start(port)
        if done.returncode == 0:
            return port
        if "Address already in use" not in done.stderr:
            break
    raise RuntimeError("the server did not start: " + done.stderr)


def get(url):
    """GETs url: the status, the headers and the body, for error statuses too."""
    try:
        with urllib.request.urlopen(url, timeout=30) as answer:
            return answer.status, answer.headers, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers, error.read()


def assert_player_served(test, site, base):
    """Checks that the server at base serves the Flash player of site's build whole, its
    script as JavaScript and its WebAssembly as such (browsers compile nothing else)."""
    player = site.player_build_dir
    test.assertTrue(os.path.isdir(player),
                    "the Flash player was not fetched: build the krwmlplayer target")
    names = os.listdir(player)
    test.assertIn("ruffle.js", names)
    wasm = [name for name in names if name.endswith(".wasm")]
    test.assertTrue(wasm)
    for name, mime in [("ruffle.js", "javascript")] + [(w, "application/wasm") for w in wasm]:
        with test.subTest(base=base, name=name):
            status, headers, body = get(base + "/krwmlroot/ruffle/" + name)
            test.assertEqual(status, 200)
            test.assertIn(mime, headers["Content-Type"])
            test.assertEqual(len(body), os.path.getsize(os.path.join(player, name)))


def terminate_from_pid_file(pid_file):
    """Sends SIGTERM to the process whose id pid_file holds. Returns the id, or None when
    there is no such file or process."""
    if not os.path.exists(pid_file):
        return None
    with open(pid_file) as f:
        pid = int(f.read())
    try:
        os.kill(pid, 15)
    except ProcessLookupError:
        return None
    return pid


def write_instance_token(path):
    """Writes a new token to path, for the server to serve at INSTANCE_PATH, and returns it."""
    token = str(uuid.uuid4())
    with open(path, "w") as f:
        f.write(token)
    return token


def wait_for_instance(base, token):
    """Waits until the server at base serves token at INSTANCE_PATH: an answer from another
    server that holds the port does not count."""
    for _ in range(300):
        try:
            with urllib.request.urlopen(base + INSTANCE_PATH, timeout=10) as answer:
                if answer.read().decode() == token:
                    return
        except OSError:
            pass
        time.sleep(0.1)
    raise RuntimeError("the server at %s did not answer with its token" % base)


class Installation:
    def __init__(self, source_dir, binary_dir):
        self.source_dir = source_dir
        self.binary_dir = binary_dir
        self.root = tempfile.mkdtemp(prefix="krwmlweb.")
        self.program_dir = os.path.join(self.root, "cgi-bin")
        self.doc_root = os.path.join(self.root, "htdocs")
        self.state_dir = os.path.join(self.root, "state")
        self.admin = os.path.join(binary_dir, "tools", "krwmladmin")
        self.port = None

    def admin_run(self, *args):
        """Runs krwmladmin on the installation and returns its standard output, stripped."""
        done = subprocess.run([self.admin, "--dir", self.program_dir, *args],
                              capture_output=True, text=True, check=True)
        return done.stdout.strip()

    def start(self, serve=True):
        subprocess.run([self.admin, "init", "--new", self.program_dir], check=True,
                       stdout=subprocess.DEVNULL)
        shutil.copy2(os.path.join(self.binary_dir, "krwmlflash.exe"), self.program_dir)
        htdocs = os.path.join(self.source_dir, "dist", "htdocs")
        if os.path.isdir(htdocs):
            shutil.copytree(htdocs, self.doc_root)
        else:
            os.makedirs(self.doc_root)
        # The Flash player, as the build fetched it.
        if os.path.isdir(self.player_build_dir):
            shutil.copytree(self.player_build_dir, os.path.join(self.doc_root, "krwmlroot", "ruffle"))
        self.user_id = self.admin_run("useradd", "webuser", "webuser@example.com")
        self.cookie = self.admin_run("session", self.user_id, "web-password")
        if serve:
            self.serve()

    @property
    def player_build_dir(self):
        return os.path.join(self.binary_dir, "htdocs", "krwmlroot", "ruffle")

    def install_test_movie(self, doc_dir="krwmlroot"):
        """Writes the stand-in Flash client where the entry page loads the suite's client."""
        flash = os.path.join(self.doc_root, doc_dir, "flash")
        os.makedirs(flash, exist_ok=True)
        subprocess.run([os.path.join(self.source_dir, "tools", "swf", "make_test_movie.py"),
                        os.path.join(flash, "krwmlflash.swf")], check=True)

    def serve(self):
        serve = os.path.join(self.source_dir, "scripts", "serve.sh")
        self.port = int(subprocess.run([serve, self.program_dir, self.doc_root, self.state_dir],
                                       capture_output=True, text=True, check=True).stdout)

    def stop(self):
        terminate_from_pid_file(os.path.join(self.state_dir, "lighttpd.pid"))
        shutil.rmtree(self.root, ignore_errors=True)

    def url(self, query=""):
        return "http://127.0.0.1:%d/cgi-bin/krwmlflash.exe%s" % (self.port, query)

    @property
    def share_dir(self):
        return os.path.join(self.program_dir, "krwmldata", "share")

    def files(self):
        """Every file below the program directory (relative paths), for leftover checks."""
        return files_below(self.program_dir)


class LogWatch:
    """The lines a web server's log file gains after the watch starts."""

    def __init__(self, path):
        self.path = path
        self.offset = os.path.getsize(path) if os.path.exists(path) else 0

    def new_lines(self, settle=5.0):
        """The lines written since the start (a server may write them just after it answered:
        waits up to settle seconds for the first)."""
        deadline = time.monotonic() + settle
        while True:
            text = ""
            if os.path.exists(self.path):
                with open(self.path, "rb") as f:
                    f.seek(self.offset)
                    text = f.read().decode("utf-8", errors="replace")
            if text or time.monotonic() >= deadline:
                return text.splitlines()
            time.sleep(0.1)


def failing_upload(url, secret):
    """Sends a multipart form that cannot be read (so the program fails with -10115), with the
    session key secret and a password in its query string; returns curl's CompletedProcess."""
    return subprocess.run(["curl", "-s", "-S", "--max-time", "60",
                           "-H", "Content-Type: multipart/form-data; boundary=XyZ",
                           "--data-binary", "--XyZ\r\nContent-Disposition: attachment\r\n\r\nx",
                           url + "?rssid=%s&pwd=hunter2" % secret],
                          capture_output=True, check=True)


def assert_failure_logged(test, lines, secret):
    """Checks that lines (what the log gained) are one line, the program's about the request of
    failing_upload, with its code and trail and neither the session key nor the password; the
    server may put its own words around it (nginx quotes the request line, query string and
    all, after it). Returns the program's part."""
    test.assertEqual(len(lines), 1, lines)
    start = lines[0].find("krwmlflash.exe: error -10115: ")
    test.assertGreaterEqual(start, 0, lines)
    # The query string is the last field of the trail, masked up to its end.
    end = lines[0].find("QUERY_STRING=[rssid=***&pwd=***", start)
    test.assertGreater(end, start, lines)
    ours = lines[0][start:end + len("QUERY_STRING=[rssid=***&pwd=***")]
    test.assertIn("; trail: [cmsappcgi/CMSAppCgi:", ours)
    test.assertNotIn(secret, ours)
    test.assertNotIn("hunter2", ours)
    return ours
