"""The entry page and a warning page as a person sees them: headless Chromium loads them from
lighttpd; the test reads the rendered DOM and saves screenshots under the build directory.

The entry page starts the Flash player installed under the document root with the stand-in
client movie (tools/swf/make_test_movie.py), which requests flash/received.txt with the values
it received: the test finds that request in lighttpd's access log.

Run: python3 test_browser.py SOURCE_DIR BINARY_DIR
"""
import html.parser
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

from devtools import FLAGS as CHROMIUM_FLAGS, Browser
from webserver import Installation

SOURCE_DIR, BINARY_DIR = sys.argv[1], sys.argv[2]
SCREENSHOTS = os.path.join(BINARY_DIR, "screenshots")

# Starting the player means compiling some 14 MB of WebAssembly: generous on a busy machine.
PLAYER_TIMEOUT = 240

# Whether the page's loading line and its missing-client line are hidden.
LINES_HIDDEN = ("['krwmlflashloading', 'krwmlflashmissing'].map("
                "id => document.getElementById(id).hidden)")


def chromium(*args):
    with tempfile.TemporaryDirectory() as profile:
        done = subprocess.run(["chromium", *CHROMIUM_FLAGS, "--user-data-dir=" + profile, *args],
                              capture_output=True, timeout=120)
    return done


class RenderedPage(html.parser.HTMLParser):
    """Collects the title, the visible text and the definition list of a rendered DOM."""

    def __init__(self, dom):
        super().__init__()
        self.title = ""
        self.text = []
        self.terms = []
        self._stack = []
        self.feed(dom)

    def handle_starttag(self, tag, attrs):
        self._stack.append(tag)

    def handle_endtag(self, tag):
        while self._stack and self._stack.pop() != tag:
            pass

    def handle_data(self, data):
        if not self._stack or not data.strip():
            return
        if self._stack[-1] == "title":
            self.title += data.strip()
        elif self._stack[-1] not in ("script", "style"):
            self.text.append(data.strip())
            if self._stack[-1] in ("dt", "dd"):
                self.terms.append(data.strip())


def template_line(element_id, docroot="/krwmlroot/"):
    """The text of the paragraph element_id of the shipped "ja" entry page, as the page shows
    it with the document root docroot."""
    path = os.path.join(SOURCE_DIR, "dist", "krwmlpage", "ja", "krwmlflashtop.html")
    with open(path, encoding="utf-8") as f:
        for line in f:
            start = '<p id="%s" hidden>' % element_id
            if line.startswith(start):
                return line[len(start):].rstrip("\n")[:-len("</p>")].replace("$docroot$", docroot)
    raise KeyError(element_id)


