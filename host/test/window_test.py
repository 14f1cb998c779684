#!/usr/bin/env python3
"""Window test: starts the real tendalia executable under Xvfb from an install tree and drives its
page through WebKitGTK's WebDriver (the host's --automation mode): the start-up failure message
(on standard error, and in a window when there is a display), the entry page on a route, the
served files and their policy, the command bridge, the save dialog, and a full update round trip
on loopback (a bad signature refused, a good one installed and restarted into).

Run by CTest inside `xvfb-run -a`; every wait is bounded and every process it starts is stopped.
"""

import argparse
import base64
import http.server
import io
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tarfile
import threading
import time
import urllib.error
import urllib.request
from pathlib import Path

from escpos import CapturePrinter, printed_lines, read_escpos, refused_address

APP_ID = "cl.tendalia.Tendalia"
HOSTILE_NOTES = "</script><script>window.__pwned = 1</script>\"'); window.__pwned = 1; //\u2028ñ"
STARTUP_FAILURE = "no fue posible iniciar Tendalia: "


class TestFailure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise TestFailure(message)


def wait_for(what, predicate, timeout=30.0, interval=0.1):
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = predicate()
            if value:
                return value
        except Exception as error:  # the thing waited for may not exist yet
            last_error = error
        time.sleep(interval)
    raise TestFailure(f"timed out waiting for {what}" + (f" (last error: {last_error})" if last_error else ""))


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def log(message):
    print(f"[window test] {message}", flush=True)


