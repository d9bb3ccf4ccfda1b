#!/usr/bin/python3
"""Generate resources/models/Head.obj and resources/models/HeadTalvane.obj, the procedural
listener heads that the 3D head view draws as a cloud of black points.

Usage (from the repository root):
    /usr/bin/python3 tools/generate_head_models.py [--out DIR] [--preview DIR]

--out defaults to resources/models next to this script's parent folder; --preview DIR also
writes 250 x 250 PNG renderings of the vertex cloud, made with the view's own projection,
for a visual check. The output is deterministic: two runs give byte-identical files.

Model space: +y is up, the face looks along +z, the head's left ear is at +x. Why +z:
  1. The view draws V * p with V = T(0, 0, -10) * Ry(2 pi yaw) * ..., eye at the origin
     looking along -z, so at yaw 0 the side of the head at +z faces the viewer.
  2. Yaw parameter 0.75 gives yaw = +0.25 turn, and Ry(+90 deg) takes +z to +x, the
     viewer's right; the engine then turns the sound field so a front source is heard right.
  3. A head looking along +z with +y up has its left at +x (z cross y = -x is its right),
     so the face turns to the head's own left, matching what the listener hears.

Construction: each head is a signed distance function (smooth unions of ellipsoids, cones
and tori; eye sockets and the mouth are smooth subtractions). Its zero surface is meshed by
surface nets on a regular grid whose spacing is tuned to the wanted vertex count, then the
vertices are relaxed along the surface and projected back onto it. The neck runs out of the
grid's bottom, so the mesh is open there (a cap would show as a dense band of points).
Normals are the normalised distance gradient: unit length and outward by construction.
"""

import argparse
import math
import os

import numpy as np


# ---------------------------------------------------------------------------------------------
# Distance primitives; p is an (N, 3) float64 array, results are (N,) arrays.

def ellipsoid(p, centre, radii, frame=None):
    """Approximate distance to an ellipsoid (exact on the surface, good near it).
    frame: optional 3 x 3 matrix whose rows are the ellipsoid's local axes."""
    q = p - np.asarray(centre)
    if frame is not None:
        q = q @ np.asarray(frame).T
    r = np.asarray(radii)
    k0 = np.linalg.norm(q / r, axis=1)
    k1 = np.linalg.norm(q / (r * r), axis=1)
    return k0 * (k0 - 1.0) / np.maximum(k1, 1e-12)


def round_cone(p, a, b, ra, rb):
    """Capsule from a to b whose radius changes linearly from ra to rb."""
    a = np.asarray(a)
    ba = np.asarray(b) - a
    pa = p - a
    t = np.clip(pa @ ba / (ba @ ba), 0.0, 1.0)
    return np.linalg.norm(pa - t[:, None] * ba, axis=1) - (ra + (rb - ra) * t)


def smin(a, b, k):
    """Polynomial smooth minimum: a union that blends over about k."""
    h = np.clip(0.5 + 0.5 * (b - a) / k, 0.0, 1.0)
    return b + (a - b) * h - k * h * (1.0 - h)


def smax(a, b, k):
    return -smin(-a, -b, k)


# ---------------------------------------------------------------------------------------------
# The heads.

