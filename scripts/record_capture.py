#!/usr/bin/python3
"""Records a session with the PTT server kit into tests/data/ptt-captures/ in
the format its README describes: NAME.bin (every server byte), NAME.client.bin
(every client byte) and NAME.txt (the readable log, with 80x24 snapshots drawn
by pyte, a general-purpose terminal emulator: Debian's python3-pyte, told that
every character beyond ASCII takes two columns, as on a CJK terminal).

    record_capture.py PORT NAME SCRIPT [--utf8]

SCRIPT is a file of steps, one a line (# starts a comment):
    send TEXT          keys, with \\r \\n \\e \\xHH and \\^X (Ctrl-X) escapes
    ahead TEXT         a request sent ahead as the tool frames one: Ctrl-L,
                       the keys, Ctrl-L and 63 telnet NOPs
    wait SECONDS       read until the server is quiet that long
    snap NAME          a snapshot of the screen as it stands
    frames NAME        what came since the last snapshot, cut at each clear:
                       a block and a snapshot for every second clear (the
                       frame of each request sent ahead), named NAME 1, 2, ...

A tool for making recordings, not a PTT client: it answers telnet as the
tool's own telnet layer does and types what the script says."""
import codecs
import re
import socket
import sys
import time

import pyte
import pyte.screens

# The server lays out every character beyond ASCII in two columns, as a CJK
# terminal does, ambiguous-width symbols (□ ─ ▄) included.
pyte.screens.wcwidth = lambda char: 1 if ord(char) < 0x80 else 2

IAC, SB, SE, WILL, WONT, DO, DONT, NOP = 255, 250, 240, 251, 252, 253, 254, 241
TTYPE, NAWS = 24, 31
NAMES = {WILL: "WILL", WONT: "WONT", DO: "DO", DONT: "DONT", SB: "SB", SE: "SE", NOP: "NOP"}
OPTIONS = {0: "BINARY", 1: "ECHO", 3: "SGA", 24: "TTYPE", 31: "NAWS"}


def unescape(text):
    out, i = bytearray(), 0
    while i < len(text):
        c = text[i]
        if c != "\\" or i + 1 == len(text):
            out += c.encode("utf-8")
            i += 1
            continue
        n = text[i + 1]
        if n == "x":
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
            continue
        if n == "^":
            out.append(ord(text[i + 2].upper()) - 64)
            i += 3
            continue
        out += {"r": b"\r", "n": b"\n", "e": b"\x1b", "\\": b"\\"}.get(n, n.encode())
        i += 2
    return bytes(out)


