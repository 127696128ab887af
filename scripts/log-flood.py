#!/usr/bin/env python3
"""Dev check (outside CI): floods a program's UDP listener with one-byte
datagrams, each of which the program logs as malformed, and samples the
program from /proc. Prints its resident memory before and at its peak, how
long after the flood it is back under 20% of a core, and how long SIGTERM
takes to end it. The program runs in a temporary folder with its own HOME,
on the current display (or QT_QPA_PLATFORM=offscreen).
Usage: scripts/log-flood.py PROGRAM [DATAGRAMS] [PORT]
  e.g. scripts/log-flood.py build/release/emulator/sorvint 300000 23001
       scripts/log-flood.py build/release/tracker/tracker 300000 23000"""
import os, signal, socket, subprocess, sys, tempfile, time

program = os.path.realpath(sys.argv[1])
count = int(sys.argv[2]) if len(sys.argv) > 2 else 300000
port = int(sys.argv[3]) if len(sys.argv) > 3 else 23001
tick = os.sysconf('SC_CLK_TCK')
page = os.sysconf('SC_PAGE_SIZE')


def cpu_seconds(pid):
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick


def resident(pid):
    with open(f'/proc/{pid}/statm') as f:
        return int(f.read().split()[1]) * page


def cpu_share(pid, seconds):
    used, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pid) - used) / (time.monotonic() - start)


folder = tempfile.mkdtemp()
os.makedirs(folder + '/home')
os.makedirs(folder + '/wd')
proc = subprocess.Popen([program], cwd=folder + '/wd', env=dict(os.environ, HOME=folder + '/home'),
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(3)
if proc.poll() is not None:
    sys.exit('the program ended at once (is a copy of it running already?)')
idle = cpu_share(proc.pid, 1.0)
base = peak = resident(proc.pid)
print(f'before: {base / 2**20:.1f} MiB resident, {idle * 100:.0f}% cpu')
sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
start = time.monotonic()
for i in range(count):
    sender.sendto(b'\x00', ('127.0.0.1', port))
    if i % 20000 == 0:
        peak = max(peak, resident(proc.pid))
print(f'sent {count} datagrams in {time.monotonic() - start:.1f} s')
end, calm = time.monotonic(), None
while time.monotonic() - end < 60:
    share = cpu_share(proc.pid, 0.5)
    peak = max(peak, resident(proc.pid))
    if share < 0.2:
        calm = time.monotonic() - end
        break
print(f'peak growth {(peak - base) / 2**20:.1f} MiB; ' +
      (f'under 20% cpu {calm:.1f} s after the flood' if calm is not None else 'still above 20% cpu after 60 s'))
start = time.monotonic()
proc.send_signal(signal.SIGTERM)
try:
    proc.wait(timeout=60)
    print(f'SIGTERM: ended in {time.monotonic() - start:.2f} s with status {proc.returncode}')
except subprocess.TimeoutExpired:
    print('SIGTERM: still running after 60 s')
    proc.kill()
