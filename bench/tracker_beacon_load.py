#!/usr/bin/env python3
"""Start-up with many rigid bodies and a flood of new hub beacons, against a
stand-in show controller: how long the tracker takes to start, how many
device-settings reports reach the controller and how long SIGTERM takes.

The tracker runs with its own HOME (so its own single-instance lock and
run-time folder) and working folder, offscreen, in a private network
namespace (root only): its default ports sit on a private loopback, so
nothing else on the machine is touched.

  tracker_beacon_load.py TRACKER rigid COUNT
  tracker_beacon_load.py TRACKER flood DATAGRAMS IDS_PER_DATAGRAM
"""
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

CONTROLLER_PORT = 12000  # the tracker's defaults
HUB_PORT = 23000
SETTINGS_SUBTYPE = 2  # ClientSettingsMessage


def isolate():
    if os.environ.get("BEACON_LOAD_ISOLATED") != "1":
        env = dict(os.environ, BEACON_LOAD_ISOLATED="1")
        os.execvpe("unshare", ["unshare", "-n", sys.executable] + sys.argv, env)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


class Controller:
    """Accepts the tracker's link and notes every frame: (time, type, subtype, bytes)."""

    def __init__(self):
        self.frames = []
        self.lock = threading.Lock()
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", CONTROLLER_PORT))
        self.server.listen(1)
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        conn, _ = self.server.accept()
        buf = b""
        while True:
            data = conn.recv(1 << 20)
            if not data:
                return
            buf += data
            while len(buf) >= 24:
                assert buf[:8] == b"MORLCOMM", buf[:24]
                length = struct.unpack(">I", buf[11:15])[0]
                if len(buf) < 24 + length:
                    break
                payload = buf[24:24 + length]
                buf = buf[24 + length:]
                with self.lock:
                    self.frames.append((time.monotonic(), payload[1], payload[2], length))

    def snapshot(self):
        with self.lock:
            return list(self.frames)

    def wait_for(self, count, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if len(self.snapshot()) >= count:
                return True
            time.sleep(0.01)
        return False

    def wait_quiet(self, quiet, timeout):
        """Until no frame came for `quiet` seconds."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            frames = self.snapshot()
            last = frames[-1][0] if frames else 0
            if time.monotonic() - last >= quiet:
                return True
            time.sleep(0.05)
        return False

    def settings_reports(self, since=0):
        return [f for f in self.snapshot()[since:] if f[2] == SETTINGS_SUBTYPE]


def rigid_def(count):
    lines = ["<definition>"]
    for i in range(count):
        leds = (3 * i) % 250
        lines.append('  <rigid_body id="%d"><led>%d</led><led>%d</led><led>%d</led></rigid_body>' %
                     (5000 + i, leds + 1, leds + 2, leds + 3))
    lines.append("</definition>")
    return "\n".join(lines) + "\n"


def status_record(beacon_id, sequence):
    body = struct.pack("<HIHBB", 0xFABC, 0xABCD0000, beacon_id, 1, ord("K"))
    body += bytes([0, 0, 100, 1, 2, 3, 200])
    body = body.ljust(145 - 7, b"\0")
    return struct.pack("<IBH", sequence, 0x35, 7 + len(body)) + body


def hub_datagram(records):
    payload = b"".join(records)
    return struct.pack("<IBHBHII4s", 0x86F3A9CE, 2, 2, 0, 1, 22 + len(payload), 0, b"\0" * 4) + payload


def summary(label, reports):
    total = sum(r[3] for r in reports)
    largest = max((r[3] for r in reports), default=0)
    print("%s: %d device-settings reports, %d bytes in all, largest %d bytes" % (label, len(reports), total, largest))


def main():
    if len(sys.argv) < 4 or sys.argv[2] not in ("rigid", "flood"):
        sys.exit(__doc__)
    isolate()
    tracker = os.path.abspath(sys.argv[1])
    mode = sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        work = os.path.join(tmp, "work")
        home = os.path.join(tmp, "home")
        os.makedirs(work)
        os.makedirs(home)
        if mode == "rigid":
            text = rigid_def(int(sys.argv[3]))
            with open(os.path.join(work, "rigid_def.xml"), "w") as f:
                f.write(text)
            print("rigid_def.xml: %d rigid bodies, %d bytes" % (int(sys.argv[3]), len(text)))
        controller = Controller()
        env = dict(os.environ, HOME=home, QT_QPA_PLATFORM="offscreen")
        start = time.monotonic()
        proc = subprocess.Popen([tracker], cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # The hello goes out once the start-up has returned to the event loop.
            if not controller.wait_for(1, 1800):
                print("no hello from the tracker")
                return 1
            print("start to hello: %.2f s" % (controller.snapshot()[0][0] - start))
            controller.wait_quiet(1.0, 60)
            summary("after the hello", controller.settings_reports())
            if mode == "flood":
                datagrams, per = int(sys.argv[3]), int(sys.argv[4])
                sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                seen = len(controller.snapshot())
                sent = time.monotonic()
                for d in range(datagrams):
                    ids = range(1 + d * per, 1 + (d + 1) * per)
                    sender.sendto(hub_datagram([status_record(i, d) for i in ids]), ("127.0.0.1", HUB_PORT))
                controller.wait_quiet(3.0, 1800)
                reports = controller.settings_reports(seen)
                print("flood of %d datagrams x %d new ids" % (datagrams, per))
                summary("flood", reports)
                if reports:
                    print("flood to last report: %.2f s" % (reports[-1][0] - sent))
            stop = time.monotonic()
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=1800)
            print("SIGTERM to exit: %.2f s" % (time.monotonic() - stop))
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
