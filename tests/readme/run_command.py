"""The README's run command, run as a new user runs it: in a fresh copy of the repository
(the files git tracks, as they are in the working tree), without a build. It must print one
URL, the entry page's, with what it shows, serve the real entry page there, and stop cleanly on Ctrl-C (SIGINT to its process group) and on SIGTERM: the script
ends with status 0, and the server and every process it started are gone and the port is
no longer listened on when it returns.

Run: python3 tests/readme/run_command.py [SOURCE_DIR]
"""
import ctypes
import os
import queue
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SOURCE_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                             os.path.join(os.path.dirname(__file__), "..", ".."))
# Inside build/, so that one ccache base directory covers the copy and the source tree.
COPY_DIR = os.path.join(SOURCE_DIR, "build", "readme-copy")
# Guards against a hang only; a build from an empty cache fits well within them.
START_LIMIT = 1800
STOP_LIMIT = 120


def readme_run_command():
    """The command of the README's "Run it" section (its first indented line)."""
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
        section = f.read().split("\n## Run it\n", 1)[1]
    return re.search(r"^    (\S.*)$", section, re.M).group(1)


def copy_tracked_files(source, target):
    """Fills `target` with the files git tracks in `source`, as they are in its working tree."""
    listed = subprocess.run(["git", "-C", source, "ls-files", "-z"], capture_output=True,
                            check=True).stdout.decode()
    for name in filter(None, listed.split("\0")):
        path = os.path.join(source, name)
        if not os.path.lexists(path):  # deleted in the working tree
            continue
        copy = os.path.join(target, name)
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        if os.path.islink(path):
            os.symlink(os.readlink(path), copy)
        else:
            shutil.copy2(path, copy)


def process_state(pid):
    """The state letter of a process ("Z" for one that ended), or None when there is none."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except FileNotFoundError:
        return None


def children():
    """The processes whose parent is this one."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except FileNotFoundError:
                continue
            if int(fields[1]) == os.getpid():
                found.append(int(entry))
    return found


def listening_ports():
    """The IPv4 TCP ports something listens on. Read from the kernel's table rather than
    probed, so that other programs' connections and closing connections do not count."""
    ports = set()
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[3] == "0A":  # LISTEN
                ports.add(int(fields[1].rsplit(":", 1)[1], 16))
    return ports


