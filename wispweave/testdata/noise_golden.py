#!/usr/bin/env python3
"""Golden values of the effects library's hash, noises, hash stream, looping
phase and sway field, computed straight from their formulas with exact f32
rounding (products and sums through binary64, which rounds them correctly
once more; fused multiply-adds exactly through fractions). Prints the C++
tables that wispweave/noise_test.cpp holds.

Run: python3 wispweave/testdata/noise_golden.py
"""
import math
import struct
from fractions import Fraction

M64 = (1 << 64) - 1
M32 = (1 << 32) - 1
G = 0x9E3779B97F4A7C15


def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def from_bits(b):
    return struct.unpack('<f', struct.pack('<I', b))[0]


def f32(x):
    """Rounds a binary64 value to the nearest f32 (ties to even)."""
    if math.isnan(x) or math.isinf(x):
        return x
    try:
        return struct.unpack('<f', struct.pack('<f', x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def next_f32(x, up):
    if x == 0:
        return from_bits(1) if up else -from_bits(1)
    b = bits(x)
    if (x > 0) == up:
        return from_bits(b + 1)
    return from_bits(b - 1)


def round_exact(q):
    """Rounds an exact rational to the nearest f32 (ties to even)."""
    f = f32(float(q))
    best = None
    for c in (next_f32(f, False), f, next_f32(f, True)):
        if math.isinf(c):
            continue
        dist = abs(Fraction(c) - q)
        if best is None or dist < best[0] or (dist == best[0] and bits(c) % 2 == 0):
            best = (dist, c)
    return best[1]


def fma(a, b, c):
    if any(math.isnan(v) or math.isinf(v) for v in (a, b, c)):
        return f32(a * b + c)
    return round_exact(Fraction(a) * Fraction(b) + Fraction(c))


def mul(a, b):
    return f32(a * b)


def add(a, b):
    return f32(a + b)


def sub(a, b):
    return f32(a - b)


def mix(z):
    z ^= z >> 30
    z = (z * 0xBF58476D1CE4E5B9) & M64
    z ^= z >> 27
    z = (z * 0x94D049BB133111EB) & M64
    return z ^ (z >> 31)


def hash_(*values):
    state = G
    for v in values:
        state = mix(((state + G) & M64) ^ (v & M64))
    return state


def floor32(x):
    return x if math.isnan(x) or math.isinf(x) else float(math.floor(x))


def sat_i64(x):
    if math.isnan(x):
        return 0
    if x >= 2.0 ** 63:
        return (1 << 63) - 1
    if x <= -2.0 ** 63:
        return -(1 << 63)
    return int(x)


def cell(x):
    return sat_i64(floor32(x)) & M64


def lattice(h):
    return mul(float(h >> 48), 2.0 ** -16)


def smoothstep(u):
    return mul(mul(u, u), fma(-u, 2.0, 3.0))


def lerp(a, b, s):
    return fma(sub(b, a), s, a)


def noise1(seed, x, fused=True):
    c = cell(x)
    a = fma(lattice(hash_(seed, c)), 2.0, -1.0)
    b = fma(lattice(hash_(seed, (c + 1) & M64)), 2.0, -1.0)
    s = smoothstep(sub(x, floor32(x)))
    if fused:
        return lerp(a, b, s)
    return add(mul(sub(b, a), s), a)


def noise2(seed, x, y):
    cx, cy = cell(x), cell(y)
    cx1, cy1 = (cx + 1) & M64, (cy + 1) & M64
    v = lambda i, j: lattice(hash_(seed, i, j))
    sx = smoothstep(sub(x, floor32(x)))
    sy = smoothstep(sub(y, floor32(y)))
    a = lerp(v(cx, cy), v(cx1, cy), sx)
    b = lerp(v(cx, cy1), v(cx1, cy1), sx)
    return lerp(a, b, sy)


def wrap(k, period):
    """k (a 64-bit pattern) as i64, Euclidean remainder by |period|."""
    m = abs(period)
    signed = k - (1 << 64) if k >= 1 << 63 else k
    return (signed % m) & M64


def noise3(seed, x, y, period, index, fraction):
    k0 = index & M64
    k1 = (index + 1) & M64
    if period is not None and period != 0:
        k0, k1 = wrap(k0, period), wrap(k1, period)
    l0 = fma(noise2(hash_(seed, k0), x, y), 2.0, -1.0)
    l1 = fma(noise2(hash_(seed, k1), x, y), 2.0, -1.0)
    return lerp(l0, l1, smoothstep(fraction))


def lowbias32(x):
    x ^= x >> 16
    x = (x * 0x7FEB352D) & M32
    x ^= x >> 15
    x = (x * 0x846CA68B) & M32
    return x ^ (x >> 16)


def stream(seed, n, salt, count):
    state = lowbias32(lowbias32(seed ^ 0x9E3779B9) ^ ((n * 0x85EBCA6B) & M32) ^ salt)
    out = []
    for _ in range(count):
        state = lowbias32((state + 0x6D2B79F5) & M32)
        out.append(state)
    return out


def round_away(x):
    if math.isnan(x) or math.isinf(x):
        return x
    r = math.floor(abs(x) + 0.5)
    # floor(|x| + 0.5) is wrong for 0.49999999999999994; test the half exactly.
    if abs(x) - math.floor(abs(x)) < 0.5:
        r = math.floor(abs(x))
    return math.copysign(r, x)


def euclid(t, p):
    if not math.isfinite(t) or p == 0 or math.isnan(p):
        return math.nan
    r = math.fmod(t, p)
    return r + abs(p) if r < 0 else r


def cycles(f, period, t, rate):
    if period is None:
        phase = rate * f(t)
    else:
        total = f(period) * rate
        if total == 0:
            phase = 0.0
        else:
            phase = round_away(total) * (rate * f(euclid(t, period))) / total
    if not math.isfinite(phase):
        return math.nan
    r = math.fmod(phase, 1.0)
    if r < 0:
        r += 1
    return f32(r)


def travel(f, base, period, t):
    if period is None:
        return base + f(t), None
    total = f(period)
    cells = round_away(total)
    if math.isnan(cells) or cells < 2:
        cells = 2.0
    progress = f(euclid(t, period)) * cells / total if total > 0 else 0.0
    return base + progress, sat_i64(cells)


def field_new(amplitude, scale, detail, seed, trav):
    if not (f32(amplitude) > 0) and not math.isnan(amplitude):
        return None
    x, cells = trav
    fl = math.floor(x) if math.isfinite(x) else x
    fl2 = math.floor(2 * x) if math.isfinite(x) else 2 * x
    base_tick = (cells, sat_i64(fl), f32(x - fl))
    detail_period = None if cells is None else ((2 * cells + (1 << 63)) % (1 << 64)) - (1 << 63)
    detail_tick = (detail_period, sat_i64(fl2), f32(2 * x - fl2))
    sc = f32(scale)
    sc = 1.0 if math.isnan(sc) else max(sc, 1.0)
    d = f32(detail)
    d = d if math.isnan(d) else min(max(d, 0.0), 1.0)
    return dict(base=base_tick, detail_tick=detail_tick, seed=seed, amplitude=f32(amplitude),
                scale=sc, detail=d)


def field_offset(fd, x, y):
    qx, qy = f32(x / fd['scale']), f32(y / fd['scale'])
    q2x, q2y = add(qx, qx), add(qy, qy)
    out = []
    for comp in (0, 1):
        k = hash_(fd['seed'], comp)
        o = noise3(k, qx, qy, *fd['base'])
        if fd['detail'] > 0:
            o = fma(mul(0.5, fd['detail']), noise3(hash_(k, 2), q2x, q2y, *fd['detail_tick']), o)
        out.append(mul(o, fd['amplitude']))
    return out


def field_step(fd):
    s = mul(0.5, fd['scale']) if fd['detail'] > 0 else fd['scale']
    return min(max(f32(s / 12), 1.5), 8.0)


def field_pieces(fd, length):
    q = f32(length / field_step(fd))
    if math.isnan(q):
        return 0
    c = math.ceil(q) if math.isfinite(q) else q
    return int(min(max(c, 1), 512))


def hx(v):
    return '0x%08X' % bits(v)


def fl(v):
    """An f32 as a C++ expression."""
    if math.isnan(v):
        return 'kNaN'
    if math.isinf(v):
        return 'kInf' if v > 0 else '-kInf'
    return 'std::bit_cast<float>(std::uint32_t{%s})' % hx(v)


def dbl(v):
    """An f64 as a C++ expression."""
    if math.isnan(v):
        return 'kNaNd'
    if math.isinf(v):
        return 'kInfd' if v > 0 else '-kInfd'
    return repr(v)


def u64(v):
    return '0x%016Xull' % (v & M64)


NAN = float('nan')
INF = float('inf')

print('// hash: name, values, result')
for name, vals in [('empty', []), ('zero', [0]), ('one', [1]), ('max', [M64]),
                   ('pair', [7, 3]), ('triple', [0x1234, M64, 5]), ('negative cell', [9, (-1) & M64])]:
    print('{"%s", {%s}, %s},' % (name, ', '.join(u64(v) for v in vals), u64(hash_(*vals))))

print('// noise1: name, seed, x, result')
n1 = [('integer', 1, 3.0), ('half', 1, 3.5), ('quarter below zero', 1, -0.25),
      ('fraction', 77, 12.375), ('large', 5, 1e9), ('beyond i64', 5, 1e30),
      ('below i64', 5, -1e30), ('negative', 0xB1, -7.8), ('seed max', M64, 0.1),
      ('infinite', 3, INF), ('NaN', 3, NAN), ('tiny', 2, 1e-40)]
# A case where the fused lerp differs from the plain one.
found = 0
x = 0.013
while found < 2:
    if bits(noise1(42, x)) != bits(noise1(42, x, fused=False)):
        n1.append(('fused differs %d' % found, 42, x))
        found += 1
    x = f32(x + 0.0917)
for name, seed, x in n1:
    x = f32(x)
    print('{"%s", %s, %s, %s},' % (name, u64(seed), fl(x), fl(noise1(seed, x))))

print('// noise2: name, seed, x, y, result')
for name, seed, x, y in [('origin', 1, 0.0, 0.0), ('inside', 9, 0.25, 0.75),
                         ('negative', 9, -3.3, -0.01), ('far', 123, 1e6, -2e7),
                         ('beyond i64', 4, 1e30, -1e30), ('NaN', 4, NAN, 0.5),
                         ('seed max', M64, 17.9, 3.1)]:
    x, y = f32(x), f32(y)
    print('{"%s", %s, %s, %s, %s},' % (name, u64(seed), fl(x), fl(y), fl(noise2(seed, x, y))))

print('// noise3: name, seed, x, y, period (0 = none), index, fraction, result')
I64MIN = -(1 << 63)
for name, seed, x, y, per, idx, frac in [
        ('no period', 5, 0.3, 0.6, None, 12, 0.25), ('period 4 index 3', 5, 0.3, 0.6, 4, 3, 0.5),
        ('period 4 index 7', 5, 0.3, 0.6, 4, 7, 0.5), ('period 4 index -1', 5, 0.3, 0.6, 4, -1, 0.5),
        ('negative period', 5, 0.3, 0.6, -4, -1, 0.5), ('period 0', 5, 0.3, 0.6, 0, 12, 0.25),
        ('period i64 min', 8, 1.5, 2.5, I64MIN, -3, 0.75),
        ('index i64 max', 8, 1.5, 2.5, None, (1 << 63) - 1, 0.1),
        ('NaN fraction', 8, 1.5, 2.5, None, 1, NAN)]:
    x, y, frac = f32(x), f32(y), f32(frac)
    ptxt = 'std::nullopt' if per is None else ('std::int64_t{%d}' % per if per != I64MIN
                                               else 'std::numeric_limits<std::int64_t>::min()')
    itxt = '%d' % idx if idx != (1 << 63) - 1 else 'std::numeric_limits<std::int64_t>::max()'
    print('{"%s", %s, %s, %s, %s, %s, %s, %s},' % (name, u64(seed), fl(x), fl(y), ptxt, itxt,
                                                   fl(frac), fl(noise3(seed, x, y, per, idx, frac))))

print('// Stream: name, seed, n, salt, first four values of next')
for name, seed, n, salt in [('zero', 0, 0, 0), ('ray', 7, 3, 0xC9270542),
                            ('max', M32, M32, M32), ('bolt', 0xDEADBEEF, 12, 0xDAD7C470)]:
    vals = stream(seed, n, salt, 4)
    print('{"%s", 0x%08Xu, 0x%08Xu, 0x%08Xu, {%s}},' % (name, seed, n, salt,
                                                        ', '.join('0x%08Xu' % v for v in vals)))
print('// Stream::unit of the "ray" stream')
print(', '.join(fl(mul(float(v >> 8), 2.0 ** -24)) for v in stream(7, 3, 0xC9270542, 4)))

print('// cycles: name, squared time (else identity), period (NaN = none), t, rate, result')
ident = lambda t: t
for name, per, t, rate in [('no period', None, 3.0, 0.5), ('negative time', None, -0.5, 0.5),
                           ('period odd 1', 2.0, 1.0, 1.3), ('period odd 3', 2.0, 3.0, 1.3),
                           ('period odd -1', 2.0, -1.0, 1.3), ('period odd 101', 2.0, 101.0, 1.3),
                           ('zero total', 2.0, 5.0, 0.0), ('negative period', -3.0, 4.0, 0.7),
                           ('NaN time', 2.0, NAN, 1.0), ('infinite time', None, INF, 1.0),
                           ('eased', 4.0, 1.7, 0.45)]:
    f = ident if name != 'eased' else (lambda t: t * t)
    r = cycles(f, per, t, rate)
    print('{"%s", %s, %s, %s, %s, %s},' % (name, 'true' if name == 'eased' else 'false',
                                           'kNaNd' if per is None else dbl(per),
                                           dbl(t), dbl(rate), fl(r)))

print('// travel (f(t) = scale t): name, base, period (NaN = none), t, scale, position, cells (-1 = none)')
for name, base, per, t, scale in [('no period', 1.5, None, 7.25, 1.0), ('period 10', 0.0, 10.0, 23.5, 1.0),
                                   ('period 10 negative t', 0.0, 10.0, -3.0, 1.0),
                                   ('small total', 0.0, 10.0, 5.0, 0.04),
                                   ('zero total', 2.0, 10.0, 5.0, 0.0)]:
    f = lambda t, s=scale: t * s
    pos, cells = travel(f, base, per, t)
    print('{"%s", %s, %s, %s, %s, %s, %s},' % (name, dbl(base), 'kNaNd' if per is None else dbl(per),
                                               dbl(t), dbl(scale), dbl(pos), -1 if cells is None else cells))

print('// Field offset: name, amplitude, scale, detail, seed, position, cells, x, y, ox, oy')
for name, amp, sc, det, seed, pos, cells, x, y in [
        ('base only', 12.0, 30.0, 0.0, 3, 0.4, None, 17.0, -40.0),
        ('with detail', 12.0, 30.0, 0.5, 3, 0.4, None, 17.0, -40.0),
        ('looping', 6.0, 50.0, 1.0, 99, 7.75, 8, 300.5, 120.25),
        ('small scale', 2.0, 0.25, 2.0, 1, 1.0, None, 0.3, 0.7),
        ('NaN scale', 2.0, NAN, 0.3, 1, 2.5, 4, 5.0, 6.0)]:
    fd = field_new(amp, sc, det, seed, (pos, cells))
    ox, oy = field_offset(fd, f32(x), f32(y))
    print('{"%s", %s, %s, %s, %d, %s, %d, %s, %s, %s, %s},' % (
        name, dbl(amp), dbl(sc), dbl(det), seed, dbl(pos), -1 if cells is None else cells, fl(f32(x)), fl(f32(y)),
        fl(ox), fl(oy)))

print('// Field step and pieces: name, scale, detail, length, step, pieces')
for name, sc, det, length in [('scale 30', 30.0, 0.0, 100.0), ('detail', 30.0, 0.5, 100.0),
                              ('scale 200', 200.0, 0.0, 1e9), ('zero length', 30.0, 0.0, 0.0),
                              ('NaN length', 30.0, 0.0, NAN), ('odd', 47.0, 0.2, 33.3)]:
    fd = field_new(1.0, sc, det, 0, (0.0, None))
    print('{"%s", %r, %r, %s, %s, %d},' % (name, sc, det, fl(f32(length)), fl(field_step(fd)),
                                           field_pieces(fd, f32(length))))
