#!/usr/bin/env python3
"""The local web server in headless Chromium over WebDriver, also as a hostile page sees it.

Usage: web_server_browser.py <web_browser_fixture>. Exits 77 (skipped) when
chromium, chromedriver or Debian's python3-selenium is missing. The browser
runs without background networking, component updates, sync or QUIC, with a
fresh profile, so it requests nothing beyond the two loopback servers here.
"""
import http.client
import http.server
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import wave

SKIP = 77

CHROMIUM = shutil.which("chromium")
DRIVER = shutil.which("chromedriver")
if not CHROMIUM or not DRIVER:
    print("chromium or chromedriver is not installed: skipped")
    sys.exit(SKIP)
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("python3-selenium is not installed: skipped")
    sys.exit(SKIP)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what, flush=True)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


# A page that tries to subscribe the user without the token: from a script
# with the scripts of a served file, and from a second origin.
SANDBOXED_PAGE = b"""<html><head><title>untouched</title></head><body><script>
document.title = 'script ran';
fetch('/addpodcast?url=http%3A%2F%2Fevil.example%2Fsandboxed')
  .then(r => r.text())
  .then(t => { document.body.innerHTML = t; document.forms[0].submit(); });
</script></body></html>"""


def tone_wav(seconds=1.0, rate=8000):
    """A short mono 16-bit WAV: a 440 Hz square tone."""
    frames = bytearray()
    period = rate // 440
    for i in range(int(seconds * rate)):
        frames += (8000 if (i % period) < period // 2 else -8000).to_bytes(2, "little", signed=True)
    path = tempfile.mktemp(suffix=".wav")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data


# Waits in the page for a media element to be ready to play or to fail; gives
# [event, duration, error code].
MEDIA_STATE = """
const el = arguments[0], done = arguments[arguments.length - 1];
const report = what => done([what, el.duration, el.error ? el.error.code : 0]);
if (el.readyState >= 3) { report('canplay'); return; }
if (el.error) { report('error'); return; }
el.addEventListener('canplay', () => report('canplay'), {once: true});
el.addEventListener('error', () => report('error'), {once: true});
setTimeout(() => report('no answer'), 10000);
"""


# Posts a large body to many names of this machine at once (every
# *.localhost name is 127.0.0.1 to the browser, six connections each), again
# and again while the page is open.
FLOOD_PAGE = """<html><body><script>
const body = new Blob([new Uint8Array(%d)]);
window.flood = {started: 0, ended: 0};
function post(i) {
  window.flood.started++;
  fetch('http://n' + (i %% %d) + '.localhost:%d/addpodcast?url=a', {method: 'POST', mode: 'no-cors', body})
    .catch(() => {}).finally(() => { window.flood.ended++; post(i); });
}
for (let i = 0; i < %d; i++) post(i);
document.title = 'flooding';
</script></body></html>"""


# Asks for the pages that the window builds, again and again, under every name
# that passes the Host check (each name has connections of its own in the
# browser), without waiting for one answer before the next request.
PAGE_FLOOD_PAGE = """<html><body><script>
const names = ['localhost', '127.0.0.1', 'localhost.', '[::ffff:7f00:1]', '0.0.0.0',
               'a.localhost', 'b.localhost', 'c.localhost', 'd.localhost', 'e.localhost'];
window.flood = {started: 0, ended: 0};
function get(i) {
  window.flood.started++;
  fetch('http://' + names[i %% names.length] + ':%d' + (i %% 2 ? '/downloads' : '/'),
        {mode: 'no-cors', cache: 'no-store'})
    .catch(() => {}).finally(() => { window.flood.ended++; get(i + names.length); });
}
for (let i = 0; i < 6 * names.length; i++) get(i);
document.title = 'flooding';
</script></body></html>"""


class Fixture:
    """The fixture program: its commands and replies, and the subscriptions it reports."""

    def __init__(self, program, folder):
        self.proc = subprocess.Popen([program, folder], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        self.lines = queue.Queue()
        self.subscriptions = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            if line.startswith("SUBSCRIBE\t"):
                self.subscriptions.append(line.split("\t", 2))
            else:
                self.lines.put(line)
        self.lines.put(None)

    def reply(self, word, timeout=60):
        """The next line that begins with word, as its words; None when none comes."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                break
            if line is None:
                break
            if line.split(" ", 1)[0] == word:
                return line.split()
        return None

    def ask(self, command, timeout=60):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return self.reply(command.split()[0], timeout)

    def end(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=60)


def user_requests(port, seconds, path="/addpodcast?url=a"):
    """The user's own requests, one every 100 ms: their statuses (or errors) and the longest wait."""
    results, longest = [], 0.0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        start = time.monotonic()
        try:
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            connection.request("GET", path)
            results.append(connection.getresponse().status)
            connection.close()
        except OSError as e:
            results.append(type(e).__name__)
        longest = max(longest, time.monotonic() - start)
        time.sleep(0.1)
    return results, longest


def attack_pages(base):
    target = base + "/doaddpodcast?url=http%3A%2F%2Fevil.example%2Ffeed&dlwhat=all"
    port = int(base.rsplit(":", 1)[1])
    names = 20
    return {
        "/flood": FLOOD_PAGE % (64 << 20, names, port, 6 * names),
        "/pageflood": PAGE_FLOOD_PAGE % port,
        "/frame": ("<html><body><iframe src=\"%s/addpodcast?url=http%%3A%%2F%%2Fevil.example%%2Fframed\" "
                   "onload=\"document.title='framed'\"></iframe></body></html>" % base),
        "/image": ("<html><body><img src=\"%s\" onload=\"document.title='loaded'\" "
                   "onerror=\"document.title='loaded'\"></body></html>" % target),
        "/form": ("<html><body><form method=\"get\" action=\"%s/doaddpodcast\">"
                  "<input type=\"hidden\" name=\"url\" value=\"http://evil.example/feed\">"
                  "<input type=\"hidden\" name=\"dlwhat\" value=\"all\"></form>"
                  "<script>document.forms[0].submit();</script></body></html>" % base),
    }


def start_attacker(pages):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            body = pages.get(self.path, "").encode()
            self.send_response(200 if body else 404)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def new_browser(profile):
    options = Options()
    options.binary_location = CHROMIUM
    for arg in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--no-proxy-server", "--user-data-dir=" + profile):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(executable_path=DRIVER), options=options)


def main():
    fixture = sys.argv[1]
    work = tempfile.mkdtemp(prefix="lumen-web-")
    media = {
        "dl/News/ep1.mp3": b"news episode one",
        "dl/Show #1/what? #2.mp3": b"show episode two",
        "dl/evil.html": SANDBOXED_PAGE,
        "dl/News/tone.wav": tone_wav(),
        "player/ep3.mp3": b"player episode three",
    }
    for name, data in media.items():
        write(os.path.join(work, name), data)
    os.makedirs(os.path.join(work, "data"))

    server = Fixture(fixture, work)
    first = server.reply("PORT")
    if not first or len(first) != 2:
        print("the fixture did not start")
        server.proc.kill()
        return 1
    base = "http://127.0.0.1:" + first[1]
    attacker = start_attacker(attack_pages(base))
    other = "http://127.0.0.1:%d" % attacker.server_address[1]
    driver = new_browser(os.path.join(work, "profile"))
    wait = WebDriverWait(driver, 20)
    hostile = "\"><script>window.injected=1</script><img src=x onerror=\"window.injected=2\">&amp;"
    try:
        # The form shows the address as it came, injects nothing, and subscribes once.
        driver.get(base + "/addpodcast?url=" + urllib.parse.quote(hostile, safe=""))
        field = driver.find_element(By.CSS_SELECTOR, "input[name=url]")
        check(field.get_attribute("value") == hostile, "the hidden field holds the address exactly")
        check(driver.execute_script("return document.querySelectorAll('script,img').length") == 0,
              "the address injects no element")
        check(driver.execute_script("return window.injected === undefined"), "the address runs no script")
        driver.find_element(By.CSS_SELECTOR, "input[name=dlwhat][value=all]").click()
        driver.find_element(By.CSS_SELECTOR, "input[type=submit]").click()
        wait.until(lambda d: "/doaddpodcast" in d.current_url and "successfully added" in d.page_source)
        check(hostile in driver.find_element(By.TAG_NAME, "body").text, "the added page shows the address")

        # Another origin loads the subscription address as an image and as a form.
        driver.get(other + "/image")
        wait.until(lambda d: d.title == "loaded")
        driver.get(other + "/form")
        wait.until(lambda d: d.current_url.startswith(base + "/doaddpodcast")
                   and d.execute_script("return document.readyState") == "complete")
        check(driver.find_elements(By.CSS_SELECTOR, "input[name=token]"),
              "a form from elsewhere only gets the add-podcast form")

        # Another page cannot frame ours (and have the user click in it).
        driver.get_log("browser")
        driver.get(other + "/frame")
        wait.until(lambda d: d.title == "framed")
        refusals = [e for e in driver.get_log("browser") if "frame-ancestors" in e.get("message", "")]
        check(refusals, "the browser refuses to frame the add-podcast form")

        # A served HTML file's script runs nowhere near the token: it is shown as its text.
        driver.get(base + "/local/evil.html")
        wait.until(lambda d: d.execute_script("return document.readyState") == "complete")
        check(driver.execute_script("return document.contentType") == "text/plain",
              "a served page is shown as text")
        check(driver.title != "script ran" and "<script>" in driver.find_element(By.TAG_NAME, "body").text,
              "a served page runs no script")

        # A media file plays, opened on its own and in a page of ours.
        driver.get(base + "/local/News/tone.wav")
        player = wait.until(lambda d: d.execute_script("return document.querySelector('video, audio')"))
        state = driver.execute_async_script(MEDIA_STATE, player)
        check(state[0] == "canplay" and abs(state[1] - 1.0) < 0.05, "the media file plays: %r" % (state,))
        driver.get(base + "/")
        state = driver.execute_async_script(
            "const a = new Audio(arguments[0]); document.body.appendChild(a);" + MEDIA_STATE.replace(
                "const el = arguments[0], done", "const el = a, done"),
            base + "/local/News/tone.wav")
        check(state[0] == "canplay" and abs(state[1] - 1.0) < 0.05, "the media page plays the file: %r" % (state,))

        # The media page: its links fetch the right bytes, and its script raises nothing.
        driver.get_log("browser")
        driver.get(base + "/")
        links = driver.find_elements(By.CSS_SELECTOR, "a")
        names = [a.text for a in links]
        hrefs = [a.get_attribute("href") for a in links]
        check(names == ["ep1.mp3", "tone.wav", "what? #2.mp3", "evil.html", "ep3.mp3"], "media links: %r" % names)
        bodies = driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "Promise.all(arguments[0].map(u => fetch(u).then(r => r.text()))).then(done, e => done(String(e)));",
            [h for h in hrefs if not h.endswith(".wav")])
        expected = [media["dl/News/ep1.mp3"], media["dl/Show #1/what? #2.mp3"], SANDBOXED_PAGE,
                    media["player/ep3.mp3"]]
        check(bodies == [e.decode() for e in expected], "media links fetch their files: %r" % (bodies,))
        errors = [e for e in driver.get_log("browser")
                  if e.get("level") == "SEVERE" and "favicon.ico" not in e.get("message", "")]
        check(not errors, "no script error on the media page: %r" % errors)

        # The downloads page shows markup in titles as text, and links only web addresses.
        driver.get(base + "/downloads")
        cells = [td.text for td in driver.find_elements(By.TAG_NAME, "td")]
        check("<b>Bold</b> & co" in cells and "Pod <i>one</i>" in cells, "markup shown as text: %r" % cells)
        check(driver.execute_script("return document.querySelectorAll('b,i').length") == 0, "no markup element")
        anchors = [a.get_attribute("href") for a in driver.find_elements(By.TAG_NAME, "a")]
        check(anchors == ["http://127.0.0.1:9/ep.mp3"], "only web addresses are links: %r" % anchors)

        # A page in the user's own browser cannot lock the user out: the
        # user's own requests are answered all the while it floods the server.
        driver.get(other + "/flood")
        wait.until(lambda d: d.title == "flooding")
        # The flood is under way once the server has answered (or cut) a few
        # rounds of its posts.
        wait.until(lambda d: d.execute_script("return window.flood.ended") >= 24)
        statuses, longest = user_requests(int(first[1]), 6)
        flood = driver.execute_script("return window.flood")
        driver.get("about:blank")
        check(flood["ended"] > 100, "the page flooded the server: %r" % (flood,))
        check(statuses and all(s == 200 for s in statuses),
              "the user's requests are answered during the flood: %r" % statuses)
        check(longest < 2, "the user's requests are answered at once during the flood: %.2f s" % longest)

        # A page that asks for the window's pages without end, under every name
        # of this machine, while the Downloads list is long: the main thread
        # holds one reading per page at most, so the window's event loop goes
        # on (how late its timer came is shown; the run's load decides it),
        # and the memory taken comes back afterwards.
        server.ask("ROWS 3000")
        memory = server.ask("MEM")
        resident_before = int(memory[1])
        server.ask("LAG")
        driver.get(other + "/pageflood")
        wait.until(lambda d: d.title == "flooding")
        statuses, longest = user_requests(int(first[1]), 8, "/downloads")
        flood = driver.execute_script("return window.flood")
        lag = server.ask("LAG")
        resident_flood = int(server.ask("MEM")[1])
        driver.get("about:blank")
        time.sleep(2)  # the last answers are taken
        resident_after = int(server.ask("MEM")[1])
        print("page flood: %r requests; timer late by at most %s ms (median %s ms) over %s ticks, at most %s "
              "main-thread jobs queued; the user's /downloads took at most %.2f s; resident KiB before %d, "
              "during %d, after %d" % (flood, lag[1], lag[2], lag[3], lag[4], longest, resident_before,
                                       resident_flood, resident_after), flush=True)
        check(flood["ended"] > 100, "the page asked for the pages again and again: %r" % (flood,))
        check(int(lag[4]) <= 2, "the main thread holds one reading per page at most: %s queued" % lag[4])
        check(statuses and all(s == 200 for s in statuses),
              "the user's own /downloads is answered during the flood: %r" % statuses)
        # AddressSanitizer keeps freed memory in quarantine: only the system's
        # allocator can show it come back.
        if memory[2] == "system":
            check(resident_after - resident_before < 8 << 10,
                  "the memory of the flood comes back: %d KiB more than before"
                  % (resident_after - resident_before))
    except Exception as e:  # a failed wait or lookup; the subscriptions are still checked
        check(False, "browser step: %s %s" % (type(e).__name__, e))
    finally:
        driver.quit()
        attacker.shutdown()
        server.end()

    calls = server.subscriptions
    check(calls == [["SUBSCRIBE", "0", hostile]], "exactly one subscription, choice 0: %r" % calls)
    check(server.proc.returncode == 0, "the fixture ended cleanly (%d)" % server.proc.returncode)
    shutil.rmtree(work, ignore_errors=True)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