def command_line(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except FileNotFoundError:
        return "?"


def curl(url):
    """(status, content type, body text) of a GET."""
    with tempfile.NamedTemporaryFile() as body:
        done = subprocess.run(["curl", "-s", "-S", "--max-time", "60", "-o", body.name,
                               "-w", "%{http_code} %{content_type}", url],
                              capture_output=True, text=True, check=True)
        status, _, content_type = done.stdout.partition(" ")
        with open(body.name, encoding="utf-8") as f:
            return int(status), content_type, f.read()


def entry_page_pattern(lang):
    """The shipped entry page template of `lang` as a pattern: its text as it stands, each
    $name$ field and each input tag (which the template engine gives its value) any text on
    its line."""
    path = os.path.join(COPY_DIR, "dist", "krwmlpage", lang, "krwmlflashtop.html")
    with open(path, encoding="utf-8") as f:
        template = f.read()
    pieces = re.split(r"\$[A-Za-z0-9_]+\$|<input [^>\n]*>", template.strip())
    return re.compile(r"[^\n]*".join(map(re.escape, pieces)))


class RunCommandTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Every process the command leaves behind, lighttpd's background process included,
        # becomes a child of this one when its parent ends, so none can escape the check.
        libc = ctypes.CDLL(None, use_errno=True)
        pr_set_child_subreaper = 36
        if libc.prctl(pr_set_child_subreaper, 1, 0, 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")
        shutil.rmtree(COPY_DIR, ignore_errors=True)
        copy_tracked_files(SOURCE_DIR, COPY_DIR)
        cls.command = shlex.split(readme_run_command())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(COPY_DIR, ignore_errors=True)

    def start(self):
        """Starts the run command in its own session, as a terminal runs a foreground job.
        Returns the process, its output lines (filled as they come), the thread reading them,
        and the URLs it printed before saying where it serves from (fewer when it ended
        before)."""
        env = dict(os.environ)
        env.setdefault("CCACHE_BASEDIR", SOURCE_DIR)

        def default_signals():  # a caller that ignores SIGINT must not hide the handling
            signal.signal(signal.SIGINT, signal.SIG_DFL)
            signal.signal(signal.SIGTERM, signal.SIG_DFL)

        started = time.monotonic()
        process = subprocess.Popen(self.command, cwd=COPY_DIR, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   start_new_session=True, preexec_fn=default_signals)
        lines = []
        arrived = queue.Queue()

        def read():
            for raw in process.stdout:
                line = raw.decode(errors="replace").rstrip("\n")
                lines.append(line)
                arrived.put(line)
            arrived.put(None)

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        printed = []
        while True:
            try:
                line = arrived.get(timeout=START_LIMIT)
            except queue.Empty:
                break
            if line is None or line.startswith("Serving from "):
                break
            printed.extend(re.findall(r"http://\S+", line))
        print("%s: serving after %.1f s" % (self._testMethodName, time.monotonic() - started))
        return process, lines, reader, printed

    def check_entry_page(self, url):
        status, content_type, text = curl(url)
        self.assertEqual(status, 200, text)
        self.assertTrue(content_type.startswith("text/html"), content_type)
        lang = re.search(r'<html lang="([a-z]+)"', text)
        self.assertIsNotNone(lang, text)
        self.assertRegex(text.strip(), entry_page_pattern(lang.group(1)))
        self.assertIn("servertype=WIN&amp;docroot=/krwmlroot/&amp;lang=", text)

    def serve_and_stop(self, process, lines, urls, send_stop):
        """Checks the URL and what the command says of it, stops the command; returns its exit
        status, the port and the state of the lighttpd process right after the command
        ended."""
        self.assertEqual(len(urls), 1, urls)
        port = int(re.match(r"http://127\.0\.0\.1:(\d+)/cgi-bin/krwmlflash\.exe$",
                            urls[0]).group(1))
        self.assertIn("Entry page: " + urls[0], lines)
        self.assertIn("the stand-in client movie", " ".join(lines))
        self.check_entry_page(urls[0])
        with open(os.path.join(COPY_DIR, "build", "demo", "state", "lighttpd.pid")) as f:
            server = int(f.read())
        self.assertIn(port, listening_ports())
        send_stop(process)
        status = process.wait(timeout=STOP_LIMIT)
        return status, port, process_state(server)

    def run_and_stop(self, send_stop):
        process, lines, reader, urls = self.start()
        try:
            status, port, server_state = self.serve_and_stop(process, lines, urls, send_stop)
        except BaseException:
            print("\n".join(lines[-40:]))
            raise
        finally:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
            left = []
            for pid in children():  # reaps what ended, ends what did not
                if process_state(pid) != "Z":
                    left.append("%d %s" % (pid, command_line(pid)))
                    os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            reader.join()
            process.stdout.close()
        self.assertEqual(status, 0, "\n".join(lines[-40:]))
        self.assertIn("stopped", lines)
        self.assertIn(server_state, (None, "Z"), "lighttpd still runs")
        self.assertEqual(left, [], "processes left running")
        self.assertNotIn(port, listening_ports(), "the port is still listened on")

    def test_ctrl_c_stops_everything(self):
        # A terminal sends Ctrl-C's SIGINT to the whole foreground process group.
        self.run_and_stop(lambda process: os.killpg(process.pid, signal.SIGINT))

    def test_sigterm_stops_everything(self):
        self.run_and_stop(lambda process: os.kill(process.pid, signal.SIGTERM))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