class HeadShape:
    """One head as a distance function. Proportions are parameters so that the two models
    differ; all lengths are in model units (about 2.8 units per metre)."""

    def __init__(self, **kw):
        self.width = kw.get("width", 1.0)        # scales x of skull and face
        self.face_len = kw.get("face_len", 1.0)  # scales y of everything below the brow
        self.nose = kw.get("nose", 1.0)          # nose size
        self.jaw = kw.get("jaw", 1.0)            # jaw and chin width
        self.ear_tilt_deg = kw.get("ear_tilt_deg", 32.0)
        self.headphones = kw.get("headphones", False)
        self.hair = kw.get("hair", 0.0)          # thickness of a hair cap over the skull
        self.scale = kw.get("scale", 1.0)        # overall size

    def _fy(self, y):
        """Stretch the face below the brow line (y = 0.11)."""
        return 0.11 + (y - 0.11) * self.face_len if y < 0.11 else y

    def skull(self, p):
        w, fy = self.width, self._fy
        d = ellipsoid(p, (0.0, 0.13, -0.035), (0.205 * w, 0.275, 0.272))
        # Forehead: flattens the front of the skull into a brow plane.
        d = smin(d, ellipsoid(p, (0.0, 0.14, 0.07), (0.17 * w, 0.2, 0.15)), 0.05)
        # Face mass and jaw, narrowing to the chin.
        d = smin(d, ellipsoid(p, (0.0, fy(-0.02), 0.045), (0.158 * w, 0.2 * self.face_len, 0.195)), 0.06)
        d = smin(d, ellipsoid(p, (0.0, fy(-0.15), 0.055),
                              (0.128 * w * self.jaw, 0.1 * self.face_len, 0.16)), 0.05)
        d = smin(d, ellipsoid(p, (0.0, fy(-0.205), 0.17), (0.052 * self.jaw, 0.05 * self.face_len, 0.048)), 0.04)
        # Cheekbones.
        for sx in (-1.0, 1.0):
            d = smin(d, ellipsoid(p, (sx * 0.1 * w, fy(0.005), 0.165), (0.06, 0.045, 0.06)), 0.04)
        # Neck, running out of the grid's bottom.
        # Elliptic cylinder along y (y is zeroed), cut off under the jaw.
        neck = ellipsoid(p * np.array([1.0, 0.0, 1.0]), (0.0, 0.0, -0.055), (0.112 * w, 1.0, 0.122))
        neck = np.maximum(neck, p[:, 1] - fy(-0.08))
        d = smin(d, neck, 0.06)
        return d

    def face_features(self, p, d):
        fy, n = self._fy, self.nose
        # Brow ridge.
        d = smin(d, ellipsoid(p, (0.0, 0.118, 0.2), (0.135 * self.width, 0.035, 0.05)), 0.03)
        # Eye sockets, then the eyeballs inside them.
        for sx in (-1.0, 1.0):
            d = smax(d, -ellipsoid(p, (sx * 0.068, fy(0.058), 0.262), (0.056, 0.042, 0.07)), 0.012)
        for sx in (-1.0, 1.0):
            d = smin(d, ellipsoid(p, (sx * 0.068, fy(0.056), 0.19), (0.034, 0.032, 0.034)), 0.008)
        # Nose: bridge to tip, tip bulb, nostril wings.
        tip = (0.0, fy(-0.025), 0.245 + 0.045 * n)
        d = smin(d, round_cone(p, (0.0, fy(0.09), 0.225), tip, 0.014, 0.022 * n), 0.02)
        d = smin(d, ellipsoid(p, (0.0, fy(-0.03), 0.24 + 0.04 * n), (0.028 * n, 0.026, 0.03)), 0.015)
        for sx in (-1.0, 1.0):
            d = smin(d, ellipsoid(p, (sx * 0.03 * n, fy(-0.04), 0.235 + 0.015 * n), (0.024, 0.02, 0.026)), 0.015)
        # Lips and the mouth line between them.
        d = smin(d, ellipsoid(p, (0.0, fy(-0.09), 0.226), (0.058, 0.02, 0.028)), 0.02)
        d = smin(d, ellipsoid(p, (0.0, fy(-0.128), 0.22), (0.052, 0.022, 0.028)), 0.02)
        d = smax(d, -ellipsoid(p, (0.0, fy(-0.108), 0.262), (0.062, 0.01, 0.045)), 0.01)
        return d

    def ears(self, p, d):
        fy = self._fy
        for sx in (-1.0, 1.0):
            # Ear plane: faces outward and a little forward, so its back edge stands off.
            t = math.radians(self.ear_tilt_deg)
            frame = np.array([[sx * math.cos(t), 0.0, math.sin(t)], [0.0, 1.0, 0.0],
                              [-sx * math.sin(t), 0.0, math.cos(t)]])
            centre = np.array([sx * 0.222 * self.width, fy(0.03), -0.008])
            ear = ellipsoid(p, centre, (0.02, 0.088, 0.056), frame)
            # Concha: a hollow on the outer face, lower half of the ear.
            out = frame[0]
            hollow = ellipsoid(p, centre + 0.022 * out + np.array([0.0, -0.015, 0.008]),
                               (0.018, 0.04, 0.028), frame)
            ear = smax(ear, -hollow, 0.008)
            # Lobe.
            ear = smin(ear, ellipsoid(p, centre + np.array([0.0, -0.07, 0.012]) + 0.004 * out,
                                      (0.016, 0.026, 0.024), frame), 0.015)
            d = smin(d, ear, 0.02)
        return d

    def hair_cap(self, p, d):
        if self.hair <= 0.0:
            return d
        t = self.hair
        cap = ellipsoid(p, (0.0, 0.125, -0.045), (0.205 * self.width + t, 0.265 + t, 0.272 + t))
        # Hairline: above the brow in front, above the ears at the sides.
        cap = np.maximum(cap, -(p[:, 1] - 0.17 + 0.35 * np.clip(-p[:, 2], 0.0, None)))
        cap = np.maximum(cap, p[:, 2] - 0.16)
        return smin(d, cap, 0.015)

    def phones(self, p, d):
        if not self.headphones:
            return d
        zb = 0.0  # over the ear canals; also keeps the band in front of the view's far plane
        cup_x, cup_y = 0.238 * self.width, 0.03
        # Head band: an elliptic arch over the crown, rectangular section with round edges.
        a, b, cy = cup_x + 0.014, 0.345, 0.11
        q = np.stack([p[:, 0] / a, (p[:, 1] - cy) / b], axis=1)
        f = np.linalg.norm(q, axis=1) - 1.0
        g = np.sqrt((p[:, 0] / (a * a)) ** 2 + ((p[:, 1] - cy) / (b * b)) ** 2)
        g = g / np.maximum(np.linalg.norm(q, axis=1), 1e-9)
        radial = f / np.maximum(g, 1e-9)
        sec = np.stack([np.abs(radial) - 0.008, np.abs(p[:, 2] - zb) - 0.024], axis=1)
        band = (np.linalg.norm(np.maximum(sec, 0.0), axis=1)
                + np.minimum(np.max(sec, axis=1), 0.0) - 0.008)
        band = np.maximum(band, cy - 0.01 - p[:, 1])
        d = smin(d, band, 0.01)
        for sx in (-1.0, 1.0):
            # Ear cup: a short rounded cylinder along x, with a cushion ring towards the head.
            x = sx * p[:, 0] - cup_x
            r = np.hypot(p[:, 1] - cup_y, p[:, 2] - zb)
            sec = np.stack([r - 0.078, np.abs(x) - 0.026], axis=1)
            cup = (np.linalg.norm(np.maximum(sec, 0.0), axis=1)
                   + np.minimum(np.max(sec, axis=1), 0.0) - 0.014)
            cushion = np.hypot(r - 0.066, x + 0.038) - 0.022
            cup = smin(cup, cushion, 0.01)
            # Yoke: joins the band's end to the cup's top.
            yoke = round_cone(p, (sx * (cup_x + 0.012), cy + 0.01, zb),
                              (sx * (cup_x + 0.01), cup_y + 0.07, zb), 0.012, 0.012)
            cup = smin(cup, yoke, 0.01)
            d = smin(d, cup, 0.012)
        return d

    def __call__(self, p):
        return self.distance(p / self.scale) * self.scale

    def distance(self, p):
        d = self.skull(p)
        d = self.face_features(p, d)
        d = self.ears(p, d)
        d = self.hair_cap(p, d)
        d = self.phones(p, d)
        return d

    def colour(self, p):
        """Per-vertex colour (the loader ignores it; other tools may show it)."""
        p = p / self.scale
        skin = np.array([0.87, 0.70, 0.60])
        c = np.tile(skin, (len(p), 1))
        fy = self._fy
        # Lips and brows a little darker, nose tip and forehead a little lighter.
        lips = ellipsoid(p, (0.0, fy(-0.108), 0.23), (0.065, 0.05, 0.05)) < 0.0
        c[lips] = [0.72, 0.45, 0.42]
        brows = np.zeros(len(p), bool)
        for sx in (-1.0, 1.0):
            brows |= ellipsoid(p, (sx * 0.07, 0.115, 0.22), (0.05, 0.016, 0.06)) < 0.0
        c[brows] = [0.45, 0.33, 0.26]
        high = (ellipsoid(p, (0.0, fy(-0.02), 0.3), (0.03, 0.03, 0.04)) < 0.0) | \
               (ellipsoid(p, (0.0, 0.22, 0.24), (0.08, 0.06, 0.06)) < 0.0)
        c[high] = [0.93, 0.79, 0.70]
        return c