def received_values(access_log, seen):
    """The values of the first movie report in the access log after its first `seen` lines,
    or None."""
    with open(access_log, encoding="latin-1") as f:
        lines = f.readlines()[seen:]
    for line in lines:
        request = line.split('"')[1] if line.count('"') >= 2 else ""
        path = request.split(" ")[1] if request.count(" ") >= 2 else ""
        if "/flash/received.txt?" in path:
            query = path.split("?", 1)[1]
            return dict((urllib.parse.unquote(k), urllib.parse.unquote(v)) for k, _, v in
                        (pair.partition("=") for pair in query.split("&")))
    return None


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(SCREENSHOTS, exist_ok=True)
        cls.site = Installation(SOURCE_DIR, BINARY_DIR)
        cls.site.start()
        cls.site.install_test_movie()

    @classmethod
    def tearDownClass(cls):
        cls.site.stop()

    def load(self, url, screenshot):
        dom = chromium("--dump-dom", url)
        self.assertEqual(dom.returncode, 0, dom.stderr.decode(errors="replace")[-2000:])
        shot = os.path.join(SCREENSHOTS, screenshot)
        if os.path.exists(shot):
            os.remove(shot)
        chromium("--screenshot=" + shot, url)
        self.assertTrue(os.path.getsize(shot) > 1000, "no screenshot at " + shot)
        with open(shot, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        return RenderedPage(dom.stdout.decode("utf-8"))

    def play(self, url, screenshot):
        """Opens url, waits until the movie has reported, saves a screenshot; returns the
        values the movie received."""
        self.assertTrue(os.path.isdir(self.site.player_build_dir),
                        "the Flash player was not fetched: build the krwmlplayer target")
        access_log = os.path.join(self.site.state_dir, "access.log")
        with open(access_log, encoding="latin-1") as f:
            seen = len(f.readlines())
        with Browser() as browser:
            browser.navigate(url)
            reported = browser.wait_until(lambda: received_values(access_log, seen) is not None,
                                          PLAYER_TIMEOUT)
            self.assertTrue(reported, "the movie did not report; page console:\n" +
                            "\n".join(browser.console))
            self.assertTrue(browser.evaluate("document.querySelector('ruffle-object') !== null"))
            self.assertTrue(browser.evaluate("document.getElementById('krwmlflashhelp').hidden"))
            # The movie plays: neither the loading line nor the missing-client line shows.
            self.assertEqual(browser.evaluate(LINES_HIDDEN), [True, True])
            shot = os.path.join(SCREENSHOTS, screenshot)
            browser.screenshot(shot)
            with open(shot, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
            # Nothing the page, the player or the movie did left this server.
            base = "http://127.0.0.1:%d/" % self.site.port
            self.assertTrue(browser.requests)
            self.assertEqual([r for r in browser.requests if not r.startswith(base)], [])
        return received_values(access_log, seen)

    def test_entry_page_plays_the_client(self):
        self.assertEqual(self.play(self.site.url(), "entry-page.png"),
                         {"servertype": "WIN", "docroot": "/krwmlroot/", "lang": "ja"})

    def test_entry_page_with_session_plays_the_client(self):
        self.assertEqual(self.play(self.site.url("?rssid=" + self.site.cookie),
                                   "entry-page-session.png"),
                         {"servertype": "WIN", "docroot": "/krwmlroot/", "lang": "ja"})

    def test_document_root_with_markup_characters_reaches_the_movie_whole(self):
        docroot = '/krwml&root="x"=y/'
        shutil.copytree(os.path.join(self.site.doc_root, "krwmlroot"),
                        os.path.join(self.site.doc_root, docroot.strip("/")))
        app = os.path.join(self.site.program_dir, "krwmldata", "app")
        shutil.copy2(app, app + ".orig")
        with open(app, "a", encoding="utf-8") as f:
            f.write("docroot=%s\n" % docroot)
        try:
            values = self.play(self.site.url(), "entry-page-docroot.png")
        finally:
            os.replace(app + ".orig", app)
        self.assertEqual(values, {"servertype": "WIN", "docroot": docroot, "lang": "ja"})

    def test_entry_page_says_in_its_language_that_the_player_loads(self):
        # The player's WebAssembly is held back, so the page stays where it waits for it.
        access_log = os.path.join(self.site.state_dir, "access.log")
        with open(access_log, encoding="latin-1") as f:
            seen = len(f.readlines())
        with Browser() as browser:
            browser.hold("*.wasm")
            browser.navigate(self.site.url())
            self.assertTrue(browser.wait_until(lambda: browser.held, PLAYER_TIMEOUT),
                            "the player did not ask for its WebAssembly")
            self.assertEqual(browser.evaluate(LINES_HIDDEN), [False, True])
            self.assertEqual(
                browser.evaluate("document.getElementById('krwmlflashloading').textContent"),
                template_line("krwmlflashloading"))
            self.assertIn("読み込んでいます", template_line("krwmlflashloading"))
            browser.screenshot(os.path.join(SCREENSHOTS, "entry-page-loading.png"))
            # Once the movie plays, the line is gone.
            browser.release()
            self.assertTrue(browser.wait_until(
                lambda: received_values(access_log, seen) is not None, PLAYER_TIMEOUT),
                "the movie did not report; page console:\n" + "\n".join(browser.console))
            self.assertTrue(browser.wait_until(
                lambda: browser.evaluate(LINES_HIDDEN) == [True, True], 30))

    def test_entry_page_without_the_client_movie_says_what_to_install(self):
        movie = os.path.join(self.site.doc_root, "krwmlroot", "flash", "krwmlflash.swf")
        shown = ("['krwmlflashloading', 'krwmlflashmissing', 'krwmlflashhelp'].map("
                 "id => document.getElementById(id).hidden).concat("
                 "[document.getElementById('krwmlflashmissing').textContent,"
                 " document.querySelector('ruffle-object') === null,"
                 " document.querySelector('h1').textContent])")
        want = template_line("krwmlflashmissing")
        self.assertIn("/krwmlroot/flash/krwmlflash.swf", want)
        self.assertIn("インストールしてください", want)
        # No file there, or a file that is no Flash movie (a server's own page, say).
        for name, content in [("missing", None), ("not-a-movie", b"<html>Not Found</html>\n")]:
            os.rename(movie, movie + ".off")
            try:
                if content is not None:
                    with open(movie, "wb") as f:
                        f.write(content)
                with self.subTest(client=name), Browser() as browser:
                    browser.navigate(self.site.url())
                    self.assertTrue(browser.wait_until(lambda: browser.evaluate(
                        "!document.getElementById('krwmlflashmissing').hidden"), 60),
                        "no missing-client line; page console:\n" + "\n".join(browser.console))
                    self.assertEqual(browser.evaluate(shown),
                                     [True, False, True, want, True,
                                      "Korvel - Group eMail for Flash"])
                    # The player is not even loaded: no panel of its own, in another language.
                    self.assertFalse([r for r in browser.requests if "/ruffle/" in r])
                    browser.screenshot(os.path.join(SCREENSHOTS,
                                                    "entry-page-without-client-%s.png" % name))
            finally:
                os.replace(movie + ".off", movie)

    def test_entry_page_without_the_player_says_what_to_do(self):
        # What the reader sees in place of the player: the title, the values, and the text
        # that says what the page needs and what to do.
        shown = ("[document.querySelector('h1').textContent,"
                 " Array.from(document.querySelectorAll('dd'), d => d.textContent),"
                 " document.getElementById('krwmlflashhelp').hidden,"
                 " document.getElementById('krwmlflashhelp').textContent]")
        for name, limit in [("webassembly", Browser.without_webassembly),
                            ("script", Browser.without_script),
                            ("player-files", Browser.without_player)]:
            with self.subTest(without=name), Browser() as browser:
                limit(browser)
                browser.navigate(self.site.url())
                # Without script the page is done when loaded; otherwise once the box the
                # browser cannot fill has given way to the object's own content.
                done = ("document.readyState === 'complete'" if name == "script" else
                        "document.getElementById('krwmlflash') === null")
                self.assertTrue(browser.wait_until(lambda: browser.evaluate(done), 60))
                title, values, hidden, help_text = browser.evaluate(shown)
                self.assertEqual(title, "Korvel - Group eMail for Flash")
                self.assertEqual(values, ["WIN", "ja"])
                self.assertFalse(hidden)
                self.assertIn("JavaScript", help_text)
                self.assertIn("WebAssembly", help_text)
                if name != "player-files":
                    self.assertFalse([r for r in browser.requests if "/ruffle/" in r])
                browser.screenshot(os.path.join(SCREENSHOTS, "entry-page-without-%s.png" % name))

    def test_warning_page(self):
        carddb = os.path.join(self.site.program_dir, "krwmllocal", "ja", "carddb")
        os.rename(carddb, carddb + ".off")
        try:
            page = self.load(self.site.url(), "warning-page.png")
        finally:
            os.rename(carddb + ".off", carddb)
        self.assertIn("警告", page.title)
        self.assertIn("この言語のカード定義を読み取れません。", page.text)
        # The diagnostic trail stays inside a comment: nothing of it is shown.
        self.assertFalse(any(t.startswith("5b") for t in page.text), page.text)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