class Feed:
    """A loopback static server for the update feed and packages; routes can change mid-test."""

    def __init__(self, port):
        self.routes = {}
        feed = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                route = feed.routes.get(self.path.split("?")[0])
                if route is None:
                    self.send_error(404)
                    return
                body, content_type, announce_length = route
                self.send_response(200)
                self.send_header("Content-Type", content_type)
                if announce_length:
                    self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class WebDriver:
    """A WebKitWebDriver attached to a running host through its inspector server."""

    def __init__(self, inspector_port, log_file):
        self.port = free_port()
        self.process = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}", f"--target=127.0.0.1:{inspector_port}"],
            stdout=log_file,
            stderr=subprocess.STDOUT,
        )
        wait_for("the WebDriver server", lambda: self.request("GET", "/status", session=False), timeout=20)
        answer = wait_for(
            "a WebDriver session",
            lambda: self.request("POST", "/session", {"capabilities": {}}, session=False).get("sessionId"),
            timeout=30,
            interval=0.5,
        )
        self.session = answer

    def request(self, method, path, body=None, session=True, timeout=60):
        url = f"http://127.0.0.1:{self.port}" + (f"/session/{self.session}" if session else "") + path
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(url, data=data, method=method, headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as response:
                value = json.loads(response.read())["value"]
        except urllib.error.HTTPError as error:
            value = json.loads(error.read())["value"]
            raise TestFailure(f"WebDriver {method} {path}: {value.get('error')}: {value.get('message')}")
        return value if value is not None else {}

    def run(self, script, *args):
        return self.request("POST", "/execute/sync", {"script": script, "args": list(args)})

    def run_async(self, script, *args):
        """`script` ends by calling done(value); invoke() answers are turned into {ok, value|error}."""
        wrapped = "const done = arguments[arguments.length - 1];\n" + script
        return self.request("POST", "/execute/async", {"script": wrapped, "args": list(args)})

    def invoke(self, command, args=None):
        return self.run_async(
            "window.__TENDALIA_HOST__.invoke(arguments[0], arguments[1])"
            ".then(v => done({ok: true, value: v === undefined ? null : v}), e => done({ok: false, error: String(e)}));",
            command,
            args if args is not None else {},
        )

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def version_of(executable):
    result = subprocess.run([str(executable), "--version"], capture_output=True, text=True, timeout=30,
                            env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
    return result.stdout.strip()


def make_package(path, executable):
    """The install tree as the release script packs it: a gzip-compressed ustar archive."""
    with tarfile.open(path, "w:gz", format=tarfile.USTAR_FORMAT) as archive:
        info = archive.gettarinfo(str(executable), arcname="tendalia")
        info.mode = 0o755
        with open(executable, "rb") as data:
            archive.addfile(info, data)
        marker = (APP_ID + "\n").encode()
        info = tarfile.TarInfo(".tendalia-tree")
        info.size = len(marker)
        info.mode = 0o644
        archive.addfile(info, io.BytesIO(marker))


def sign(key, file, signature):
    subprocess.run(["minisign", "-S", "-s", str(key), "-m", str(file), "-x", str(signature), "-t", "tendalia 0.2.6"],
                   check=True, capture_output=True, timeout=60)
    return base64.b64encode(Path(signature).read_bytes()).decode()


def feed_document(origin, signature):
    entry = {"url": f"{origin}/updates/tendalia-0.2.6.tar.gz", "signature": signature}
    return json.dumps({"version": "0.2.6", "notes": HOSTILE_NOTES, "pub_date": "2026-03-01T12:00:00Z",
                       "platforms": {"linux-x86_64-tar": entry, "linux-x86_64": entry}}).encode()


def visible_windows(pid):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True,
                            text=True, timeout=10)
    return set(result.stdout.split())


def save_through_dialog(driver, pid, name, data, keys):
    """Calls save_report_file and answers the system dialog it opens (the window that appears) by
    typing into it."""
    before = visible_windows(pid)
    driver.run(
        "window.__saved = undefined;"
        "window.__TENDALIA_HOST__.invoke('save_report_file', {suggestedName: arguments[0], bytes: arguments[1]})"
        ".then(v => { window.__saved = {ok: true, value: v}; }, e => { window.__saved = {ok: false, error: String(e)}; });",
        name,
        list(data),
    )
    dialog = wait_for("the save dialog", lambda: next(iter(visible_windows(pid) - before), None), timeout=30)
    time.sleep(0.5)  # the dialog maps before its name field takes keys
    subprocess.run(["xdotool", "windowfocus", "--sync", dialog], check=True, timeout=10)
    shown = visible_windows(pid)
    for step in keys:
        if callable(step):
            # A question the dialog asks in a window of its own; the step checks what it needs first.
            question = wait_for("the dialog's question", lambda: next(iter(visible_windows(pid) - shown), None),
                                timeout=20)
            time.sleep(0.5)
            subprocess.run(["xdotool", "windowfocus", "--sync", question], check=True, timeout=10)
            step()
            continue
        subprocess.run(["xdotool"] + step, check=True, timeout=30)
    return wait_for("the save answer", lambda: driver.run("return window.__saved || null;"), timeout=20)


def port_free(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        return probe.connect_ex(("127.0.0.1", port)) != 0


def start_backend(server, work):
    """The real server where the window's interface looks for it, with an owner and a business."""
    settings = dict(line.split("=", 1) for line in
                    (Path(__file__).resolve().parents[2] / "build-settings.env").read_text().splitlines()
                    if "=" in line and not line.startswith("#"))
    folder = work / "backend"
    folder.mkdir()
    common = ["--db", f"sqlite:{folder / 'tendalia.db'}"]
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    subprocess.run([server, "user", "add", "--email", "dueno@tienda.cl", "--name", "Dueña"] + common,
                   input="clave-de-prueba-123\n", text=True, check=True, capture_output=True, timeout=60, env=env)
    subprocess.run([server, "business", "add", "--trade-name", "Almacén Prueba", "--legal-name", "Almacén Prueba SpA",
                    "--admin", "dueno@tienda.cl"] + common, check=True, capture_output=True, timeout=60, env=env)
    # The demo shop issues boletas with the sandbox authority's folios: the printed ticket's stamp.
    demo = subprocess.run([server, "demo"] + common, check=True, capture_output=True, text=True, timeout=300, env=env)
    (folder / "demo-password").write_text(next(line.split()[1] for line in demo.stdout.splitlines()
                                                if line.strip().startswith("password:")))
    process = subprocess.Popen(
        [server, "serve"] + common + ["--listen", "127.0.0.1:54321", "--data-dir", str(folder), "--tax-authority", "sandbox",
                                      "--mail", f"outbox:{folder / 'mail'}",
                                      "--publishable-key", settings["TENDALIA_PUBLISHABLE_KEY"].strip('"')],
        stdout=open(folder / "server.log", "w"), stderr=subprocess.STDOUT, env=env)
    wait_for("the backend", lambda: not port_free(54321), timeout=30)
    return process


def element(driver, xpath):
    found = driver.request("POST", "/element", {"using": "xpath", "value": xpath})
    return next(iter(found.values()))


def sign_in(driver, email, password):
    driver.request("POST", "/url", {"url": "tendalia://localhost/"})
    wait_for("the sign-in form", lambda: driver.run("return !!document.querySelector('input[type=email]');"), 30)
    for kind, text in (("email", email), ("password", password)):
        field = element(driver, f"//input[@type='{kind}']")
        driver.request("POST", f"/element/{field}/value", {"text": text})
    submit = element(driver, '//button[@type="submit"]')
    driver.request("POST", f"/element/{submit}/click", {})
    wait_for("the signed-in shell", lambda: driver.run("return !document.querySelector('input[type=password]');"), 30)


def report_pdf_from_the_screen(driver, pid, work):
    """Signs in as the owner, opens the reports, and saves "Descargar PDF" through the dialog."""
    sign_in(driver, "dueno@tienda.cl", "clave-de-prueba-123")
    driver.request("POST", "/url", {"url": "tendalia://localhost/reportes"})
    button = "//button[contains(., 'Descargar PDF')]"
    wait_for("the report to load", lambda: driver.run(
        "const b = document.evaluate(arguments[0], document, null, 9, null).singleNodeValue;"
        "return !!b && !b.disabled;", button), 60)
    target = work / "saved" / "informe-desde-la-pantalla.pdf"
    before = visible_windows(pid)
    driver.request("POST", f"/element/{element(driver, button)}/click", {})
    dialog = wait_for("the save dialog", lambda: next(iter(visible_windows(pid) - before), None), timeout=60)
    time.sleep(0.5)  # the dialog maps before its name field takes keys
    subprocess.run(["xdotool", "windowfocus", "--sync", dialog], check=True, timeout=10)
    for step in (["key", "--clearmodifiers", "ctrl+a"], ["type", "--delay", "20", str(target)], ["key", "Return"]):
        subprocess.run(["xdotool"] + step, check=True, timeout=30)
    wait_for("the PDF on disk", lambda: target.exists() and target.stat().st_size > 1000, timeout=30)
    check(target.read_bytes().startswith(b"%PDF-"), "the saved report is not a PDF")
    text = subprocess.run(["pdftotext", str(target), "-"], capture_output=True, text=True, timeout=30).stdout
    check("Almacén Prueba" in text, f"the PDF does not name the business: {text[:300]!r}")
    log(f"Descargar PDF in a signed-in window saved {target.stat().st_size} bytes through the dialog")


SPANISH_LETTERS = "ñ á é í ó ú ü ¿ ¡ ° Ñ ÁÉÍÓÚ Ü"


def check_print_test(product, env):
    """`tendalia --print-test` prints the test page without a window, and says why when it cannot."""
    printer = CapturePrinter()
    try:
        result = subprocess.run([product, "--print-test", printer.address, "--paper", "58"], capture_output=True,
                                text=True, timeout=60, env=env)
        check(result.returncode == 0, f"--print-test: status {result.returncode}, {result.stderr!r}")
        events = read_escpos(wait_for("the test page", lambda: next(iter(printer.received()), None), timeout=10))
        lines = printed_lines(events)
        check(lines == ["Página de prueba", f"Impresora: {printer.address}", "Papel: 58 mm (32 columnas)", "-" * 32,
                        SPANISH_LETTERS], f"test page: {lines}")
        check(events[-1] == ("cut",), f"the test page ends with {events[-1]}")
    finally:
        printer.stop()
    refused = subprocess.run([product, "--print-test", refused_address()], capture_output=True, text=True, timeout=60,
                             env=env)
    check(refused.returncode == 1 and "rechazó la conexión" in refused.stderr,
          f"refused printer: status {refused.returncode}, {refused.stderr!r}")
    other_file = subprocess.run([product, "--print-test", "usb:/home/x/.profile"], capture_output=True, text=True,
                                timeout=60, env=env)
    check(other_file.returncode == 2 and "no válida" in other_file.stderr, f"not a device: {other_file.stderr!r}")
    log("--print-test: the page at 58 mm on a capture printer; refused: " + refused.stderr.strip())


def page_text(driver):
    return driver.run("return document.body.innerText;")


def ring_up_cash_sale(driver):
    """Rings up the first product offered, paid in cash as the point of sale proposes; answers the
    amount charged and the confirmation the screen shows."""
    driver.request("POST", "/url", {"url": "tendalia://localhost/ventas"})
    wait_for("the products", lambda: driver.run("return !!document.querySelector('.product-tile');"), 60)
    name = driver.run("return document.querySelector('.product-tile').innerText.split('\\n')[0];")
    # Clicked from the page: the tile may sit under the sticky cart panel in this window's layout.
    driver.run("document.querySelector('button.product-tile').click(); return true;")
    charge = '//button[contains(@class, "charge-button")]'
    try:
        wait_for("the charge button", lambda: driver.run(
            "const b = document.evaluate(arguments[0], document, null, 9, null).singleNodeValue;"
            "return !!b && !b.disabled && b.innerText.startsWith('Cobrar $');", charge), 30)
    except TestFailure:
        log("the sale on screen: " + str(driver.run(
            "return [document.querySelectorAll('.cart-line').length,"
            " document.evaluate(arguments[0], document, null, 9, null).singleNodeValue?.outerHTML,"
            " document.querySelector('.message-area')?.innerText, location.pathname,"
            " document.querySelector('.cart-panel')?.innerHTML.slice(0, 3000)];", charge)))
        raise
    amount = driver.run("return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue"
                        ".innerText.replace('Cobrar ', '');", charge)
    driver.run("document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.click(); return true;", charge)
    done = wait_for("the sale's confirmation", lambda: next(
        (line for line in page_text(driver).splitlines() if line.startswith("Venta N° ")), None), 60)
    return name, amount, done


def ticket_from_a_cash_sale(driver, work, options):
    """A cash sale with a boleta rung up in the window prints its ticket on the till's printer (a
    capture printer here): business, folio, lines, rounded total, the stamp with the TED, the drawer
    pulse and the cut. A printer that refuses the connection leaves the sale recorded and says so."""
    database = work / "backend" / "tendalia.db"
    printer = CapturePrinter()
    try:
        driver.run("localStorage.clear(); return true;")
        sign_in(driver, "admin@tendalia.demo", (work / "backend" / "demo-password").read_text())
        settings = {"address": printer.address, "paper": 80, "automatic": True, "drawerOnCash": True,
                    "drawerPin": 2, "copies": 1}
        driver.run("localStorage.setItem('tendalia.receiptPrinter', JSON.stringify(arguments[0])); return true;",
                   settings)
        driver.request("POST", "/url", {"url": "tendalia://localhost/configuracion"})
        wait_for("the printer card", lambda: driver.run(
            "const input = document.querySelector('input[name=printer_address]');"
            "return !!input && input.value === arguments[0];", printer.address), 60)
        if options.screenshot:
            time.sleep(1)  # the cards above it finish loading and stop moving it
            card = element(driver, "//section[.//input[@name='printer_address']]")
            shot = Path(options.screenshot).with_name("printer-card.png")
            shot.write_bytes(base64.b64decode(driver.request("GET", f"/element/{card}/screenshot")))
            log(f"printer card in {shot}")

        name, amount, done = ring_up_cash_sale(driver)
        job = wait_for("the ticket", lambda: next(iter(printer.received()), None), timeout=60)
        folio = done.split("Boleta electrónica N° ")[1].rstrip(".")
        events = read_escpos(job)
        lines = printed_lines(events)
        (work / "ticket.txt").write_text("\n".join(lines) + "\n")
        check("Tendalia Demo" in lines and "BOLETA ELECTRÓNICA" in lines and f"N° {folio}" in lines,
              f"ticket heading: {lines[:12]}")
        check(any(line.startswith(name[:20]) for line in lines), f"{name} not on the ticket: {lines}")
        # The total as charged, and what cash pays once rounded (the total itself when no rounding
        # was needed) is what the cash line took.
        total = next((line for line in lines if line.startswith("TOTAL ")), "")
        due = next((line for line in lines if line.startswith("Total a pagar en efectivo ")), total)
        cash = next((line for line in lines if line.startswith("Efectivo ")), "")
        check(total.endswith(" " + amount) and due.split()[-1] == cash.split()[-1],
              f"total {amount}: {total!r}, due {due!r}, cash {cash!r}")
        stamps = [event for event in events if event[0] == "pdf417"]
        check(len(stamps) == 1 and stamps[0][1].startswith("<TED") and f"<F>{folio}</F>" in stamps[0][1]
              and stamps[0][2] == 5, f"stamp: {stamps}")
        check("Timbre Electrónico SII" in lines, "the stamp's legend is missing")
        check(("pulse", 2) in events and [e for e in events if e[0] != "line"][-1] == ("cut",),
              f"pulse and cut: {[e for e in events if e[0] != 'line']}")
        log(f"ticket of {done!r} printed: {len(job)} bytes, folio {folio}, stamp of {len(stamps[0][1])} characters")

        settings["address"] = refused_address()
        driver.run("localStorage.setItem('tendalia.receiptPrinter', JSON.stringify(arguments[0])); return true;",
                   settings)
        _, _, done = ring_up_cash_sale(driver)
        wait_for("the printing failure", lambda: "No fue posible imprimir: " in page_text(driver)
                 and "Reintentar" in page_text(driver), 60)
        number = done.split("Venta N° ")[1].split(" ")[0]
        recorded = subprocess.run(["sqlite3", str(database), f"SELECT COUNT(*) FROM sales WHERE sale_number = {int(number)}"
                                   " AND business_id = (SELECT id FROM businesses WHERE trade_name = 'Tendalia Demo')"],
                                  capture_output=True, text=True, timeout=30)
        check(recorded.stdout.strip() == "1", f"sale {number} on the server: {recorded.stdout!r} {recorded.stderr!r}")
        failure = next(line for line in page_text(driver).splitlines() if "No fue posible imprimir" in line)
        log(f"refused printer: {failure!r}; sale {number} recorded")
    finally:
        printer.stop()


def check_links_go_to_the_system(driver, opened, origin):
    """Clicks (as a user would, through WebDriver) what the interface shows: a new window for a web
    address and links to another origin, a telephone and an e-mail address. Each goes to the
    system's handler (the stand-in notes it) and the window stays on the interface; a local file
    or another program's scheme goes nowhere, and no second window is ever made."""
    before = opened.read_text().splitlines()
    page = driver.run("return location.href;")
    driver.run(
        "for (const [id, tag, action] of arguments[0]) {"
        "  const e = document.createElement(tag); e.id = id; e.textContent = id;"
        "  if (tag === 'a') { e.href = action[0]; if (action[1]) e.target = action[1]; }"
        "  else e.onclick = () => window.open(action[0], '_blank', 'noopener');"
        "  e.style.cssText = 'position:fixed;z-index:99999;left:10px;width:200px;height:20px;top:' +"
        "    (10 + 24 * document.querySelectorAll('[data-link-test]').length) + 'px';"
        "  e.dataset.linkTest = '1'; document.body.append(e);"
        "} return true;",
        [["whatsapp", "button", ["https://wa.me/?text=Pedido%201042%3A%20paga%20%2425.000"]],
         ["probar", "button", [f"{origin}/pagos/sandbox/abc"]],
         ["tienda", "a", [f"{origin}/tienda/kiosko", "_blank"]],
         ["llamar", "a", ["tel:+56912345678"]],
         ["escribir", "a", ["mailto:ventas@tienda.cl?subject=Pedido"]],
         ["afuera", "a", ["https://tienda.example/ayuda"]],
         ["archivo", "button", ["file:///etc/passwd"]],
         ["archivo-aqui", "a", ["file:///etc/passwd"]],
         ["propia", "button", ["tendalia://localhost/ventas"]]])
    expected = before + ["https://wa.me/?text=Pedido%201042%3A%20paga%20%2425.000", f"{origin}/pagos/sandbox/abc",
                         f"{origin}/tienda/kiosko", "tel:+56912345678", "mailto:ventas@tienda.cl?subject=Pedido",
                         "https://tienda.example/ayuda"]
    for index, name in enumerate(["whatsapp", "probar", "tienda", "llamar", "escribir", "afuera"]):
        driver.request("POST", f"/element/{element(driver, f'//*[@id={name!r}]')}/click", {})
        wait_for(f"{name} at the system's handler",
                 lambda: opened.read_text().splitlines() == expected[:len(before) + index + 1], timeout=10)
    for name in ("archivo", "archivo-aqui", "propia"):
        driver.request("POST", f"/element/{element(driver, f'//*[@id={name!r}]')}/click", {})
    time.sleep(1)  # what would be handed over, had it been
    check(opened.read_text().splitlines() == expected, f"handed to the system: {opened.read_text()!r}")
    check(driver.run("return location.href;") == page, "the window left the interface")
    check(driver.run("return !!document.getElementById('whatsapp');"), "the page was replaced")
    handles = driver.request("GET", "/window/handles")
    check(len(handles) == 1, f"windows: {handles}")
    driver.run("document.querySelectorAll('[data-link-test]').forEach((e) => e.remove()); return true;")
    log("links: web, telephone and e-mail handed to the system; files and new windows of its own go nowhere")


def run_update(driver):
    """Checks, then downloads and installs the offer, collecting the progress events."""
    offer = driver.invoke("plugin:updater|check")
    check(offer["ok"] and offer["value"], f"no update offered: {offer}")
    result = driver.run_async(
        "const events = [];"
        "window.__TENDALIA_HOST__.invoke('plugin:updater|download_and_install', {rid: arguments[0]},"
        "  (event) => events.push(event))"
        ".then(() => done({ok: true, events}), (e) => done({ok: false, error: String(e), events}));",
        offer["value"]["rid"],
    )
    return offer["value"], result


def check_progress(events, expected_length):
    names = [event["event"] for event in events]
    check(names[0] == "Started" and names[-1] == "Finished" and set(names[1:-1]) == {"Progress"},
          f"progress events out of order: {names}")
    received = sum(event["data"]["chunkLength"] for event in events if event["event"] == "Progress")
    check(received == expected_length, f"progress adds up to {received}, not {expected_length}")
    announced = events[0].get("data", {}).get("contentLength")
    return announced


def check_startup_failure_window(options, work, base_env):
    """Started from the desktop menu there is no terminal: with a display the same sentence shows in
    a message window, and the program waits for the person to close it. A file where the data folder
    should be keeps it from starting."""
    blocked = work / "blocked-data"
    blocked.write_text("a file, not a folder")
    failing = subprocess.Popen([options.product], env=dict(base_env, XDG_DATA_HOME=str(blocked)),
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        window = wait_for("the start-up failure window", lambda: next(iter(visible_windows(failing.pid)), None))
        title = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True,
                               timeout=10).stdout.strip()
        check(title == "Tendalia", f"start-up failure window titled {title!r}")
        time.sleep(1)  # drawn, and still there: the program waits for the person
        check(failing.poll() is None, "the program ended without waiting for the window to be read")
        if options.screenshot and shutil.which("import"):
            shot = Path(options.screenshot).with_name("startup-failure.png")
            subprocess.run(["import", "-window", "root", str(shot)], timeout=30)
            log(f"start-up failure window in {shot}")
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10)
        subprocess.run(["xdotool", "key", "Return"], check=True, timeout=10)  # its one button, "Cerrar"
        status = failing.wait(timeout=20)
        stderr = failing.stderr.read()
        expected = f"{STARTUP_FAILURE}no se pudo crear la carpeta de datos {blocked}/{APP_ID}\n"
        check(status != 0 and stderr == expected, f"start-up failure: status {status}, stderr {stderr!r}")
        log("start-up failure window shown and closed: " + stderr.strip())
    finally:
        if failing.poll() is None:
            os.killpg(failing.pid, signal.SIGKILL)
            failing.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--current", required=True, help="build of the running version, signed-feed settings")
    parser.add_argument("--next", required=True, help="build of the next version, packed as the update")
    parser.add_argument("--product", required=True, help="the product build, for the start-up failure check")
    parser.add_argument("--key", required=True, help="minisign secret key the test builds trust")
    parser.add_argument("--port", type=int, required=True, help="loopback port of the test builds' feed")
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--screenshot", help="where to keep a screenshot of the window")
    parser.add_argument("--server", help="tendalia-server, for a signed-in window (skipped without it)")
    options = parser.parse_args()
    # A test runner that gives up sends SIGTERM: leave through the clean-up below all the same.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    work = Path(options.work_dir)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    origin = f"http://127.0.0.1:{options.port}"
    base_env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0", NO_AT_BRIDGE="1", GSETTINGS_BACKEND="memory",
                    HOME=str(work / "home"),
                    XDG_DATA_HOME=str(work / "data"), XDG_CACHE_HOME=str(work / "cache"),
                    XDG_CONFIG_HOME=str(work / "config"))

    # Without a display the program says why it cannot start, on standard error, and fails.
    no_display = {k: v for k, v in base_env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    result = subprocess.run([options.product], capture_output=True, text=True, timeout=60, env=no_display)
    check(result.returncode != 0 and result.stderr.startswith(STARTUP_FAILURE),
          f"start-up failure not reported: status {result.returncode}, stderr {result.stderr!r}")
    log("start-up failure reported: " + result.stderr.strip())
    check_startup_failure_window(options, work, base_env)
    check_print_test(options.product, no_display)

    # The install tree the program runs from, and the signed package of the next version.
    tree = work / "install" / "tendalia"
    tree.mkdir(parents=True)
    shutil.copy2(options.current, tree / "tendalia")
    (tree / ".tendalia-tree").write_text(APP_ID + "\n")
    previous = tree.parent / ".tendalia.previous"
    package = work / "tendalia-0.2.6.tar.gz"
    make_package(package, Path(options.next))
    good_signature = sign(options.key, package, work / "package.minisig")
    decoy = work / "decoy"
    decoy.write_bytes(b"not the package")
    bad_signature = sign(options.key, decoy, work / "decoy.minisig")
    package_bytes = package.read_bytes()

    # The browser the storefront command starts is a stand-in that notes the address it was given.
    shim = work / "bin"
    shim.mkdir()
    opened = work / "opened.txt"
    (shim / "xdg-open").write_text(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{opened}'\n")
    (shim / "xdg-open").chmod(0o755)

    feed = Feed(options.port)
    feed.routes["/updates/latest.json"] = (feed_document(origin, good_signature), "application/json", True)
    feed.routes["/updates/tendalia-0.2.6.tar.gz"] = (package_bytes, "application/gzip", True)
    inspector_port = free_port()
    env = dict(base_env, PATH=f"{shim}:{os.environ['PATH']}", WEBKIT_INSPECTOR_SERVER=f"127.0.0.1:{inspector_port}")
    app_log = open(work / "app.log", "w")
    driver_log = open(work / "driver.log", "w")
    app = subprocess.Popen([str(tree / "tendalia"), "--automation"], env=env, stdout=app_log, stderr=subprocess.STDOUT,
                           start_new_session=True)
    drivers = []
    try:
        driver = WebDriver(inspector_port, driver_log)
        drivers.append(driver)

        # The entry page answers an interface route, inside a secure context with the bridge in place.
        driver.request("POST", "/url", {"url": "tendalia://localhost/ventas/historial"})
        wait_for("the interface to draw into #root",
                 lambda: driver.run("return document.getElementById('root').childElementCount > 0;"))
        # (The interface may then move itself to its sign-in route; the document is what was loaded.)
        page = driver.run("return {path: new URL(performance.getEntriesByType('navigation')[0].name).pathname,"
                          " title: document.title, lang: document.documentElement.lang,"
                          " secure: window.isSecureContext, bridge: typeof window.__TENDALIA_HOST__.invoke,"
                          " width: window.innerWidth, height: window.innerHeight};")
        check(page["path"] == "/ventas/historial" and page["title"] == "Tendalia" and page["secure"]
              and page["bridge"] == "function", f"entry page: {page}")
        check((page["width"], page["height"]) == (1280, 800), f"initial inner size {page['width']}x{page['height']}")
        log(f"entry page for /ventas/historial: {page}")

        # The window cannot be made smaller than 360 x 600.
        driver.request("POST", "/window/rect", {"width": 200, "height": 200})
        small = wait_for("the resize", lambda: driver.run("return [window.innerWidth, window.innerHeight];"))
        check(small[0] >= 360 and small[1] >= 600, f"window shrank to {small}")
        driver.request("POST", "/window/rect", {"width": 1280, "height": 800})
        wait_for("the window to grow back",
                 lambda: driver.run("return innerWidth === 1280 && innerHeight === 800;"), timeout=10)

        # Files come with their type and the policy; a missing asset gets the entry page; the policy
        # keeps the page itself from reaching addresses outside it.
        served = driver.run_async(
            "const script = document.querySelector('script[type=module]').getAttribute('src');"
            "const read = (path) => fetch(path).then(r => r.text().then(body => ({status: r.status,"
            "  type: r.headers.get('content-type'), policy: r.headers.get('content-security-policy'),"
            "  entry: body.includes('id=\"root\"')})));"
            "Promise.all([read(script), read('/assets/no-such-file.js'),"
            "  fetch(arguments[0]).then(() => 'reached', () => 'blocked')])"
            ".then(done, (e) => done(String(e)));",
            f"{origin}/updates/latest.json",
        )
        script, missing, outside = served
        check(script["status"] == 200 and script["type"] == "text/javascript" and not script["entry"], f"{script}")
        check(missing["type"] == "text/html" and missing["entry"], f"missing asset: {missing}")
        for response in (script, missing):
            check(response["policy"].startswith("default-src 'self'; connect-src 'self'"), f"policy: {response}")
        check(outside == "blocked", "the page reached an address outside its policy")

        # The bridge: an unlisted command and bad arguments are refused; the storefront opens.
        refused = driver.invoke("plugin:shell|open", {"path": "/bin/sh"})
        check(not refused["ok"] and "not allowed" in refused["error"], f"unlisted command: {refused}")
        bad = driver.invoke("save_report_file", {"suggestedName": "x.csv", "bytes": "AAE="})
        check(not bad["ok"] and "bytes" in bad["error"], f"bad arguments: {bad}")
        store = driver.invoke("open_public_store", {"url": "file:///etc/passwd"})
        check(store == {"ok": True, "value": None}, f"open_public_store: {store}")
        wait_for("the browser stand-in", lambda: opened.exists() and opened.read_text() == f"{origin}/tienda\n")
        log("bridge: unlisted command refused, storefront opened at " + opened.read_text().strip())
        check_links_go_to_the_system(driver, opened, origin)
        if options.screenshot and shutil.which("import"):
            # By now the interface has asked the feed by itself; its notice shows if it draws one.
            try:
                wait_for("the update notice", lambda: "0.2.6" in driver.run("return document.body.innerText;"), 8)
            except TestFailure:
                log("no update notice on screen: " + driver.run("return document.body.innerText;")[-300:])
            driver.run_async("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
            subprocess.run(["import", "-window", "root", options.screenshot], timeout=30)

        # Saving a report through the system dialog writes a new file at once; over an existing file
        # the dialog asks first, and only a yes replaces the file whole; cancelling answers false
        # and writes nothing.
        target = work / "saved" / "informe.csv"
        target.parent.mkdir()
        older = "an older report, much longer than the new one\n" * 20
        target.write_text(older)
        data = bytes([0, 1, 2, 255, 254]) + "Fecha;Total\n2026-03-01;5.990\nñandú\n".encode()
        fresh = target.parent / "nuevo.pdf"
        saved = save_through_dialog(driver, app.pid, "reporte-products-2026-03-01-2026-03-31.pdf", data,
                                    [["key", "--clearmodifiers", "ctrl+a"], ["type", "--delay", "20", str(fresh)],
                                     ["key", "Return"]])
        check(saved == {"ok": True, "value": True} and fresh.read_bytes() == data, f"new file: {saved}")

        def still_older():
            check(target.read_text() == older, "the file was replaced before the question was answered")

        def say_no():
            still_older()
            subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=10)  # the question
            time.sleep(0.5)
            subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=10)  # the dialog

        kept = save_through_dialog(driver, app.pid, "informe marzo.csv", data,
                                   [["key", "--clearmodifiers", "ctrl+a"], ["type", "--delay", "20", str(target)],
                                    ["key", "Return"], say_no])
        check(kept == {"ok": True, "value": False} and target.read_text() == older, f"declined replace: {kept}")
        saved = save_through_dialog(driver, app.pid, "informe marzo.csv", data,
                                    [["key", "--clearmodifiers", "ctrl+a"], ["type", "--delay", "20", str(target)],
                                     ["key", "Return"], still_older, ["key", "Return"]])
        check(saved == {"ok": True, "value": True}, f"save answer: {saved}")
        check(target.read_bytes() == data, "the saved file differs from the bytes sent")
        cancelled = save_through_dialog(driver, app.pid, "otro.csv", b"nothing", [["key", "Escape"]])
        check(cancelled == {"ok": True, "value": False}, f"cancel answer: {cancelled}")
        check(target.read_bytes() == data, "cancelling changed the file")
        log("save_report_file wrote the exact bytes; cancel answered false")

        if options.server and port_free(54321):
            backend = start_backend(options.server, work)
            try:
                report_pdf_from_the_screen(driver, app.pid, work)
                ticket_from_a_cash_sale(driver, work, options)
            finally:
                backend.terminate()
                backend.wait(timeout=30)
        else:
            log("no signed-in report: no server given, or its port 54321 is taken")

        # A package whose signature does not match is downloaded but never installed.
        feed.routes["/updates/latest.json"] = (feed_document(origin, bad_signature), "application/json", True)
        feed.routes["/updates/tendalia-0.2.6.tar.gz"] = (package_bytes, "application/gzip", False)
        offer, result = run_update(driver)
        check(offer["version"] == "0.2.6" and offer["currentVersion"] == "0.2.5", f"offer: {offer}")
        check(offer["body"] == HOSTILE_NOTES and offer["rawJson"]["notes"] == HOSTILE_NOTES, "notes altered on the way")
        check(driver.run("return window.__pwned === undefined;"), "feed text ran as script in the page")
        check(not result["ok"] and "signature" in result["error"], f"bad signature accepted: {result}")
        announced = check_progress(result["events"], len(package_bytes))
        check(announced is None, f"an unannounced size was reported as {announced}")
        check(version_of(tree / "tendalia") == "Tendalia 0.2.5" and not previous.exists(), "tree changed")
        log("bad signature refused: " + result["error"])

        # The signed package installs; the old tree waits beside the new one.
        feed.routes["/updates/latest.json"] = (feed_document(origin, good_signature), "application/json", True)
        feed.routes["/updates/tendalia-0.2.6.tar.gz"] = (package_bytes, "application/gzip", True)
        offer, result = run_update(driver)
        check(result["ok"], f"update failed: {result}")
        check(check_progress(result["events"], len(package_bytes)) == len(package_bytes), "size not announced")
        check(version_of(tree / "tendalia") == "Tendalia 0.2.6", "the new version is not in place")
        check(version_of(previous / "tendalia") == "Tendalia 0.2.5", "the old tree was not kept")
        log(f"update installed with {len(result['events'])} progress events")

        # Restart: the same executable path starts again, now the new version; the local store stays.
        driver.run("localStorage.setItem('tendalia:window-test', 'kept'); return true;")
        try:
            driver.run("window.__TENDALIA_HOST__.invoke('plugin:process|restart', {}); return true;")
        except TestFailure:
            pass  # the page may be gone before the driver hears back
        driver.close()
        wait_for("the new version to start and drop the old tree", lambda: not previous.exists(), timeout=60)
        check(app.poll() is None, "the program ended instead of restarting")
        check(os.readlink(f"/proc/{app.pid}/exe") == str(tree / "tendalia"), "not running from the install tree")

        driver = WebDriver(inspector_port, driver_log)
        drivers.append(driver)
        wait_for("the restarted interface", lambda: driver.run("return document.readyState === 'complete';"))
        check(driver.run("return localStorage.getItem('tendalia:window-test');") == "kept", "local store lost")
        again = driver.invoke("plugin:updater|check")
        check(again == {"ok": True, "value": None}, f"0.2.6 was offered to itself: {again}")
        log("restarted as 0.2.6 with the local store intact")

        # Closing the window ends the program with success.
        try:
            driver.request("DELETE", "/window")
        except (TestFailure, OSError):
            pass  # the session may end with its last window
        status = app.wait(timeout=30)
        check(status == 0, f"closing the window ended the program with status {status}")
        log("PASS")
        return 0
    except TestFailure as failure:
        log(f"FAIL: {failure}")
        log(f"logs in {work}")
        return 1
    finally:
        for driver in drivers:
            driver.close()
        if app.poll() is None:
            os.killpg(app.pid, signal.SIGTERM)
            try:
                app.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(app.pid, signal.SIGKILL)
                app.wait()
        try:
            os.killpg(app.pid, signal.SIGKILL)  # helper processes of the web engine, if any are left
        except ProcessLookupError:
            pass
        feed.stop()
        app_log.close()
        driver_log.close()


if __name__ == "__main__":
    sys.exit(main())