# ---------------------------------------------------------------------------------------------
# Meshing.

def gradient(sdf, p, eps=1e-5):
    g = np.empty_like(p)
    for a in range(3):
        e = np.zeros(3)
        e[a] = eps
        g[:, a] = (sdf(p + e) - sdf(p - e)) / (2.0 * eps)
    return g


def project(sdf, p, steps=6, max_step=None):
    """Newton steps onto the zero surface along the gradient."""
    for _ in range(steps):
        d = sdf(p)
        g = gradient(sdf, p)
        step = d / np.maximum(np.sum(g * g, axis=1), 1e-12)
        delta = step[:, None] * g
        if max_step is not None:
            n = np.linalg.norm(delta, axis=1)
            delta *= np.minimum(1.0, max_step / np.maximum(n, 1e-12))[:, None]
        p = p - delta
    return p


def surface_nets(sdf, lo, hi, h):
    """Quads of the zero surface of sdf on a grid of spacing h over the box [lo, hi].
    Returns vertices (V, 3) and triangles (F, 3), wound counter-clockwise seen from outside."""
    axes = []
    for a in range(3):
        n = int(math.ceil((hi[a] - lo[a]) / h)) + 1
        if a == 1:
            # The bottom stays where asked: the neck's open end lies there.
            axes.append(lo[a] + np.arange(n) * h)
        else:
            # Centred, so that the mesh is as left-right symmetric as the shape.
            c = 0.5 * (hi[a] + lo[a])
            axes.append(c + (np.arange(n) - 0.5 * (n - 1)) * h)
    X, Y, Z = np.meshgrid(*axes, indexing="ij")
    pts = np.stack([X.ravel(), Y.ravel(), Z.ravel()], axis=1)
    F = sdf(pts).reshape(X.shape)
    shape = F.shape
    cell_shape = tuple(s - 1 for s in shape)
    acc = np.zeros(cell_shape + (3,))
    cnt = np.zeros(cell_shape)
    grid = np.stack([X, Y, Z], axis=-1)
    crossings = []
    for a in range(3):
        s0 = [slice(None)] * 3
        s1 = [slice(None)] * 3
        s0[a] = slice(0, -1)
        s1[a] = slice(1, None)
        f0, f1 = F[tuple(s0)], F[tuple(s1)]
        cross = (f0 < 0.0) != (f1 < 0.0)
        t = np.where(cross, f0 / np.where(cross, f0 - f1, 1.0), 0.0)
        pos = grid[tuple(s0)] + t[..., None] * (grid[tuple(s1)] - grid[tuple(s0)])
        pos = pos * cross[..., None]
        crossings.append((cross, f0 < 0.0))
        # Each edge touches the four cells around it.
        others = [b for b in range(3) if b != a]
        for o0 in (0, 1):
            for o1 in (0, 1):
                sl = [slice(None)] * 3
                sl[others[0]] = slice(o0, o0 + cell_shape[others[0]])
                sl[others[1]] = slice(o1, o1 + cell_shape[others[1]])
                acc += pos[tuple(sl)]
                cnt += cross[tuple(sl)]
    active = cnt > 0
    index = -np.ones(cell_shape, dtype=np.int64)
    index[active] = np.arange(int(active.sum()))
    verts = acc[active] / cnt[active][:, None]

    quads = []
    for a in range(3):
        cross, inside_low = crossings[a]
        b, c = (a + 1) % 3, (a + 2) % 3  # (a, b, c) right-handed
        sl = [slice(None)] * 3
        sl[b] = slice(1, shape[b] - 1)
        sl[c] = slice(1, shape[c] - 1)
        cr = cross[tuple(sl)]
        il = inside_low[tuple(sl)]
        idx = np.argwhere(cr)
        idx[:, b] += 1
        idx[:, c] += 1
        inside = il[cr]

        def cell(db, dc):
            k = idx.copy()
            k[:, b] -= db
            k[:, c] -= dc
            return index[k[:, 0], k[:, 1], k[:, 2]]
        q = np.stack([cell(1, 1), cell(0, 1), cell(0, 0), cell(1, 0)], axis=1)
        # Counter-clockwise about +a; reversed when the outside lies at the low end.
        q[~inside] = q[~inside][:, ::-1]
        quads.append(q)
    quads = np.concatenate(quads)
    # Split each quad along its shorter diagonal.
    d02 = np.linalg.norm(verts[quads[:, 0]] - verts[quads[:, 2]], axis=1)
    d13 = np.linalg.norm(verts[quads[:, 1]] - verts[quads[:, 3]], axis=1)
    use02 = d02 <= d13
    t1 = np.where(use02[:, None], quads[:, [0, 1, 2]], quads[:, [0, 1, 3]])
    t2 = np.where(use02[:, None], quads[:, [0, 2, 3]], quads[:, [1, 2, 3]])
    tris = np.stack([t1, t2], axis=1).reshape(-1, 3)
    # Drop cells that ended up in no face (at the grid's open bottom).
    used = np.zeros(len(verts), bool)
    used[tris.ravel()] = True
    remap = -np.ones(len(verts), dtype=np.int64)
    remap[used] = np.arange(int(used.sum()))
    return verts[used], remap[tris]


