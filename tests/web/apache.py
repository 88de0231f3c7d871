"""Apache httpd started by a test on a loopback port, serving an Installation through one of the
snippets of deploy/. Used by the CGI (mod_cgid) and the FastCGI (mod_proxy_fcgi) tests.
"""
import os
import shutil
import subprocess
import time

from webserver import (INSTANCE_PATH, start_on_free_port, terminate_from_pid_file,
                       wait_for_instance, write_instance_token)

MODULES = "/usr/lib/apache2/modules"
USER = "www-data"

HTTPD_CONF = """
ServerRoot "{state}"
PidFile "{state}/httpd.pid"
ErrorLog "{state}/error.log"
Listen 127.0.0.1:{port}
ServerName 127.0.0.1
User {user}
Group {user}
LoadModule mpm_event_module {modules}/mod_mpm_event.so
LoadModule authz_core_module {modules}/mod_authz_core.so
LoadModule alias_module {modules}/mod_alias.so
LoadModule mime_module {modules}/mod_mime.so
TypesConfig /etc/mime.types
{load_modules}
{settings}
DocumentRoot "{doc_root}"
Define KRWML_PROGRAM_DIR {program_dir}
Define KRWML_DOC_ROOT {doc_root}
{defines}
Include "{snippet}"
Alias {instance_path} "{state}/instance"
<Location {instance_path}>
  Require all granted
</Location>
"""


def missing_modules(modules):
    """The names of `modules` (e.g. "cgid") this machine's Apache httpd lacks, or all of them
    when httpd itself is missing."""
    if not shutil.which("apache2"):
        return list(modules)
    return [m for m in modules if not os.path.exists("%s/mod_%s.so" % (MODULES, m))]


def make_readable(root):
    """Lets the server's own account (not root) read and traverse the tree below root."""
    os.chmod(root, 0o755)
    for top, dirs, files in os.walk(root):
        for name in dirs:
            path = os.path.join(top, name)
            os.chmod(path, os.stat(path).st_mode | 0o755)
        for name in files:
            path = os.path.join(top, name)
            os.chmod(path, os.stat(path).st_mode | 0o644)


class Apache:
    """httpd on a loopback port with `snippet` (a file of deploy/) included after the
    definitions it expects, the modules `modules` loaded, `settings` (configuration lines) before
    it and `defines` (name -> value) defined for it."""

    def __init__(self, site, state, snippet, modules, settings="", defines=None):
        self.site = site
        self.state = state
        self.snippet = snippet
        self.modules = modules
        self.settings = settings
        self.defines = defines or {}
        self.base = None

    def start(self):
        """Starts httpd, waits until it serves this instance's token and returns its base URL."""
        os.makedirs(self.state)
        token = write_instance_token(os.path.join(self.state, "instance"))
        make_readable(self.site.root)
        conf = os.path.join(self.state, "httpd.conf")

        def start(port):
            with open(conf, "w") as f:
                f.write(HTTPD_CONF.format(
                    state=self.state, port=port, modules=MODULES, user=USER,
                    load_modules="\n".join("LoadModule %s_module %s/mod_%s.so" % (m, MODULES, m)
                                           for m in self.modules),
                    settings=self.settings.format(state=self.state),
                    doc_root=self.site.doc_root, program_dir=self.site.program_dir,
                    defines="\n".join("Define %s %s" % item for item in self.defines.items()),
                    snippet=self.snippet, instance_path=INSTANCE_PATH))
            subprocess.run(["apache2", "-f", conf, "-t"], check=True, capture_output=True)
            return subprocess.run(["apache2", "-f", conf, "-k", "start"], capture_output=True,
                                  text=True)

        self.base = "http://127.0.0.1:%d" % start_on_free_port(start)
        wait_for_instance(self.base, token)
        return self.base

    def stop(self):
        """Stops httpd and waits until its main process has ended."""
        pid = terminate_from_pid_file(os.path.join(self.state, "httpd.pid"))
        # httpd is not our child: its end shows as the process going away.
        for _ in range(300 if pid else 0):
            if not os.path.exists("/proc/%d" % pid):
                return
            time.sleep(0.1)
