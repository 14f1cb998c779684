"""For the window test: a network receipt printer on loopback that records what it is sent, and a
reader that turns ESC/POS bytes back into what the printer does with them (lines of text in the
code page chosen, cuts, drawer pulses, the data of PDF417 and QR symbols)."""

import socket
import threading

# The upper half of code page 858 as far as a Spanish receipt reaches.
CP858 = {0x81: "ü", 0x82: "é", 0x90: "É", 0x9A: "Ü", 0xA0: "á", 0xA1: "í", 0xA2: "ó", 0xA3: "ú", 0xA4: "ñ",
         0xA5: "Ñ", 0xA8: "¿", 0xAD: "¡", 0xB5: "Á", 0xD5: "€", 0xD6: "Í", 0xE0: "Ó", 0xE9: "Ú", 0xF8: "°"}


class CapturePrinter:
    """Accepts connections on a loopback port; each connection's bytes are one job."""

    def __init__(self):
        self.jobs = []
        self.lock = threading.Lock()
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    @property
    def address(self):
        return f"tcp://127.0.0.1:{self.port}"

    def _serve(self):
        while True:
            try:
                client, _ = self.sock.accept()
            except OSError:
                return
            with client:
                data = b""
                while chunk := client.recv(65536):
                    data += chunk
            with self.lock:
                self.jobs.append(data)

    def received(self):
        with self.lock:
            return list(self.jobs)

    def stop(self):
        self.sock.close()


def refused_address():
    """A loopback port nobody listens on."""
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return f"tcp://127.0.0.1:{sock.getsockname()[1]}"


def read_escpos(data):
    """[("line", text) | ("cut",) | ("pulse", pin) | ("pdf417", text, error_level) | ("qr", text)]"""
    events, line, wrote, code_page = [], "", False, 0
    pdf = {"level": 0, "data": ""}
    qr = ""
    i = 0

    def flush():
        nonlocal line, wrote
        events.append(("line", line.rstrip()))
        line, wrote = "", False

    while i < len(data):
        byte = data[i]
        at = lambda k: data[i + k] if i + k < len(data) else 0  # noqa: E731
        if byte == 0x0A:
            flush()
            i += 1
        elif byte == 0x0D:
            i += 1
        elif byte == 0x1B:
            command = at(1)
            if command == 0x40:
                i += 2
            elif command == 0x74:
                code_page = at(2)
                i += 3
            elif command == 0x70:
                events.append(("pulse", 5 if at(2) == 1 else 2))
                i += 5
            elif command == 0x64:
                if wrote:
                    flush()
                i += 3
            else:
                i += 3
        elif byte == 0x1C:
            i += 2
        elif byte == 0x1D:
            command = at(1)
            if command == 0x56:
                if wrote:
                    flush()
                events.append(("cut",))
                i += 4 if at(2) >= 65 else 3
            elif command == 0x28 and at(2) == 0x6B:
                length = at(3) + 256 * at(4)
                body = data[i + 5:i + 5 + length]
                symbol, fn = body[0], body[1]
                if symbol == 0x30:
                    if fn == 0x45:
                        pdf["level"] = body[3] - 0x30
                    elif fn == 0x50:
                        pdf["data"] = body[3:].decode("latin-1")
                    elif fn == 0x51:
                        events.append(("pdf417", pdf["data"], pdf["level"]))
                elif symbol == 0x31:
                    if fn == 0x50:
                        qr = body[3:].decode("latin-1")
                    elif fn == 0x51:
                        events.append(("qr", qr))
                i += 5 + length
            else:
                i += 3
        else:
            line += chr(byte) if byte < 0x80 else CP858.get(byte, "\ufffd") if code_page in (2, 19) else "\ufffd"
            wrote = True
            i += 1
    if wrote:
        flush()
    return events


def printed_lines(events):
    """The text lines, blank ones left out, without the spaces that centre them."""
    return [event[1].lstrip() for event in events if event[0] == "line" and event[1].strip()]