def relax(sdf, verts, tris, h, rounds):
    """Tangential smoothing of the vertex spacing, reprojected onto the surface each round:
    evens out the grid pattern that surface nets leave in the point cloud."""
    n = len(verts)
    e = np.concatenate([tris[:, [0, 1]], tris[:, [1, 2]], tris[:, [2, 0]]])
    e = np.concatenate([e, e[:, ::-1]])
    deg = np.bincount(e[:, 0], minlength=n).astype(float)
    boundary = boundary_vertices(tris, n)
    for _ in range(rounds):
        mean = np.zeros_like(verts)
        np.add.at(mean, e[:, 0], verts[e[:, 1]])
        mean /= np.maximum(deg, 1.0)[:, None]
        g = gradient(sdf, verts)
        g /= np.maximum(np.linalg.norm(g, axis=1), 1e-12)[:, None]
        move = mean - verts
        move -= np.sum(move * g, axis=1)[:, None] * g
        move[boundary] = 0.0
        verts = project(sdf, verts + 0.5 * move, steps=3, max_step=0.5 * h)
    return verts


def boundary_vertices(tris, n):
    e = np.sort(np.concatenate([tris[:, [0, 1]], tris[:, [1, 2]], tris[:, [2, 0]]]), axis=1)
    key = e[:, 0] * n + e[:, 1]
    uniq, counts = np.unique(key, return_counts=True)
    b = uniq[counts == 1]
    mask = np.zeros(n, bool)
    mask[b // n] = True
    mask[b % n] = True
    return mask


class Warp:
    """Smooth bijection u -> x that pulls space towards a few focus points. The mesh is made
    evenly spaced in u, so in x it is denser around the foci (face and ears), where the
    point cloud has to show detail. Each focus moves a point at distance r from it to
    distance r*(a + (1 - a)*s^2/(s^2 + 1)), with s = |(x - centre) / radii| (radii per axis):
    along each ray from the focus this is never farther, strictly increasing, and the identity
    far away, so the map stays one-to-one."""

    def __init__(self, foci):
        self.foci = foci  # (centre, radii, a), applied in order

    def scaled(self, s, strength):
        """The same foci for a model scaled by s, with each pull weakened by strength (0..1)."""
        return Warp([(tuple(s * np.asarray(c)), tuple(s * np.asarray(r)), 1.0 - strength * (1.0 - a))
                     for c, r, a in self.foci])

    def __call__(self, u):
        x = u
        for centre, radii, a in self.foci:
            q = x - np.asarray(centre)
            s2 = np.sum((q / np.asarray(radii)) ** 2, axis=1)
            x = np.asarray(centre) + q * (a + (1.0 - a) * s2 / (s2 + 1.0))[:, None]
        return x


def build_mesh(sdf, warp, lo, hi, target_vertices):
    """Mesh sdf with a grid spacing chosen so the vertex count lands near the target."""
    implicit = lambda u: sdf(warp(u))
    h = math.sqrt(1.0 / target_vertices)
    for _ in range(5):
        verts, tris = surface_nets(implicit, lo, hi, h)
        h *= math.sqrt(len(verts) / target_vertices)
    verts, tris = surface_nets(implicit, lo, hi, h)
    verts = project(implicit, verts, steps=6, max_step=0.5 * h)
    verts = relax(implicit, verts, tris, h, rounds=4)
    verts = project(sdf, warp(verts), steps=3, max_step=0.5 * h)
    normals = gradient(sdf, verts)
    normals /= np.linalg.norm(normals, axis=1)[:, None]
    return verts, normals, tris


# ---------------------------------------------------------------------------------------------
# Writers. Number formats follow the two embedded models: six decimals in Head.obj, ten in
# HeadTalvane.obj.

def write_head_obj(path, verts, normals, colours, tris):
    lines = [
        "# Head.obj",
        "# Procedural listener head, generated by tools/generate_head_models.py",
        "# Vertices: %d" % len(verts),
        "# Faces: %d" % len(tris),
        "",
    ]
    for p, n, c in zip(verts, normals, colours):
        lines.append("vn %.6f %.6f %.6f" % tuple(n))
        lines.append("v %.6f %.6f %.6f %.6f %.6f %.6f" % (tuple(p) + tuple(c)))
    for t in tris + 1:
        lines.append("f %d//%d %d//%d %d//%d" % (t[0], t[0], t[1], t[1], t[2], t[2]))
    write_text(path, "\n".join(lines) + "\n")


def write_talvane_obj(path, verts, normals, tris):
    lines = []
    for p, n in zip(verts, normals):
        lines.append("v %.10f %.10f %.10f" % tuple(p))
        lines.append("vn %.10f %.10f %.10f" % tuple(n))
    lines.append("# mm_gid 0")
    lines.append("g mmGroup0")
    for t in tris + 1:
        lines.append("f %d//%d %d//%d %d//%d " % (t[0], t[0], t[1], t[1], t[2], t[2]))
    write_text(path, "\n".join(lines) + "\n")


def write_text(path, text):
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write(text)


# ---------------------------------------------------------------------------------------------
# Preview: the view's projection and view matrices, one black pixel per vertex.

def view_points(verts, yaw, pitch, roll, size=250):
    """Pixel coordinates of the vertices the view draws; angles in turns as the view holds them."""
    tau = 6.2831855
    cy, sy = math.cos(tau * yaw), math.sin(tau * yaw)
    cx, sx = math.cos(tau * pitch), math.sin(tau * pitch)
    cz, sz = math.cos(tau * roll), math.sin(tau * roll)
    ry = np.array([[cy, 0, sy], [0, 1, 0], [-sy, 0, cy]])
    rx = np.array([[1, 0, 0], [0, cx, -sx], [0, sx, cx]])
    rz = np.array([[cz, -sz, 0], [sz, cz, 0], [0, 0, 1]])
    eye = verts @ (ry @ rx @ rz).T + np.array([0.0, 0.0, -10.0])
    w = 1.0 / (5.0 + 0.1)
    depth = -eye[:, 2]
    keep = (depth >= 4.0) & (depth < 10.0)  # the far plane passes through the model's origin
    xn = (4.0 / w) * eye[:, 0] / depth
    yn = (4.0 / w) * eye[:, 1] / depth
    px = np.floor((xn + 1.0) * 0.5 * size).astype(int)
    py = np.floor((1.0 - yn) * 0.5 * size).astype(int)
    keep &= (px >= 0) & (px < size) & (py >= 0) & (py < size)
    return px[keep], py[keep]


def write_previews(folder, name, verts):
    from PIL import Image
    os.makedirs(folder, exist_ok=True)
    cases = [("front", 0.0, 0.0), ("yaw+90", 0.25, 0.0), ("yaw-90", -0.25, 0.0),
             ("yaw+45", 0.125, 0.0), ("pitch+30", 0.0, 30.0 / 360.0)]
    sheet = Image.new("RGB", (250 * len(cases), 250), (200, 200, 200))
    for i, (label, yaw, pitch) in enumerate(cases):
        img = np.full((250, 250, 3), 200, np.uint8)  # the light grey circle behind the view
        px, py = view_points(verts, yaw, pitch, 0.0)
        img[py, px] = 0
        im = Image.fromarray(img)
        im.save(os.path.join(folder, "%s_%s.png" % (name, label)))
        sheet.paste(im, (250 * i, 0))
    sheet.save(os.path.join(folder, "%s_sheet.png" % name))


# ---------------------------------------------------------------------------------------------

# Denser sampling on the face, with extra weight on the eyes, nose and mouth so that they
# show as darker patches in the point cloud, and on the ears.
FACE_AND_EARS = Warp([((0.0, -0.03, 0.24), (0.15, 0.2, 0.12), 0.6),
                      ((0.068, 0.06, 0.22), (0.05, 0.04, 0.05), 0.45),
                      ((-0.068, 0.06, 0.22), (0.05, 0.04, 0.05), 0.45),
                      ((0.0, 0.0, 0.27), (0.025, 0.07, 0.05), 0.6),
                      ((0.0, -0.108, 0.23), (0.06, 0.03, 0.05), 0.45),
                      ((0.23, 0.03, -0.01), (0.06, 0.09, 0.06), 0.45),
                      ((-0.23, 0.03, -0.01), (0.06, 0.09, 0.06), 0.45)])

MODELS = {
    "Head": dict(shape=HeadShape(), warp=FACE_AND_EARS, target=2500,
                 lo=(-0.36, -0.38, -0.40), hi=(0.36, 0.50, 0.40)),
    "HeadTalvane": dict(shape=HeadShape(width=0.94, face_len=1.08, nose=1.15, jaw=1.1,
                                        ear_tilt_deg=15.0, hair=0.018, headphones=True,
                                        scale=0.92),
                        warp=FACE_AND_EARS.scaled(0.92, 0.4), target=20000,
                        lo=(-0.36, -0.375, -0.40), hi=(0.36, 0.48, 0.40)),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--out", default=os.path.join(here, "..", "resources", "models"))
    ap.add_argument("--preview", default=None, help="folder for PNG previews")
    ap.add_argument("--only", default=None, help="build just this model (Head or HeadTalvane)")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for name, m in MODELS.items():
        if args.only and name != args.only:
            continue
        verts, normals, tris = build_mesh(m["shape"], m["warp"], m["lo"], m["hi"], m["target"])
        path = os.path.join(args.out, name + ".obj")
        if name == "Head":
            write_head_obj(path, verts, normals, m["shape"].colour(verts), tris)
        else:
            write_talvane_obj(path, verts, normals, tris)
        lo, hi = verts.min(axis=0), verts.max(axis=0)
        print("%s: %d vertices, %d faces, %d bytes, x %.4f..%.4f y %.4f..%.4f z %.4f..%.4f"
              % (name + ".obj", len(verts), len(tris), os.path.getsize(path),
                 lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]))
        if args.preview:
            write_previews(args.preview, name, verts)


if __name__ == "__main__":
    main()