class Recorder:
    def __init__(self, port, encoding):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.encoding = encoding
        self.start = time.monotonic()
        self.server, self.client, self.log = bytearray(), bytearray(), []
        self.screen = pyte.Screen(80, 24)
        self.stream = pyte.Stream(self.screen)
        self.decoder = codecs.getincrementaldecoder(encoding)("replace")
        self.telnet = bytearray()  # a command cut between two reads
        self.unlogged = bytearray()  # server bytes not in a block yet

    def stamp(self):
        return "[%7.3fs]" % (time.monotonic() - self.start)

    def write(self, data, note):
        self.sock.sendall(data)
        self.client += data
        self.log.append(">>> %s %s  [hex: %s]" % (self.stamp(), note, " ".join("%02x" % b for b in data[:64])))
        self.log.append("")

    def answer(self, data):
        """Writes the telnet answers the tool gives; returns the data bytes."""
        data, out, i = bytes(self.telnet) + data, bytearray(), 0
        self.telnet = bytearray()
        while i < len(data):
            if data[i] != IAC:
                out.append(data[i])
                i += 1
                continue
            if i + 1 >= len(data):
                self.telnet = bytearray(data[i:])
                break
            verb = data[i + 1]
            if verb in (WILL, WONT, DO, DONT):
                if i + 2 >= len(data):
                    self.telnet = bytearray(data[i:])
                    break
                option = data[i + 2]
                if verb == DO and option in (TTYPE, NAWS, 0):
                    self.write(bytes([IAC, WILL, option]), "telnet WILL " + OPTIONS.get(option, str(option)))
                    if option == NAWS:
                        self.write(bytes([IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE]), "telnet SB NAWS 80x24")
                elif verb == WILL and option in (0, 1, 3):
                    self.write(bytes([IAC, DO, option]), "telnet DO " + OPTIONS.get(option, str(option)))
                i += 3
            elif verb == SB:
                end = data.find(bytes([IAC, SE]), i)
                if end < 0:
                    self.telnet = bytearray(data[i:])
                    break
                if data[i + 2:i + 4] == bytes([TTYPE, 1]):
                    self.write(bytes([IAC, SB, TTYPE, 0]) + b"VT100" + bytes([IAC, SE]), "telnet SB TTYPE IS VT100")
                i = end + 2
            else:
                if verb == IAC:
                    out.append(IAC)
                i += 2
        return bytes(out)

    def read_until_quiet(self, quiet):
        self.sock.settimeout(quiet)
        while True:
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                return
            if not chunk:
                return
            self.server += chunk
            self.unlogged += chunk
            self.answer(chunk)

    def block(self, data):
        shown = data.decode(self.encoding, "replace")
        shown = re.sub(r"\x1b(\[[0-9;?]*[A-Za-z@])", r"<ESC\1>", shown)
        shown = shown.replace("\r", "<CR>").replace("\n", "<LF>\n").replace("\x08", "<BS>").replace("\x00", "<0x00>")
        suffix = " (rendered as UTF-8)" if self.encoding == "utf-8" else ""
        self.log.append("<<< %s %d bytes%s" % (self.stamp(), len(data), suffix))
        self.log.append(shown)
        self.log.append("")
        self.stream.feed(self.decoder.decode(self.answer_free(data)))

    def answer_free(self, data):
        # The telnet answers were written when the bytes came; here only the
        # data is drawn.
        out, i = bytearray(), 0
        while i < len(data):
            if data[i] == IAC and i + 1 < len(data):
                verb = data[i + 1]
                if verb in (WILL, WONT, DO, DONT):
                    i += 3
                    continue
                if verb == SB:
                    end = data.find(bytes([IAC, SE]), i)
                    i = len(data) if end < 0 else end + 2
                    continue
                if verb == IAC:
                    out.append(IAC)
                i += 2
                continue
            out.append(data[i])
            i += 1
        return bytes(out)

    def snapshot(self, name):
        self.log.append("=== %s screen %s" % (self.stamp(), name))
        self.log.append("+" + "-" * 80 + "+")
        for y in range(24):
            # The right half of a wide character is an empty cell.
            row = "".join(self.screen.buffer[y][x].data for x in range(80))
            self.log.append("|" + row.rstrip())
        self.log.append("+" + "-" * 80 + "+")
        self.log.append("")

    def flush(self, name=None):
        if self.unlogged:
            self.block(bytes(self.unlogged))
            self.unlogged = bytearray()
        if name:
            self.snapshot(name)

    def frames(self, name):
        data, self.unlogged = bytes(self.unlogged), bytearray()
        clears = [m.start() for m in re.finditer(re.escape(b"\x1b[2J"), data)]
        # A clear is ESC[H ESC[2J: cut before the ESC[H.
        cuts = [c - 3 if data[max(0, c - 3):c] == b"\x1b[H" else c for c in clears]
        pieces = [data[a:b] for a, b in zip([0] + cuts, cuts + [len(data)])]
        frame = 0
        for number, piece in enumerate(pieces):
            if piece:
                self.block(piece)
            # Pieces 2, 4, ...: a request's own frame, whole.
            if number > 0 and number % 2 == 0:
                frame += 1
                self.snapshot("%s %d" % (name, frame))


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    port, name, script = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    recorder = Recorder(port, "utf-8" if "--utf8" in sys.argv else "big5")
    recorder.log = ["# capture %s: server 127.0.0.1, encoding=%s, terminal 80x24" % (name, recorder.encoding),
                    "# legend: <<< server bytes (decoded, escapes shown), >>> client bytes, === screen snapshot "
                    "(80x24 emulation), ### note", ""]
    first = True
    for line in open(script, encoding="utf-8"):
        line = line.rstrip("\n")
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        verb, _, arg = line.partition(" ")
        if first:
            recorder.read_until_quiet(1.0)  # the banner and the telnet questions, answered
        first = False
        if verb == "send":
            data = unescape(arg).decode("utf-8").encode(recorder.encoding)
            recorder.flush()
            recorder.write(data, arg)
        elif verb == "ahead":
            keys = unescape(arg).decode("utf-8").encode(recorder.encoding)
            recorder.flush()
            recorder.write(b"\x0c" + keys + b"\x0c" + bytes([IAC, NOP]) * 63, "request sent ahead: ^L " + arg + " ^L, 63 NOPs")
        elif verb == "wait":
            recorder.read_until_quiet(float(arg))
        elif verb == "snap":
            recorder.flush(arg)
        elif verb == "frames":
            recorder.frames(arg)
        else:
            sys.exit("unknown step: " + line)
    recorder.read_until_quiet(0.5)
    recorder.flush()
    recorder.sock.close()
    out = "tests/data/ptt-captures/" + name
    open(out + ".bin", "wb").write(recorder.server)
    open(out + ".client.bin", "wb").write(recorder.client)
    open(out + ".txt", "w", encoding="utf-8").write("\n".join(recorder.log) + "\n")


if __name__ == "__main__":
    main()
