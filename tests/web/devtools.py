"""Headless Chromium driven through its DevTools protocol over a pipe (--remote-debugging-pipe:
JSON messages ended by a NUL byte, commands on descriptor 3, answers and events on 4), for tests
that wait for something to happen in a page and record every request the page makes.
"""
import base64
import json
import os
import select
import shutil
import subprocess
import tempfile
import time

FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--hide-scrollbars", "--lang=ja", "--window-size=1024,768",
         # Every name resolves to nothing but the loopback address: no request can leave the
         # machine even if a page tried.
         "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1"]


class Browser:
    """One Chromium process with one page; every request the page sends is kept in .requests."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="krwmlchromium.")
        to_browser, self._commands = os.pipe()
        self._answers, from_browser = os.pipe()
        def onto_3_and_4():
            # Through fresh copies, so that neither end is overwritten by the other's move.
            commands, answers = os.dup(to_browser), os.dup(from_browser)
            os.dup2(commands, 3)
            os.dup2(answers, 4)

        self.process = subprocess.Popen(
            ["chromium", *FLAGS, "--user-data-dir=" + self.profile, "--remote-debugging-pipe",
             "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            pass_fds=(3, 4), preexec_fn=onto_3_and_4)
        os.close(to_browser)
        os.close(from_browser)
        self._buffer = b""
        self._next_id = 0
        self.requests = []
        self.console = []
        self.held = []
        self._loads = 0
        targets = self.call("Target.getTargets")["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.call("Target.attachToTarget", targetId=page["targetId"],
                                 flatten=True)["sessionId"]
        self.call("Network.enable", session=self.session)
        self.call("Runtime.enable", session=self.session)
        self.call("Page.enable", session=self.session)

    def close(self):
        self.process.kill()
        self.process.wait()
        os.close(self._commands)
        os.close(self._answers)
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def call(self, method, session=None, timeout=60, **params):
        """Sends one command and returns its result; events that arrive meanwhile are kept."""
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self._commands, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._read(deadline)
            if answer is None:
                raise TimeoutError("no answer to " + method)
            if answer.get("id") == self._next_id:
                if "error" in answer:
                    raise RuntimeError("%s: %s" % (method, answer["error"]))
                return answer.get("result", {})

    def without_webassembly(self):
        """Pages opened from now on run as in a browser without WebAssembly."""
        self.call("Page.addScriptToEvaluateOnNewDocument", session=self.session,
                  source="delete window.WebAssembly;")

    def without_script(self):
        """Pages opened from now on run no script of their own."""
        self.call("Emulation.setScriptExecutionDisabled", session=self.session, value=True)

    def without_player(self):
        """Pages opened from now on cannot load anything below a ruffle/ directory."""
        self.call("Network.setBlockedURLs", session=self.session, urls=["*/ruffle/*"])

    def hold(self, url_pattern):
        """Requests of pages opened from now on whose URL matches url_pattern ("*" any text)
        wait, unanswered, until release(): the page stays in the state before their answer."""
        self.call("Fetch.enable", session=self.session, patterns=[{"urlPattern": url_pattern}])

    def release(self):
        """Lets every held request go on, and holds no more."""
        while self.held:
            self.call("Fetch.continueRequest", session=self.session, requestId=self.held.pop(0))
        self.call("Fetch.disable", session=self.session)
        for request_id in self.held:  # held while the domain was being switched off
            try:
                self.call("Fetch.continueRequest", session=self.session, requestId=request_id)
            except RuntimeError:
                pass  # went on by itself when the domain was switched off
        self.held = []

    def navigate(self, url, timeout=120):
        """Opens url and returns once its page has loaded (its load event), so that nothing
        asked afterwards is answered by the page before it."""
        loads = self._loads
        self.call("Page.navigate", session=self.session, url=url)
        if not self.wait_until(lambda: self._loads > loads, timeout):
            raise TimeoutError("page did not load: " + url)

    def wait_until(self, condition, timeout):
        """Handles events until condition() holds (True) or the time is up (False)."""
        deadline = time.monotonic() + timeout
        while not condition():
            if self._read(min(deadline, time.monotonic() + 0.2)) is None and \
                    time.monotonic() >= deadline:
                return condition()
        return True

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", session=self.session, expression=expression,
                           returnByValue=True)
        return result["result"].get("value")

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", session=self.session, format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def _read(self, deadline):
        """The next message, or None when none arrived before the deadline."""
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._answers], [], [], left)[0]:
                return None
            chunk = os.read(self._answers, 1 << 16)
            if not chunk:
                raise RuntimeError("chromium closed its pipe")
            self._buffer += chunk
        raw, self._buffer = self._buffer.split(b"\0", 1)
        message = json.loads(raw)
        method = message.get("method")
        if method == "Page.loadEventFired":
            self._loads += 1
        elif method == "Network.requestWillBeSent":
            self.requests.append(message["params"]["request"]["url"])
        elif method == "Fetch.requestPaused":
            self.held.append(message["params"]["requestId"])
        elif method == "Runtime.consoleAPICalled":
            self.console.append(" ".join(str(a.get("value", a.get("description", "")))
                                         for a in message["params"]["args"]))
        return message
