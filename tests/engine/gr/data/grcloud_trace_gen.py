#!/usr/bin/env python3
"""Writes grcloud_trace.inc: the reference run of a particle cloud.

This is a model of the cloud simulation written from its description, not
from the C++ code: every float32 operation is rounded here (a float32 +, -, *
or / computed in double and rounded once is exact), and the random numbers
come from the runtime generator (state * 214013 + 2531011, bits 16..30).
The scenario must match GrCloudTest.SimulationFollowsTheReferenceTrace.
"""
import struct
import sys


def f(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def hexf(x):
    return float.hex(f(x)) + 'f' if x != 0 else '0.0f'


class Rng:
    def __init__(self, seed):
        self.state = seed

    def __call__(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF


rand = Rng(1)
LIMIT = 32767.0


def rng_range(lo, hi):
    return (f(lo), f(f(hi) - f(lo)))


def sample(r):
    lo, ext = r
    if ext == 0:
        return lo
    return f(lo + f(f(rand() * ext) / LIMIT))


def add(a, b): return [f(a[i] + b[i]) for i in range(3)]
def sub(a, b): return [f(a[i] - b[i]) for i in range(3)]
def scale(a, s): return [f(a[i] * s) for i in range(3)]
def dot(a, b): return f(f(f(a[0] * b[0]) + f(a[1] * b[1])) + f(a[2] * b[2]))


def sphere(r):
    lo, e = r
    assert lo == 0, 'the trace uses ball sampling only'
    if e == 0:
        return [0.0, 0.0, 0.0]
    while True:
        v = [f(f(f(f(rand() * 2.0) * e) / LIMIT) - e) for _ in range(3)]
        if not dot(v, v) > f(e * e):
            return v


def is_zero(r):
    return r[0] == 0 and r[1] == 0


# Scenario -------------------------------------------------------------------
FORCE = [0.0, 0.0, -6.0]
ACCEL = [0.5, 0.0, 0.0]
DRAG = f(0.25)
LIFETIME = rng_range(0.4, 0.9)
MAX_LIFETIME = f(LIFETIME[0] + LIFETIME[1])
DT = f(1.0 / 30.0)
FRAMES = 40
OBSTACLES = [([0.0, 0.0, 1.0], f(-0.6), 'bounce', f(0.3)), ([-1.0, 0.0, 0.0], 2.0, 'kill', 0.0)]

LINE, RECT = 1, 3
emitters = [
    dict(shape=LINE, period=f(0.05), size=rng_range(-1, 1), base=[0.0, 0.0, 0.5], inherit=rng_range(0.5, 1),
         outward=rng_range(0, 2), random=rng_range(0, 0.5), mass=rng_range(1, 2)),
    dict(shape=RECT, period=f(0.13), size=rng_range(0.5, 1.5), base=[1.0, 0.0, 1.0], inherit=(0.0, 0.0),
         outward=(0.0, 0.0), random=(0.0, 0.0), mass=rng_range(2, 2)),
]
for e in emitters:
    e['timer'] = e['period']
    e['prev_pos'] = [0.0, 0.0, 0.0]
    e['prev_vel'] = [0.0, 0.0, 0.0]


def emitter_rows(index, frame):
    """Rows (x, y, z, translation) of emitter `index` at `frame`."""
    if index == 0:
        return [[1.0, 0.0, 0.0, f(f(0.1) * frame)], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 1.0]]
    return [[f(0.8), f(0.6), 0.0, -1.0], [f(-0.6), f(0.8), 0.0, f(f(0.05) * frame)], [0.0, 0.0, 1.0, 1.0]]


particles = []  # dicts: pos, vel, acc, inv_mass, age, life, angle


def kill(k):
    particles[k] = particles[-1]
    particles.pop()


def apply_obstacles(p, h, p_old, v_old):
    for n, d, kind, factor in OBSTACLES:
        dist_new = f(dot(n, p['pos']) + d)
        dist_old = f(dot(n, p_old) + d)
        if not (dist_new <= 0 and dist_old > 0):
            continue
        if kind == 'kill':
            return False
        fr = f(dist_old / f(dist_old - dist_new))
        p['pos'] = add(scale(p_old, f(1 - fr)), scale(p['pos'], fr))
        p['vel'] = add(scale(p['vel'], fr), scale(v_old, f(1 - fr)))
        if f(dot(n, add(p['pos'], p['vel'])) + d) > 0:
            p['vel'] = sub(p['vel'], scale(n, dot(n, p['vel'])))
            v_old = sub(v_old, scale(n, dot(n, v_old)))
            p['acc'] = sub(p['acc'], scale(n, dot(n, p['acc'])))
        if kind == 'bounce':
            p['vel'] = sub(p['vel'], scale(n, f(2 * dot(n, p['vel']))))
            v_old = sub(v_old, scale(n, f(2 * dot(n, v_old))))
        p['vel'] = sub(p['vel'], scale(p['vel'], factor))
        v_old = sub(v_old, scale(v_old, factor))
        p['pos'] = add(p['pos'], scale(p['vel'], f(h * f(1 - fr))))
    return True


def step(h, start):
    for k in range(len(particles) - 1, start - 1, -1):
        p = particles[k]
        p['age'] = f(p['age'] + h)
        if p['age'] > p['life']:
            kill(k)
            continue
        p_old, v_old = p['pos'], p['vel']
        dv = scale(sub(p['acc'], scale(p['vel'], DRAG)), h)
        p['pos'] = add(p['pos'], scale(add(p['vel'], scale(dv, 0.5)), h))
        p['vel'] = add(p['vel'], dv)
        if not apply_obstacles(p, h, p_old, v_old):
            kill(k)


def emit(e, rows, dt):
    if f(e['timer'] + dt) < e['period']:
        e['timer'] = f(e['timer'] + dt)
        return
    p1 = [rows[0][3], rows[1][3], rows[2][3]]
    delta = sub(p1, e['prev_pos'])
    v1 = [f(x / dt) for x in delta]
    a, b, ta, tb = e['prev_pos'], p1, scale(e['prev_vel'], dt), delta
    k3 = add(add(sub(scale(a, 2), scale(b, 2)), ta), tb)
    k2 = sub(sub(sub(scale(b, 3), scale(a, 3)), scale(ta, 2)), tb)
    k1, k0 = ta, a
    row0, row1 = rows[0][:3], rows[1][:3]
    e['timer'] = f(e['timer'] + dt)
    assert not e['timer'] > MAX_LIFETIME
    while e['period'] <= e['timer']:
        e['timer'] = f(e['timer'] - e['period'])
        t = f(f(dt - e['timer']) / dt)
        tt = f(t * t)
        ttt = f(tt * t)
        pos = [f(f(f(k0[i] + f(k1[i] * t)) + f(k2[i] * tt)) + f(k3[i] * ttt)) for i in range(3)]
        tangent = [f(f(k1[i] + f(f(2 * k2[i]) * t)) + f(f(3 * k3[i]) * tt)) for i in range(3)]
        offset = [0.0, 0.0, 0.0]
        size = e['size']
        if not is_zero(size):
            if e['shape'] == LINE:
                offset = scale(row0, sample(size))
            else:
                u = f(2 * f(f(rand() / LIMIT) - 0.5))
                v = f(2 * f(f(rand() / LIMIT) - 0.5))
                offset = add(scale(row0, f(f(size[0] + size[1]) * u)), scale(row1, f(size[0] * v)))
        pos = add(pos, offset)
        vel = list(e['base'])
        if not is_zero(e['inherit']):
            s = sample(e['inherit'])
            vel = add(vel, [f(f(s * x) / dt) for x in tangent])
        if not is_zero(e['outward']):
            vel = add(vel, scale(offset, sample(e['outward'])))
        if not is_zero(e['random']):
            vel = add(vel, sphere(e['random']))
        m = sample(e['mass'])
        life = sample(LIFETIME)
        particles.append(dict(pos=pos, vel=vel, inv_mass=f(1 / m), age=0.0, life=life,
                              acc=add(scale(FORCE, f(1 / m)), ACCEL), angle=rand() & 15))
        step(e['timer'], len(particles) - 1)
    e['prev_pos'] = p1
    e['prev_vel'] = v1


out = []
for frame in range(FRAMES):
    rows = [emitter_rows(i, frame) for i in range(len(emitters))]
    if frame == 0:
        for e, r in zip(emitters, rows):
            e['prev_pos'] = [r[0][3], r[1][3], r[2][3]]
    if particles:
        step(DT, 0)
    for i in range(len(emitters) - 1, -1, -1):
        emit(emitters[i], rows[i], DT)
    out.append('    %d, %d,' % (frame, len(particles)))
    for p in particles:
        vals = p['pos'] + p['vel'] + [p['age'], p['life']]
        out.append('        ' + ', '.join(hexf(v) for v in vals) + ', %d,' % p['angle'])

sys.stdout.write('// Generated by grcloud_trace_gen.py: per frame its number and particle count,\n'
                 '// then per particle position, velocity, age, lifetime and angle index.\n')
sys.stdout.write('\n'.join(out) + '\n')
