"""The Apache httpd snippet of deploy/ serves krwmlflash.exe through mod_cgid.

Run: python3 test_apache.py SOURCE_DIR BINARY_DIR
"""
import os
import subprocess
import sys
import unittest

from apache import Apache, missing_modules
from webserver import Installation, assert_player_served, get

SOURCE_DIR, BINARY_DIR = sys.argv[1], sys.argv[2]


class ApacheTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # scripts/install-deps.sh installs Apache httpd: its absence is a broken machine, and a
        # suite that skipped would pass without having served a single page.
        if missing_modules(["cgid"]):
            raise AssertionError("Apache httpd (apache2 with mod_cgid) is not installed")
        cls.site = Installation(SOURCE_DIR, BINARY_DIR)
        cls.site.start(serve=False)
        cls.apache = Apache(cls.site, os.path.join(cls.site.root, "apache"),
                            os.path.join(SOURCE_DIR, "deploy", "apache-krwml.conf"), ["cgid"],
                            settings='ScriptSock "{state}/cgid.sock"')
        try:
            # The programs run as the server's account: the data they write must be its own.
            subprocess.run(["chown", "-R", "www-data:www-data", cls.site.share_dir], check=True)
            cls.base = cls.apache.start()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.apache.stop()
        cls.site.stop()

    def test_entry_page(self):
        status, headers, body = get(self.base + "/cgi-bin/krwmlflash.exe?pg=top")
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/html"))
        self.assertIn("servertype=WIN", body.decode("utf-8"))

    def test_flash_player_is_served_with_its_types(self):
        assert_player_served(self, self.site, self.base)

    def test_style_sheet_and_data_protection(self):
        status, _, _ = get(self.base + "/krwmlroot/css/config/all.css")
        self.assertEqual(status, 200)
        for path in ["krwmldata/app", "krwmllocal/ja/message", "krwmldata/share/db/krwmlcom.db"]:
            with self.subTest(path=path):
                status, _, _ = get(self.base + "/cgi-bin/" + path)
                self.assertEqual(status, 403)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
