#!/usr/bin/env python3
"""Golden values for the motion-sensor decoder and orientation filter.

Written from the formulas alone, apart from the C++ code. Prints the rows of
motion_golden.inc:  python3 motion_golden.py > motion_golden.inc
"""
import math
import struct

CLOCK = 50.0  # the injected process clock stands still
N = 5
P = 0.002
MAX_P = 0.04
ACC_SCALE = 2.0 ** -14
RATE_SCALE = 250.0 / 32768.0
G = 9.80665


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def fast_inv_sqrt(s):
    s = f32(s)
    i = struct.unpack('<I', struct.pack('<f', s))[0]
    y = struct.unpack('<f', struct.pack('<I', (0x5F3759DF - (i >> 1)) & 0xFFFFFFFF))[0]
    # every operation in single precision
    t = f32(f32(0.5 * s) * y)
    t = f32(t * y)
    t = f32(1.5 - t)
    return f32(y * t)


def raw_sample(r, s, zero_acc):
    """G1, G2, G3, A1, A2, A3 of sample s of record r (the test builds the same)."""
    g = [((r * 131 + s * 37 + c * 53) % 4001) - 2000 for c in range(3)]
    if zero_acc:
        a = [0, 0, 0]
    else:
        a = [16000 + ((r * 17 + s * 7) % 601) - 300, ((r * 29 + s * 13) % 801) - 400, ((r * 11 + s * 19) % 401) - 200]
    return g + a


class Decoder:
    def __init__(self):
        self.record_time = CLOCK
        self.sample_period = 0.0
        self.started = False
        self.counter_started = False
        self.wraps = 0
        self.last = 0
        self.first = 0
        self.start_time = 0.0

    def read(self, counter):
        if not self.started:
            self.started = True
            self.record_time = CLOCK
        if not self.counter_started:
            self.wraps, self.first, self.start_time, self.counter_started = 0, counter, CLOCK, True
        elif counter < self.last:
            self.wraps += 1
        self.last = counter
        t = self.start_time + P * (256 * self.wraps + counter - self.first) * N
        d = (t - (N * P + self.record_time)) / N
        self.sample_period = P if (d > MAX_P or d < 0) else d
        self.record_time = t


class Filter:
    def __init__(self):
        self.last = -1.0
        self.beta = 0.5
        self.q = [1.0, 0.0, 0.0, 0.0]

    def step(self, t, gx, gy, gz, ax, ay, az):
        if self.last == -1.0:
            self.last = t
        q0, q1, q2, q3 = self.q
        d0 = 0.5 * (-q1 * gx - q2 * gy - q3 * gz)
        d1 = 0.5 * (q0 * gx + q2 * gz - q3 * gy)
        d2 = 0.5 * (q0 * gy - q1 * gz + q3 * gx)
        d3 = 0.5 * (q0 * gz + q1 * gy - q2 * gx)
        if not (ax == 0 and ay == 0 and az == 0):
            r = fast_inv_sqrt(ax * ax + ay * ay + az * az)
            ax, ay, az = ax * r, ay * r, az * r
            s0 = 4 * q0 * q2 ** 2 + 2 * q2 * ax + 4 * q0 * q1 ** 2 - 2 * q1 * ay
            s1 = (4 * q1 * q3 ** 2 - 2 * q3 * ax + 4 * q0 ** 2 * q1 - 2 * q0 * ay - 4 * q1 + 8 * q1 * q1 ** 2
                  + 8 * q1 * q2 ** 2 + 4 * q1 * az)
            s2 = (4 * q0 ** 2 * q2 + 2 * q0 * ax + 4 * q2 * q3 ** 2 - 2 * q3 * ay - 4 * q2 + 8 * q2 * q1 ** 2
                  + 8 * q2 * q2 ** 2 + 4 * q2 * az)
            s3 = 4 * q1 ** 2 * q3 - 2 * q1 * ax + 4 * q2 ** 2 * q3 - 2 * q2 * ay
            r = fast_inv_sqrt(s0 * s0 + s1 * s1 + s2 * s2 + s3 * s3)
            d0 -= self.beta * s0 * r
            d1 -= self.beta * s1 * r
            d2 -= self.beta * s2 * r
            d3 -= self.beta * s3 * r
        dt = t - self.last
        q0, q1, q2, q3 = q0 + d0 * dt, q1 + d1 * dt, q2 + d2 * dt, q3 + d3 * dt
        r = fast_inv_sqrt(q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3)
        self.q = [q0 * r, q1 * r, q2 * r, q3 * r]
        self.last = t


def run(name, counters, zero_acc):
    dec, flt = Decoder(), Filter()
    for r, counter in enumerate(counters):
        dec.read(counter)
        for k in range(N):
            s = N - 1 - k  # the last sample first
            g1, g2, g3, a1, a2, a3 = raw_sample(r, s, zero_acc)
            gx, gy, gz = [v * RATE_SCALE * math.pi / 180.0 for v in (-g3, g2, g1)]
            ax, ay, az = [v * ACC_SCALE * G for v in (-a3, a2, a1)]
            flt.step(dec.record_time + k * dec.sample_period, gx, gy, gz, ax, ay, az)
        q0, q1, q2, q3 = flt.q
        print('    {"%s", %d, %d, %s, %.17g, %.17g, %.17g, %.17g, %.17g, %.17g},'
              % (name, r, counter, 'true' if zero_acc else 'false', dec.record_time, dec.sample_period,
                 q1, q2, q3, q0))


print('// Written by motion_golden.py; do not edit.')
print('// scenario, record, counter, zero acceleration, record time, sample period, x, y, z, w')
run('first', [7], False)
run('steady', list(range(10, 30)), False)
run('wrap', [252, 253, 254, 255, 0, 1, 2], False)
run('jump', [40, 41, 46, 76, 77], False)
run('zero_acceleration', [100, 101, 102, 103, 104], True)
print('    // fast inverse square root')
for s in (1.0, 4.0, 7.0, 0.0, 96.17, 1e-3):
    print('    {"isqrt", 0, 0, false, %.17g, %.9g, 0, 0, 0, 0},' % (s, fast_inv_sqrt(s)))
