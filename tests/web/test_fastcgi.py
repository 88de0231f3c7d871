"""krwmlflash.exe as persistent FastCGI responders behind real web servers: lighttpd starting
the responders itself (mod_fastcgi), nginx and Apache httpd (mod_proxy_fcgi) passing requests to
responders that spawn-fcgi started. Every answer must be byte for byte the answer of the same program as a CGI under
lighttpd's mod_cgi, and no upload file may stay behind.

Run: python3 test_fastcgi.py SOURCE_DIR BINARY_DIR
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

from apache import Apache, USER as APACHE_USER, missing_modules
from webserver import (Installation, LogWatch, assert_failure_logged, assert_player_served,
                       failing_upload, start_on_free_port)

SOURCE_DIR, BINARY_DIR = sys.argv[1], sys.argv[2]

NGINX_CONF = """
worker_processes 1;
pid {state}/nginx.pid;
error_log {state}/nginx-error.log;
user root root;
events {{}}
http {{
  access_log off;
  client_body_temp_path {state}/body;
  fastcgi_temp_path {state}/fastcgi;
  proxy_temp_path {state}/proxy;
  uwsgi_temp_path {state}/uwsgi;
  scgi_temp_path {state}/scgi;
  include {server};
}}
"""


# Headers a web server writes on its own, which differ from server to server.
SERVER_HEADERS = (b"date:", b"server:", b"connection:", b"keep-alive:", b"content-length:",
                  b"transfer-encoding:", b"accept-ranges:")


def curl(url, *args):
    """Runs curl and returns the answer as the program gave it: the status line, the headers
    (without those the web server adds for the transport) and the body."""
    done = subprocess.run(["curl", "-s", "-S", "--max-time", "60", "-i", *args, url],
                          capture_output=True, check=True)
    head, _, body = done.stdout.partition(b"\r\n\r\n")
    lines = [l for l in head.split(b"\r\n")
             if not l.lower().startswith(SERVER_HEADERS)]
    return b"\r\n".join(sorted(lines[1:]) + [lines[0]]) + b"\r\n\r\n" + body


class FastCgiServers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("nginx", "spawn-fcgi", "lighttpd"):
            if not shutil.which(tool) and not os.path.exists("/usr/sbin/" + tool):
                raise AssertionError(tool + " is not installed (scripts/install-deps.sh)")
        if missing_modules(["proxy", "proxy_fcgi"]):
            raise AssertionError("Apache httpd with mod_proxy_fcgi is not installed")
        cls.site = Installation(SOURCE_DIR, BINARY_DIR)
        cls.site.start()  # lighttpd with mod_cgi: the reference answers
        cls.cgi_base = "http://127.0.0.1:%d" % cls.site.port
        cls.pids = []
        cls.apache = None
        try:
            cls.lighttpd_fcgi = cls.start_lighttpd_fastcgi()
            cls.nginx = cls.start_nginx()
            cls.apache_fcgi = cls.start_apache()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def start_lighttpd_fastcgi(cls):
        state = os.path.join(cls.site.root, "lighttpd-fcgi")
        serve = os.path.join(SOURCE_DIR, "scripts", "serve.sh")
        port = int(subprocess.run([serve, cls.site.program_dir, cls.site.doc_root, state],
                                  env=dict(os.environ, KRWML_FASTCGI="1"),
                                  capture_output=True, text=True, check=True).stdout)
        with open(os.path.join(state, "lighttpd.pid")) as f:
            cls.pids.append(int(f.read()))
        return "http://127.0.0.1:%d" % port

    @classmethod
    def spawn_responders(cls, state, *socket_access):
        """Two responders of the program on a Unix socket in state, started by spawn-fcgi with
        the socket options socket_access; returns the socket's path."""
        socket_path = os.path.join(state, "krwmlflash.sock")
        pid_file = os.path.join(state, "spawn.pid")
        subprocess.run(["spawn-fcgi", "-s", socket_path, *socket_access, "-F", "2",
                        "-P", pid_file, "--",
                        os.path.join(cls.site.program_dir, "krwmlflash.exe")],
                       check=True, capture_output=True)
        with open(pid_file) as f:
            cls.pids += [int(p) for p in f.read().split()]
        return socket_path

    @classmethod
    def start_nginx(cls):
        state = os.path.join(cls.site.root, "nginx")
        os.makedirs(state)
        socket_path = cls.spawn_responders(state, "-M", "0600")
        # The server block includes the FastCGI parameters nginx ships.
        shutil.copy("/etc/nginx/fastcgi_params", state)

        def start(port):
            with open(os.path.join(SOURCE_DIR, "deploy", "nginx-krwml.conf.in")) as f:
                server = f.read()
            for name, value in (("@PROGRAM_DIR@", cls.site.program_dir),
                                ("@DOC_ROOT@", cls.site.doc_root), ("@PORT@", str(port)),
                                ("@SOCKET@", socket_path)):
                server = server.replace(name, value)
            with open(os.path.join(state, "server.conf"), "w") as f:
                f.write(server)
            with open(os.path.join(state, "nginx.conf"), "w") as f:
                f.write(NGINX_CONF.format(state=state, server=os.path.join(state, "server.conf")))
            return subprocess.run(["nginx", "-c", os.path.join(state, "nginx.conf"),
                                   "-e", os.path.join(state, "nginx-error.log")],
                                  capture_output=True, text=True)

        # nginx binds its port before it returns: a start that succeeded holds the port.
        port = start_on_free_port(start)
        with open(os.path.join(state, "nginx.pid")) as f:
            cls.pids.append(int(f.read()))
        return "http://127.0.0.1:%d" % port

    @classmethod
    def start_apache(cls):
        # httpd's workers run as its own account: the socket is theirs to connect to, while
        # the responders run as this test, like the other servers' programs.
        responders = os.path.join(cls.site.root, "apache-responders")
        os.makedirs(responders)
        socket_path = cls.spawn_responders(responders, "-M", "0660", "-U", APACHE_USER,
                                           "-G", APACHE_USER)
        cls.apache = Apache(cls.site, os.path.join(cls.site.root, "apache"),
                            os.path.join(SOURCE_DIR, "deploy", "apache-krwml-fcgi.conf"),
                            ["proxy", "proxy_fcgi"], defines={"KRWML_SOCKET": socket_path})
        return cls.apache.start()

    @classmethod
    def tearDownClass(cls):
        if cls.apache:
            cls.apache.stop()
        for pid in cls.pids:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        cls.site.stop()

    def servers(self):
        return (("lighttpd mod_fastcgi", self.lighttpd_fcgi), ("nginx", self.nginx),
                ("Apache mod_proxy_fcgi", self.apache_fcgi))

    def assertSameEverywhere(self, path, *args):
        want = curl(self.cgi_base + path, *args)
        self.assertTrue(want.startswith(b"HTTP/1.1 200") or b"\r\nHTTP/1.1 200" in want, want)
        for name, base in self.servers():
            with self.subTest(server=name, path=path, args=args):
                self.assertEqual(curl(base + path, *args), want)

    def test_requests_get_the_cgi_answers(self):
        page = "/cgi-bin/krwmlflash.exe"
        upload = tempfile.NamedTemporaryFile(suffix=".txt")
        upload.write(b"line one\r\nline two\n" * 5000)
        upload.flush()
        cases = [
            ("", ()),
            ("?cmd=list&pg=2", ()),
            ("", ("-b", "krwmlsid=" + self.site.cookie)),
            ("?rssid=" + self.site.cookie, ()),
            ("", ("-b", "lang=en")),
            ("", ("-b", "krwmlsid=garbage%00/../../x")),
            ("", ("-H", "Accept-Language: en")),
            ("", ("--data", "cmd=login&user=%E5%B1%B1%E7%94%B0&x=1+2")),
            ("", ("-F", "note=hello", "-F", "file=@" + upload.name)),
            ("?cmd=x", ("-F", "file=@" + upload.name, "-b", "krwmlsid=" + self.site.cookie)),
            ("", ()),
        ]
        for _ in range(3):  # more requests than responders: each one serves several
            for query, args in cases:
                self.assertSameEverywhere(page + query, *args)
        self.assertEqual(os.listdir(os.path.join(self.site.share_dir, "tmp")), [])

    def test_failed_request_leaves_one_line_in_the_servers_error_log(self):
        logs = {"lighttpd mod_fastcgi": os.path.join(self.site.root, "lighttpd-fcgi", "error.log"),
                "nginx": os.path.join(self.site.root, "nginx", "nginx-error.log"),
                "Apache mod_proxy_fcgi": os.path.join(self.apache.state, "error.log")}
        for name, base in self.servers():
            with self.subTest(server=name):
                log = LogWatch(logs[name])
                curl(base + "/cgi-bin/krwmlflash.exe?cmd=list")  # succeeds: nothing logged
                self.assertEqual(log.new_lines(settle=0), [])
                failing_upload(base + "/cgi-bin/krwmlflash.exe", self.site.cookie)
                assert_failure_logged(self, log.new_lines(), self.site.cookie)

    def test_flash_player_is_served_with_its_types(self):
        for _, base in self.servers():
            assert_player_served(self, self.site, base)

    def test_program_data_is_not_served(self):
        for name, base in self.servers():
            with self.subTest(server=name):
                head = curl(base + "/cgi-bin/krwmldata/app")
                self.assertRegex(head.split(b"\r\n\r\n")[0], rb"HTTP/1.1 40[34]")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
