"""The entry page and a warning page as a person sees them: headless Chromium loads them from
lighttpd; the test reads the rendered DOM and saves screenshots under the build directory.

Run: python3 test_browser.py SOURCE_DIR BINARY_DIR
"""
import html.parser
import os
import subprocess
import sys
import tempfile
import unittest

from webserver import Installation

SOURCE_DIR, BINARY_DIR = sys.argv[1], sys.argv[2]
SCREENSHOTS = os.path.join(BINARY_DIR, "screenshots")

CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                  "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                  "--lang=ja", "--window-size=1024,768"]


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


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(SCREENSHOTS, exist_ok=True)
        cls.site = Installation(SOURCE_DIR, BINARY_DIR)
        cls.site.start()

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

    def test_entry_page_without_flash(self):
        page = self.load(self.site.url(), "entry-page.png")
        self.assertEqual(page.title, "Korvel - Group eMail for Flash")
        # Without Flash the page says what it needs and shows its values to the reader.
        self.assertIn("Korvel - Group eMail for Flash", page.text)
        self.assertIn("WIN", page.terms)
        self.assertIn("ja", page.terms)

    def test_entry_page_with_session(self):
        page = self.load(self.site.url("?rssid=" + self.site.cookie), "entry-page-session.png")
        self.assertEqual(page.title, "Korvel - Group eMail for Flash")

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
