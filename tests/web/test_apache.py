"""The Apache httpd snippet of deploy/ serves krwmlflash.exe through mod_cgid.

Run: python3 test_apache.py SOURCE_DIR BINARY_DIR
"""
import os
import shutil
import subprocess
import sys
import time
import unittest
import urllib.error
import urllib.request

from webserver import (INSTANCE_PATH, Installation, start_on_free_port, wait_for_instance,
                       write_instance_token)

SOURCE_DIR, BINARY_DIR = sys.argv[1], sys.argv[2]
MODULES = "/usr/lib/apache2/modules"

HTTPD_CONF = """
ServerRoot "{state}"
PidFile "{state}/httpd.pid"
ErrorLog "{state}/error.log"
Listen 127.0.0.1:{port}
ServerName 127.0.0.1
User {user}
Group {group}
LoadModule mpm_event_module {modules}/mod_mpm_event.so
LoadModule authz_core_module {modules}/mod_authz_core.so
LoadModule alias_module {modules}/mod_alias.so
LoadModule mime_module {modules}/mod_mime.so
TypesConfig /etc/mime.types
LoadModule cgid_module {modules}/mod_cgid.so
ScriptSock "{state}/cgid.sock"
DocumentRoot "{doc_root}"
Define KRWML_PROGRAM_DIR {program_dir}
Define KRWML_DOC_ROOT {doc_root}
Include "{snippet}"
Alias {instance_path} "{state}/instance"
<Location {instance_path}>
  Require all granted
</Location>
"""


def get(url):
    try:
        with urllib.request.urlopen(url, timeout=30) as answer:
            return answer.status, answer.headers, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers, error.read()


class ApacheTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # scripts/install-deps.sh installs Apache httpd: its absence is a broken machine, and a
        # suite that skipped would pass without having served a single page.
        if not (shutil.which("apache2") and os.path.exists(MODULES + "/mod_cgid.so")):
            raise AssertionError("Apache httpd (apache2 with mod_cgid) is not installed")
        cls.site = Installation(SOURCE_DIR, BINARY_DIR)
        cls.site.start(serve=False)
        cls.state = os.path.join(cls.site.root, "apache")
        os.makedirs(cls.state)
        token = write_instance_token(os.path.join(cls.state, "instance"))
        # The server's own account must reach the installation it serves.
        os.chmod(cls.site.root, 0o755)
        for top, dirs, files in os.walk(cls.site.root):
            for name in dirs + files:
                path = os.path.join(top, name)
                os.chmod(path, os.stat(path).st_mode | 0o755 if name in dirs else
                         os.stat(path).st_mode | 0o644)
        subprocess.run(["chown", "-R", "www-data:www-data", cls.site.share_dir], check=True)
        conf = os.path.join(cls.state, "httpd.conf")

        def start(port):
            with open(conf, "w") as f:
                f.write(HTTPD_CONF.format(state=cls.state, port=port, modules=MODULES,
                                          user="www-data", group="www-data",
                                          doc_root=cls.site.doc_root,
                                          program_dir=cls.site.program_dir,
                                          instance_path=INSTANCE_PATH,
                                          snippet=os.path.join(SOURCE_DIR, "deploy",
                                                               "apache-krwml.conf")))
            subprocess.run(["apache2", "-f", conf, "-t"], check=True, capture_output=True)
            return subprocess.run(["apache2", "-f", conf, "-k", "start"], capture_output=True,
                                  text=True)

        cls.port = start_on_free_port(start)
        cls.base = "http://127.0.0.1:%d" % cls.port
        wait_for_instance(cls.base, token)

    @classmethod
    def tearDownClass(cls):
        pid_file = os.path.join(cls.state, "httpd.pid")
        if os.path.exists(pid_file):
            with open(pid_file) as f:
                os.kill(int(f.read()), 15)
            time.sleep(0.5)
        cls.site.stop()

    def test_entry_page(self):
        status, headers, body = get(self.base + "/cgi-bin/krwmlflash.exe?pg=top")
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/html"))
        self.assertIn("servertype=WIN", body.decode("utf-8"))

    def test_flash_player_is_served_with_its_types(self):
        player = self.site.player_build_dir
        self.assertTrue(os.path.isdir(player),
                        "the Flash player was not fetched: build the krwmlplayer target")
        names = os.listdir(player)
        self.assertIn("ruffle.js", names)
        wasm = [name for name in names if name.endswith(".wasm")]
        self.assertTrue(wasm)
        for name, mime in [("ruffle.js", "javascript")] + [(w, "application/wasm") for w in wasm]:
            with self.subTest(name=name):
                status, headers, body = get(self.base + "/krwmlroot/ruffle/" + name)
                self.assertEqual(status, 200)
                self.assertIn(mime, headers["Content-Type"])
                self.assertEqual(len(body), os.path.getsize(os.path.join(player, name)))

    def test_style_sheet_and_data_protection(self):
        status, _, _ = get(self.base + "/krwmlroot/css/config/all.css")
        self.assertEqual(status, 200)
        for path in ["krwmldata/app", "krwmllocal/ja/message", "krwmldata/share/db/krwmlcom.db"]:
            with self.subTest(path=path):
                status, _, _ = get(self.base + "/cgi-bin/" + path)
                self.assertEqual(status, 403)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
