"""krwmlflash.exe behind a real lighttpd, driven with curl as clients send requests.

Run: python3 test_webserver.py SOURCE_DIR BINARY_DIR
"""
import os
import subprocess
import sys
import tempfile
import unittest

from webserver import Installation, LogWatch, assert_failure_logged, failing_upload

SOURCE_DIR, BINARY_DIR = sys.argv[1], sys.argv[2]


def message_text(lang, code):
    """The text of a result code in the installed "message" file of a language."""
    path = os.path.join(SOURCE_DIR, "dist", "krwmllocal", lang, "message")
    with open(path, encoding="utf-8") as f:
        for line in f:
            name, _, value = line.rstrip("\r\n").partition("=")
            if name == str(code):
                return value.split(",", 1)[1] if value[1:2] == "," else value
    raise KeyError(code)


def curl(*args):
    """Runs curl and returns (status, headers text, body bytes)."""
    with tempfile.NamedTemporaryFile() as headers:
        done = subprocess.run(["curl", "-s", "-S", "--max-time", "60", "-D", headers.name,
                               "-o", "-", *args], capture_output=True, check=True)
        with open(headers.name, encoding="latin-1", newline="") as f:
            blocks = [b for b in f.read().split("\r\n\r\n") if b.strip()]
    head = blocks[-1]  # the final answer, after any "100 Continue"
    status = int(head.split("\r\n", 1)[0].split()[1])
    return status, head, done.stdout


class WebServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = Installation(SOURCE_DIR, BINARY_DIR)
        cls.site.start()
        cls.files_before = cls.site.files()

    @classmethod
    def tearDownClass(cls):
        cls.site.stop()

    def assertTopPage(self, status, head, body):
        self.assertEqual(status, 200, head)
        self.assertRegex(head, r"(?i)content-type: text/html")
        text = body.decode("utf-8")
        self.assertIn("<!DOCTYPE html>", text)
        self.assertIn("servertype=WIN", text)
        self.assertIn("docroot=/krwmlroot/", text)
        self.assertIn("lang=ja", text)
        self.assertEqual(text.count("<html"), 1)

    def assertNothingLeft(self):
        """No upload temporary file and no stray lock file stays after the requests."""
        self.assertEqual(sorted(self.site.files() - self.files_before), [])
        self.assertEqual(os.listdir(os.path.join(self.site.share_dir, "tmp")), [])

    def test_get_with_and_without_parameters(self):
        for query in ["", "?cmd=list&pg=2", "?pg=top", "?a=%E3%81%82&b=&&c"]:
            with self.subTest(query=query):
                self.assertTopPage(*curl(self.site.url(query)))
        self.assertNothingLeft()

    def test_head(self):
        done = subprocess.run(["curl", "-s", "-I", self.site.url()], capture_output=True,
                              check=True, text=True)
        self.assertTrue(done.stdout.startswith("HTTP/1.1 200"), done.stdout)
        self.assertRegex(done.stdout, r"(?i)content-type: text/html")

    def test_urlencoded_post(self):
        self.assertTopPage(*curl("--data", "cmd=login&user=%E5%B1%B1%E7%94%B0&x=1+2",
                                 self.site.url()))
        self.assertNothingLeft()

    def test_multipart_post_with_files(self):
        with tempfile.TemporaryDirectory() as tmp:
            text = os.path.join(tmp, "note.txt")
            binary = os.path.join(tmp, "data.bin")
            empty = os.path.join(tmp, "empty.dat")
            big = os.path.join(tmp, "big.bin")
            with open(text, "w", encoding="utf-8") as f:
                f.write("こんにちは\r\n--not a boundary\r\n")
            with open(binary, "wb") as f:
                f.write(bytes(range(256)) * 64)
            open(empty, "wb").close()
            with open(big, "wb") as f:
                f.write(os.urandom(20 * 1024 * 1024))
            status, head, body = curl("-F", "cmd=upload", "-F", "title=日本語",
                                      "-F", "text=@" + text, "-F", "bin=@" + binary,
                                      "-F", "empty=@" + empty, "-F", "big=@" + big,
                                      self.site.url("?pg=top"))
        self.assertTopPage(status, head, body)
        self.assertNothingLeft()

    def test_session_cookie_and_rssid(self):
        self.assertTopPage(*curl("--cookie", "krwmlsid=" + self.site.cookie, self.site.url()))
        self.assertTopPage(*curl(self.site.url("?rssid=" + self.site.cookie)))
        for hostile in ["garbage", "..%2F..%2Fetc%2Fpasswd", "%00", "x" * 4000]:
            with self.subTest(cookie=hostile[:20]):
                self.assertTopPage(*curl("--cookie", "krwmlsid=" + hostile, self.site.url()))
        self.assertNothingLeft()

    def test_warning_page_when_card_definitions_are_missing(self):
        carddb = os.path.join(self.site.program_dir, "krwmllocal", "ja", "carddb")
        os.rename(carddb, carddb + ".off")
        try:
            status, head, body = curl(self.site.url())
        finally:
            os.rename(carddb + ".off", carddb)
        self.assertEqual(status, 200, head)
        text = body.decode("utf-8")
        self.assertIn("<!DOCTYPE html>", text)
        self.assertIn(message_text("ja", -10028), text)
        self.assertNotIn("servertype=WIN", text)
        self.assertEqual(text.lower().count("content-type"), text.lower().count("http-equiv"))

    def test_error_log_gets_one_line_per_failed_request(self):
        log = LogWatch(os.path.join(self.site.state_dir, "cgi-error.log"))
        # Requests that succeed write nothing there.
        for args in [(self.site.url(),), ("--data", "cmd=x&pwd=y", self.site.url()),
                     ("--cookie", "krwmlsid=" + self.site.cookie, self.site.url())]:
            self.assertTopPage(*curl(*args))
        self.assertEqual(log.new_lines(settle=0), [])
        failing_upload(self.site.url(), self.site.cookie)
        line = assert_failure_logged(self, log.new_lines(), self.site.cookie)
        # In the page's language, as the warning page shows it.
        self.assertIn(message_text("ja", -10115), line)
        self.assertNothingLeft()

    def test_flash_player_is_served_with_its_types(self):
        self.assertTrue(os.path.isdir(self.site.player_build_dir),
                        "the Flash player was not fetched: build the krwmlplayer target")
        checked = {"ruffle.js": "(text|application)/javascript", ".wasm": "application/wasm"}
        for name in sorted(os.listdir(self.site.player_build_dir)):
            for ending, mime in checked.items():
                if name.endswith(ending):
                    with self.subTest(name=name):
                        status, head, _ = curl("-I", "http://127.0.0.1:%d/krwmlroot/ruffle/%s"
                                               % (self.site.port, name))
                        self.assertEqual(status, 200, head)
                        self.assertRegex(head, r"(?i)content-type: %s\r" % mime)

    def test_installation_data_is_not_served(self):
        for path in ["krwmldata/app", "krwmldata/share/db/krwmlcom.db", "krwmllocal/ja/message",
                     "krwmlpage/ja/krwmlflashtop.html", "krwmlsharepath"]:
            with self.subTest(path=path):
                status, _, _ = curl("http://127.0.0.1:%d/cgi-bin/%s" % (self.site.port, path))
                self.assertEqual(status, 403)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
