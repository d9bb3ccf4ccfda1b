#!/usr/bin/python3
"""Draw every picture of the resource bank into resources/.

Run from anywhere with /usr/bin/python3 (needs Debian's python3-pil). The output is
deterministic: running the script twice gives byte-identical files (no dates, no random
numbers, fixed encoder settings). Everything is drawn at 4x and box-filtered down, so edges
are antialiased and straight edges placed on whole pixels stay crisp.

    tools/generate_artwork.py                 draw all pictures and the contact sheet
    tools/generate_artwork.py --third-party   also refresh the copied Roboto font, its licence
                                              and the KISS FFT texts from Debian's packages
                                              (fonts-roboto-unhinted, libkissfft-dev)

Window geometry the backgrounds are drawn to (520 x 400, editor coordinates):

  * meters: inputs at x = 54, 64, 74, 84, outputs at x = 452 (L), 462 (R); each 3 x 209 at
    y = 65. A meter maps +10 dB to its top edge (y = 65) and -60 dB to its bottom edge
    (y = 274), linear in dB, so the scale mark for d dB is at y = 65 + (10 - d) * 209 / 70.
  * round display: the square (143, 43, 250, 250), circle centre (268, 168), radius 125;
    reset mark centred in (350, 238, 18, 18); view toggle at (418, 46, 19, 19).
  * knob images: Width frame centre (97, 362) (slider at 17, 324, drawn at +50, +8 from the
    central 60 x 60 of a frame), Yaw/Pitch/Roll frame centres (195, 360), (267, 360),
    (341, 360), Gain frame centre (475, 361) (slider at 395, 326, drawn at +45, 0).
  * channel-order legend at (51, 281, 38, 7): its letters sit under the four input meters.

Film strips are vertical stacks of 70 x 70 frames (frame k in rows 70k .. 70k + 69).

  bouton_AW_70x70.png            127 frames, arc from -135 deg to -135 + 270 k / 126 deg
  bouton_AW_Centre0_70x70_V3.png 127 frames, arc from 0 deg to -135 + 270 k / 126 deg
  bouton_G_70x70.png             127 frames, pointer at -135 + 270 k / 126 deg
  bouton_360_70x70.png           180 frames, dot at 2 (k + 1) deg (mod 360)

Angles are clockwise from the top (0 = up, 90 = right). The 360-degree strip puts frame 179
exactly at the top (the knob's zero, drawn for slider position 0.5), frame 44 at the right,
89 at the bottom and 134 at the left, so that frame floor(179 q) matches the rotation 360 q
at the whole-degree quarter turns; frame 0 is 2 deg past the top.

Frame marker (for tests that draw a knob through the look-and-feel and read the frame back):
every frame of every strip carries its index in three opaque pixels at frame-local
(33, 50), (34, 50), (35, 50), i.e. strip pixels (33..35, 70 k + 50). They lie inside the
knob's opaque body, which no arc, pointer or dot ever covers, and inside the central
60 x 60 that the Width look draws (it shows them at slider-local (78..80, 53)). Each pixel
has alpha 255; only the low two bits of its red, green and blue bytes are changed, which
leaves the knob's look as it was. The 360-degree strip has an open centre, so its marker sits
at frame-local (33..35, 69) instead, made opaque in the deck's colour:

    v(px)  = (R & 3) | (G & 3) << 2 | (B & 3) << 4        six bits per pixel
    v0 = v(33, 50), v1 = v(34, 50), v2 = v(35, 50)
    index  = v0 | v1 << 6
    check:   v2 == v0 ^ v1 ^ 0x2A                          (guards against a chance match)

Opaque pixels drawn at 1:1 with an integer offset keep their bytes exactly, whatever lies
under them, so the rule holds on the rendered image too (offsets: Width knob slider-local
(50 - 5, 8 - 5) from frame-local, Gain (45, 0), rotation knobs (0, 0)).
"""

import argparse
import gzip
import math
import os
import shutil
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
OUT = os.path.join(REPO, "resources")
FONT_FILE = os.path.join(OUT, "fonts", "Roboto-Regular.ttf")
DEBIAN_ROBOTO = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf"

S = 4  # supersampling factor

# Palette: the accent colours are the ones the look-and-feel and the goniometer use.
BLUE = (94, 197, 218)
GOLD = (206, 177, 111)
WHITESMOKE = (245, 245, 245)
YELLOW = (255, 214, 64)
TEXT_DIM = (146, 152, 161)
TEXT_FAINT = (104, 110, 119)
BG_TOP = (30, 33, 38)
BG_BOTTOM = (17, 19, 22)
WELL = (14, 15, 18)
CRIMSON = (196, 0, 44)

# Meter geometry in editor pixels.
METER_Y = 65
METER_H = 209
IN_METER_X = [54, 64, 74, 84]
OUT_METER_X = [452, 462]
CIRCLE = (143, 43, 250, 250)
CX, CY, CR = 268, 168, 125


def db_to_y(db):
    """Editor y of a dB value on a meter: +10 at the top edge, -60 at the bottom edge."""
    return METER_Y + (10.0 - db) * METER_H / 70.0


# ----------------------------------------------------------------------------- helpers

_fonts = {}


def font(size):
    """Roboto at an editor pixel size, scaled for the 4x canvas."""
    key = int(round(size * S))
    if key not in _fonts:
        path = FONT_FILE if os.path.exists(FONT_FILE) else DEBIAN_ROBOTO
        _fonts[key] = ImageFont.truetype(path, key)
    return _fonts[key]


def rgba(c, a=1.0):
    return (c[0], c[1], c[2], int(round(255 * a)))


def mix(c0, c1, t):
    return tuple(int(round(a + (b - a) * t)) for a, b in zip(c0, c1))


def up(v):
    """Editor pixels to canvas pixels."""
    return v * S


def box(x, y, w, h):
    return [up(x), up(y), up(x + w) - 1, up(y + h) - 1]


def vgradient(size, stops):
    """RGBA image of the given size with a vertical gradient through (t, rgba) stops."""
    w, h = size
    col = Image.new("RGBA", (1, h))
    px = []
    for y in range(h):
        t = y / max(1, h - 1)
        for i in range(len(stops) - 1):
            t0, c0 = stops[i]
            t1, c1 = stops[i + 1]
            if t <= t1 or i == len(stops) - 2:
                u = 0.0 if t1 == t0 else min(1.0, max(0.0, (t - t0) / (t1 - t0)))
                px.append(mix(c0, c1, u))
                break
    col.putdata(px)
    return col.resize((w, h), Image.NEAREST)


def radial(size, inner, outer, centre=None, radius=None):
    """RGBA radial blend from inner (at centre) to outer (at radius and beyond)."""
    w, h = size
    cx, cy = centre if centre else (w / 2.0, h / 2.0)
    r = radius if radius else min(w, h) / 2.0
    # The blend factor is computed at a quarter of the size and smoothed up: gradients are
    # slow, so the coarse grid is invisible, and per-pixel Python stays cheap.
    sw, sh = max(1, w // S), max(1, h // S)
    vals = []
    for y in range(sh):
        dy = (y + 0.5) * h / sh - cy
        for x in range(sw):
            dx = (x + 0.5) * w / sw - cx
            vals.append(min(255, int(round(255.0 * math.hypot(dx, dy) / r))))
    mask = Image.new("L", (sw, sh))
    mask.putdata(vals)
    mask = mask.resize((w, h), Image.BILINEAR)
    a = Image.new("RGBA", (w, h), inner)
    b = Image.new("RGBA", (w, h), outer)
    return Image.composite(b, a, mask)


def circle_mask(size, cx, cy, r):
    m = Image.new("L", size, 0)
    ImageDraw.Draw(m).ellipse([cx - r, cy - r, cx + r, cy + r], fill=255)
    return m


def paste_masked(dst, src, mask, at=(0, 0)):
    layer = Image.new("RGBA", dst.size, (0, 0, 0, 0))
    layer.paste(src, at, mask)
    dst.alpha_composite(layer)


def overlay(dst):
    """A transparent layer the size of dst, with a drawer; composite it back with flatten()."""
    layer = Image.new("RGBA", dst.size, (0, 0, 0, 0))
    return layer, ImageDraw.Draw(layer)


class Over:
    """`with Over(img) as d:` draws on a fresh layer that is then blended onto img; ImageDraw
    alone would replace pixels rather than blend translucent colours."""

    def __init__(self, img):
        self.img = img

    def __enter__(self):
        self.layer = Image.new("RGBA", self.img.size, (0, 0, 0, 0))
        return ImageDraw.Draw(self.layer)

    def __exit__(self, *exc):
        self.img.alpha_composite(self.layer)


def text(img, xy, s, size, fill, anchor="mm", weight=0.0, tracking=0.0):
    """Draw text at editor coordinates. weight adds a stroke (in editor px) for a bolder cut;
    tracking adds letter spacing in editor px."""
    layer, d = overlay(img)
    f = font(size)
    x, y = up(xy[0]), up(xy[1])
    sw = int(round(weight * S))
    if tracking == 0.0:
        d.text((x, y), s, font=f, fill=fill, anchor=anchor, stroke_width=sw, stroke_fill=fill)
    else:
        widths = [f.getlength(ch) for ch in s]
        total = sum(widths) + up(tracking) * (len(s) - 1)
        if anchor[0] == "m":
            x -= total / 2.0
        elif anchor[0] == "r":
            x -= total
        for ch, cw in zip(s, widths):
            d.text((x, y), ch, font=f, fill=fill, anchor="l" + anchor[1], stroke_width=sw,
                   stroke_fill=fill)
            x += cw + up(tracking)
    img.alpha_composite(layer)


def polar(cx, cy, r, deg):
    """Point at angle deg clockwise from the top."""
    a = math.radians(deg)
    return (cx + r * math.sin(a), cy - r * math.cos(a))


def arc(d, cx, cy, r, deg0, deg1, fill, width, round_caps=True):
    """Arc between two clockwise-from-top angles (deg0 <= deg1), canvas units."""
    if deg1 - deg0 < 1e-6:
        return
    bb = [cx - r, cy - r, cx + r, cy + r]
    d.arc(bb, deg0 - 90, deg1 - 90, fill=fill, width=int(round(width)))
    if round_caps:
        rc = r - width / 2.0
        for deg in (deg0, deg1):
            px, py = polar(cx, cy, rc, deg)
            d.ellipse([px - width / 2.0, py - width / 2.0, px + width / 2.0, py + width / 2.0],
                      fill=fill)


def downsample(img):
    """Box-filter the 4x canvas to final size, in premultiplied alpha so edges keep colour."""
    if img.mode == "RGBA":
        return img.convert("RGBa").reduce(S).convert("RGBA")
    return img.reduce(S)


def save_png(img, name, **kw):
    path = os.path.join(OUT, name)
    img.save(path, "PNG", optimize=True, **kw)
    return path


# ----------------------------------------------------------------------------- backgrounds

def draw_maker_mark(img, cx, cy, r, ring, accent, width):
    """The maker's mark: a ring with an accent quarter and a short tail (a stylised Q)."""
    layer, d = overlay(img)
    c = (up(cx), up(cy))
    R = up(r)
    w = up(width)
    d.ellipse([c[0] - R, c[1] - R, c[0] + R, c[1] + R], outline=ring, width=int(w))
    arc(d, c[0], c[1], R, -40, 50, accent, w)
    t0 = polar(c[0], c[1], R * 0.55, 135)
    t1 = polar(c[0], c[1], R * 1.35, 135)
    d.line([t0, t1], fill=ring, width=int(w))
    img.alpha_composite(layer)


def draw_header(img):
    W = up(520)
    img.alpha_composite(vgradient((W, up(30)), [(0, rgba((38, 41, 47))), (1, rgba((24, 26, 30)))]))
    layer, d = overlay(img)
    d.rectangle([0, up(30) - S, W, up(30) - 1], fill=rgba((8, 9, 11)))
    d.rectangle([0, up(29) - S, W, up(29) - 1], fill=rgba((52, 56, 63)))
    img.alpha_composite(layer)
    # A short accent line under the maker's logo, fading out to the right.
    fade = Image.new("RGBA", (up(180), S), (0, 0, 0, 0))
    fd = ImageDraw.Draw(fade)
    for x in range(up(180)):
        fd.point([(x, y) for y in range(S)], fill=rgba(BLUE, 0.85 * (1.0 - x / up(180.0)) ** 1.5))
    img.alpha_composite(fade, (0, up(29) - S))

    # Maker's logo, left (the invisible logo button covers 0..180 x 0..28).
    draw_maker_mark(img, 20, 14.5, 6.5, rgba(WHITESMOKE), rgba(BLUE), 1.7)
    text(img, (33, 15), "QUENDAL", 12.5, rgba(WHITESMOKE), anchor="lm", weight=0.25, tracking=2.2)

    # Product name, right, before the gear button at x = 482.
    text(img, (468, 15.5), "Vorlan", 17, rgba(WHITESMOKE), anchor="rm", weight=0.3)
    # "FOA -> BINAURAL", with a drawn arrow (Roboto has no arrow glyph); it must end
    # short of the partner logo place (233..301).
    f = font(7.5)
    w_b = (f.getlength("BINAURAL") + up(0.6) * 7) / S
    right = 402
    text(img, (right, 15.5), "BINAURAL", 7.5, rgba(TEXT_DIM), anchor="rm", tracking=0.6)
    ax1 = right - w_b - 4
    ax0 = ax1 - 9
    text(img, (ax0 - 4, 15.5), "FOA", 7.5, rgba(TEXT_DIM), anchor="rm", tracking=0.6)
    with Over(img) as d:
        d.line([(up(ax0), up(15.5)), (up(ax1), up(15.5))], fill=rgba(BLUE), width=S)
        d.polygon([(up(ax1 + 0.8), up(15.5)), (up(ax1 - 2.2), up(13.6)), (up(ax1 - 2.2), up(17.4))],
                  fill=rgba(BLUE))
        d.rectangle(box(409, 9, 1, 13), fill=rgba((70, 75, 83)))


def draw_panel(img, x, y, w, h, radius=6, fill=WELL, alpha=0.85):
    layer, d = overlay(img)
    d.rounded_rectangle(box(x, y, w, h), radius=up(radius), fill=rgba(fill, alpha),
                        outline=rgba((44, 48, 55)), width=S)
    # A hairline light on the lower edge, so the well reads as recessed.
    d.rounded_rectangle([up(x) + S, up(y + h) - 2 * S, up(x + w) - S - 1, up(y + h) - S - 1],
                        radius=S, fill=rgba((255, 255, 255), 0.03))
    img.alpha_composite(layer)


def meter_colour(row):
    """Colour of the meter strip at a row of its 143 rows."""
    red, orange, yellow, green = (255, 1, 1), (255, 140, 16), (251, 255, 99), (59, 240, 40)
    if row <= 20:
        return red
    if row <= 29:
        return mix(red, orange, (row - 20) / 9.0)
    if row <= 37:
        return mix(orange, yellow, (row - 29) / 8.0)
    if row <= 110:
        return mix(yellow, green, (row - 37) / 73.0)
    return green


def draw_meter_block(img, xs, scale_side, title, foot_labels):
    """Slots behind the meters at xs, a dB scale on scale_side ('left' or 'right')."""
    layer, d = overlay(img)
    x_first, x_last = xs[0], xs[-1] + 3
    # Grid line per 10 dB across the slot group, faint.
    for db in range(10, -70, -10):
        y = db_to_y(db)
        d.rectangle([up(x_first - 4), up(y) - S / 2, up(x_last + 4), up(y) + S / 2 - 1],
                    fill=rgba((255, 255, 255), 0.09))
    img.alpha_composite(layer)
    layer, d = overlay(img)
    for x in xs:
        d.rectangle(box(x - 1, METER_Y - 1, 5, METER_H + 2), fill=rgba((5, 6, 7)))
    img.alpha_composite(layer)
    layer, d = overlay(img)
    for x in xs:
        # Unlit meter: the strip's colours, very dim, exactly under the meter.
        for row in range(METER_H * S):
            c = meter_colour(int(row * 143 / (METER_H * S)))
            d.line([(up(x), up(METER_Y) + row), (up(x + 3) - 1, up(METER_Y) + row)],
                   fill=rgba(c, 0.13))
    img.alpha_composite(layer)

    for db in range(10, -70, -10):
        y = db_to_y(db)
        label = ("+" if db > 0 else "\u2212" if db < 0 else "") + str(abs(db))
        col = rgba(WHITESMOKE, 0.8) if db == 0 else rgba(TEXT_DIM)
        if scale_side == "left":
            text(img, (x_first - 7, y), label, 8, col, anchor="rm")
        else:
            text(img, (x_last + 7, y), label, 8, col, anchor="lm")
    centre = (x_first + x_last) / 2.0
    text(img, (centre, 52), title, 9, rgba(WHITESMOKE), anchor="mm", weight=0.15, tracking=1.2)
    for x, s in foot_labels:
        text(img, (x + 1.5, 284.5), s, 8, rgba(TEXT_DIM), anchor="mm", weight=0.1)


def draw_head_face(img):
    """Light grey disc under the 3D head (drawn as black points on it)."""
    size = (up(250), up(250))
    disc = radial(size, rgba((226, 228, 231)), rgba((178, 182, 188)),
                  centre=(up(108), up(100)), radius=up(170))
    layer, d = overlay(disc)
    c = up(125)
    for rr, a in ((0.5, 0.07), (0.8, 0.06)):
        r = up(125 * rr)
        d.ellipse([c - r, c - r, c + r, c + r], outline=rgba((60, 66, 74), a * 2.2), width=S)
    # Rim ticks every 30 degrees, longer at the quarters, kept short so the head stays the
    # subject.
    for deg in range(0, 360, 30):
        r0, r1 = (up(114), up(122)) if deg % 90 == 0 else (up(117), up(122))
        p0, p1 = polar(c, c, r0, deg), polar(c, c, r1, deg)
        d.line([p0, p1], fill=rgba((70, 76, 84), 0.55), width=int(1.2 * S))
    # Front mark.
    d.polygon([polar(c, c, up(108), 0), polar(c, c, up(102), -4), polar(c, c, up(102), 4)],
              fill=rgba(BLUE, 0.9))
    disc.alpha_composite(layer)
    mask = circle_mask(size, c - 0.5, c - 0.5, up(125) - 0.5)
    paste_masked(img, disc, mask, (up(CIRCLE[0]), up(CIRCLE[1])))

    # Reset mark: a small circled R where the reset button lies (350, 238, 18, 18).
    layer, d = overlay(img)
    mx, my, mr = up(359), up(247), up(7.5)
    d.ellipse([mx - mr, my - mr, mx + mr, my + mr], fill=rgba((238, 240, 242)),
              outline=rgba((88, 94, 103)), width=int(1.3 * S))
    img.alpha_composite(layer)
    text(img, (359.1, 247.2), "R", 9, rgba((70, 76, 85)), anchor="mm", weight=0.25)


def draw_scope_face(img):
    """Dark disc with the goniometer face: rings, axes, L/R/M/S marks and four lobes."""
    size = (up(250), up(250))
    c = up(125)
    disc = radial(size, rgba((30, 36, 44)), rgba((11, 13, 16)), centre=(c, up(110)),
                  radius=up(150))
    d = ImageDraw.Draw(disc)

    # Four lobes along the L and R diagonals: r = 0.86 R |sin 2 phi|.
    lobes, ld = overlay(disc)
    for k in range(4):
        pts = []
        for i in range(0, 91):
            phi = math.radians(k * 90 + i)
            rr = up(125 * 0.86) * abs(math.sin(2 * phi))
            pts.append((c + rr * math.cos(phi), c - rr * math.sin(phi)))
        ld.polygon(pts, fill=rgba(BLUE, 0.05), outline=None)
        ld.line(pts + [pts[0]], fill=rgba(BLUE, 0.17), width=int(1.1 * S), joint="curve")
    lobes = lobes.filter(ImageFilter.GaussianBlur(S * 0.6))
    disc.alpha_composite(lobes)

    layer, d = overlay(disc)
    for rr in (0.25, 0.5, 0.75):
        r = up(125 * rr)
        d.ellipse([c - r, c - r, c + r, c + r], outline=rgba((255, 255, 255), 0.07), width=S)
    r = up(118)
    d.line([(c, c - r), (c, c + r)], fill=rgba((255, 255, 255), 0.13), width=S)
    d.line([(c - r, c), (c + r, c)], fill=rgba((255, 255, 255), 0.13), width=S)
    # L and R axes, dashed: a left-only signal draws the upper-left to lower-right diagonal.
    for deg in (45, 135, 225, 315):
        for i in range(0, 20):
            r0, r1 = up(6 + i * 6), up(9 + i * 6)
            if r1 > up(116):
                break
            d.line([polar(c, c, r0, deg), polar(c, c, r1, deg)], fill=rgba(BLUE, 0.28), width=S)
    # Small ticks on the rim every 15 degrees.
    for deg in range(0, 360, 15):
        r0 = up(117) if deg % 45 else up(113)
        d.line([polar(c, c, r0, deg), polar(c, c, up(122), deg)],
               fill=rgba((255, 255, 255), 0.22 if deg % 45 == 0 else 0.12), width=S)
    disc.alpha_composite(layer)
    mask = circle_mask(size, c - 0.5, c - 0.5, up(125) - 0.5)
    paste_masked(img, disc, mask, (up(CIRCLE[0]), up(CIRCLE[1])))

    for s, deg, rr in (("M", 0, 104), ("L", 315, 104), ("R", 45, 104), ("S", 270, 104),
                       ("S", 90, 104)):
        px, py = polar(CX, CY, rr, deg)
        col = rgba(BLUE, 0.95) if s in "LR" else rgba(WHITESMOKE, 0.7)
        text(img, (px, py), s, 9, col, anchor="mm", weight=0.15)


def draw_circle_frame(img):
    layer, d = overlay(img)
    c = (up(CX), up(CY))
    for r, col, w in ((128.5, rgba((6, 7, 9), 0.9), 3.0), (125.8, rgba((60, 66, 75)), 1.0)):
        R = up(r)
        d.ellipse([c[0] - R, c[1] - R, c[0] + R, c[1] + R], outline=col, width=int(w * S))
    img.alpha_composite(layer)


def draw_knob_deck(img):
    draw_panel(img, 10, 300, 376, 96, radius=7, fill=(15, 16, 19), alpha=0.8)
    # Gold area behind the gain knob.
    gx, gy, gw, gh = 391, 300, 119, 96
    grad = vgradient((up(gw), up(gh)), [(0, rgba(GOLD, 0.34)), (0.55, rgba(GOLD, 0.2)),
                                        (1, rgba(GOLD, 0.12))])
    m = Image.new("L", grad.size, 0)
    ImageDraw.Draw(m).rounded_rectangle([0, 0, grad.size[0] - 1, grad.size[1] - 1],
                                        radius=up(7), fill=255)
    paste_masked(img, grad, m, (up(gx), up(gy)))
    layer, d = overlay(img)
    d.rounded_rectangle(box(gx, gy, gw, gh), radius=up(7), outline=rgba(GOLD, 0.75), width=S)
    d.rectangle(box(gx + 8, gy + 1, gw - 16, 1), fill=rgba((255, 240, 200), 0.25))
    # Separators: Width | Yaw Pitch Roll.
    d.rectangle(box(146, 310, 1, 76), fill=rgba((255, 255, 255), 0.06))
    img.alpha_composite(layer)

    for s, x in (("Width", 97), ("Yaw", 195), ("Pitch", 267), ("Roll", 341)):
        text(img, (x, 311), s, 10.5, rgba(WHITESMOKE), anchor="mm", weight=0.12, tracking=0.3)
    text(img, (475, 311), "Gain", 10.5, rgba((240, 216, 160)), anchor="mm", weight=0.12,
         tracking=0.3)
    # Travel ends of the width and gain knobs.
    for (kx, ky), lo, hi, col in (((97, 362), "0", "100", TEXT_FAINT),
                                  ((475, 361), "\u221290", "+10", (172, 150, 100))):
        for s, deg in ((lo, -135), (hi, 135)):
            px, py = polar(kx, ky, 33, deg)
            text(img, (px, py + 1), s, 7, rgba(col), anchor="mm")


def draw_background(mode):
    W, H = up(520), up(400)
    img = vgradient((W, H), [(0, rgba(BG_TOP)), (1, rgba(BG_BOTTOM))])
    # Soft light from the top centre, behind the display.
    glow = radial((W, H), rgba((60, 70, 82), 0.35), rgba((60, 70, 82), 0.0),
                  centre=(up(268), up(150)), radius=up(260))
    img.alpha_composite(glow)
    draw_header(img)
    draw_panel(img, 10, 38, 88, 258)
    draw_panel(img, 440, 38, 70, 258)
    draw_meter_block(img, IN_METER_X, "left", "IN", [])
    draw_meter_block(img, OUT_METER_X, "right", "OUT", [(452, "L"), (462, "R")])
    draw_circle_frame(img)
    if mode == "head":
        draw_head_face(img)
    else:
        draw_scope_face(img)
    # A quiet plate for the view toggle button (418, 46, 19, 19).
    layer, d = overlay(img)
    d.rounded_rectangle(box(415, 43, 25, 25), radius=up(5), fill=rgba((10, 11, 13), 0.7),
                        outline=rgba((50, 55, 62)), width=S)
    img.alpha_composite(layer)
    draw_knob_deck(img)
    return downsample(img).convert("RGB")


# ----------------------------------------------------------------------------- knob strips

FRAME = 70
FS = FRAME * S
KC = FS / 2.0  # knob centre on the 4x frame canvas
MARKER_PIXELS = ((33, 50), (34, 50), (35, 50))
# The rotation knobs are a ring with an open centre (the degree label shows through it), so
# their marker sits on the bottom row, made opaque in the colour of the deck behind the knob.
RING_MARKER_PIXELS = ((33, 69), (34, 69), (35, 69))
DECK = (15, 16, 19)


def make_opaque_over_deck(frame, pixels):
    for x, y in pixels:
        r, g, b, a = frame.getpixel((x, y))
        t = a / 255.0
        frame.putpixel((x, y), tuple(round(c * t + d * (1 - t)) for c, d in zip((r, g, b), DECK)) + (255,))


def put_marker(frame, index, pixels=MARKER_PIXELS):
    v0, v1 = index & 63, (index >> 6) & 63
    for (x, y), v in zip(pixels, (v0, v1, v0 ^ v1 ^ 0x2A)):
        r, g, b, a = frame.getpixel((x, y))
        assert a == 255, "frame marker must sit on an opaque pixel"
        frame.putpixel((x, y), ((r & ~3) | (v & 3), (g & ~3) | ((v >> 2) & 3),
                                (b & ~3) | ((v >> 4) & 3), 255))


def read_marker(frame, pixels=MARKER_PIXELS):
    """Decode rule, as documented at the top; used to check every written frame."""
    vs = []
    for x, y in pixels:
        r, g, b, a = frame.getpixel((x, y))
        if a != 255:
            return None
        vs.append((r & 3) | (g & 3) << 2 | (b & 3) << 4)
    if vs[2] != vs[0] ^ vs[1] ^ 0x2A:
        return None
    return vs[0] | vs[1] << 6


def soft_shadow(r, dy, blur, alpha):
    sh = Image.new("RGBA", (FS, FS), (0, 0, 0, 0))
    ImageDraw.Draw(sh).ellipse([KC - r, KC - r + dy, KC + r, KC + r + dy], fill=(0, 0, 0, alpha))
    return sh.filter(ImageFilter.GaussianBlur(blur))


def dark_knob_base(track_span):
    """Dark knob body with a recessed track ring; used by both arc strips."""
    base = Image.new("RGBA", (FS, FS), (0, 0, 0, 0))
    d = ImageDraw.Draw(base)
    rt = up(25.5)
    arc(d, KC, KC, rt, track_span[0], track_span[1], rgba((8, 9, 11)), up(5))
    arc(d, KC, KC, rt - up(0.5), track_span[0], track_span[1], rgba((40, 44, 50)), up(4))
    base.alpha_composite(soft_shadow(up(18.5), up(1.5), up(1.5), 200))
    rb = up(18.5)
    body = radial((FS, FS), rgba((70, 75, 84)), rgba((26, 28, 32)), centre=(KC - up(6), KC - up(8)),
                  radius=up(26))
    paste_masked(base, body, circle_mask((FS, FS), KC, KC, rb))
    with Over(base) as d:
        d.ellipse([KC - rb, KC - rb, KC + rb, KC + rb], outline=rgba((90, 96, 106), 0.9), width=S)
    rb2 = rb - up(3)
    with Over(base) as d:
        d.ellipse([KC - rb2, KC - rb2, KC + rb2, KC + rb2], outline=rgba((0, 0, 0), 0.25),
                  width=S)
    return base


def arc_layer(a0, a1, pointer_deg, start_dot):
    """Blue value arc from a0 to a1 with a glow, a pointer line on the body, optional dot."""
    layer = Image.new("RGBA", (FS, FS), (0, 0, 0, 0))
    d = ImageDraw.Draw(layer)
    rt = up(25.5) - up(0.5)
    if a1 - a0 > 0.05:
        glow = Image.new("RGBA", (FS, FS), (0, 0, 0, 0))
        arc(ImageDraw.Draw(glow), KC, KC, rt + up(1), a0, a1, rgba(BLUE, 0.55), up(6))
        layer.alpha_composite(glow.filter(ImageFilter.GaussianBlur(up(1.2))))
        d = ImageDraw.Draw(layer)
        arc(d, KC, KC, rt, a0, a1, rgba(BLUE), up(4))
    p0 = polar(KC, KC, up(6.5), pointer_deg)
    p1 = polar(KC, KC, up(15), pointer_deg)
    d.line([p0, p1], fill=rgba(WHITESMOKE), width=int(up(2.2)))
    for p in (p0, p1):
        d.ellipse([p[0] - up(1.1), p[1] - up(1.1), p[0] + up(1.1), p[1] + up(1.1)],
                  fill=rgba(WHITESMOKE))
    if start_dot is not None:
        px, py = polar(KC, KC, rt - up(2), start_dot)
        rr = up(2.6)
        d.ellipse([px - rr, py - rr, px + rr, py + rr], fill=rgba(YELLOW))
    return layer


def strip_aw(frames=127):
    base = dark_knob_base((-135, 135))
    out = []
    for k in range(frames):
        a = -135 + 270.0 * k / (frames - 1)
        f = base.copy()
        f.alpha_composite(arc_layer(-135, a, a, -135 if k == 0 else None))
        out.append(downsample(f))
    return out


def strip_aw_centre(frames=127):
    base = dark_knob_base((-135, 135))
    d = ImageDraw.Draw(base)
    # A notch at the top marks the centre the arc grows from.
    d.line([polar(KC, KC, up(28.5), 0), polar(KC, KC, up(31.5), 0)], fill=rgba(TEXT_DIM),
           width=int(up(1.4)))
    out = []
    for k in range(frames):
        a = -135 + 270.0 * k / (frames - 1)
        f = base.copy()
        f.alpha_composite(arc_layer(min(0, a), max(0, a), a, None))
        out.append(downsample(f))
    return out


def strip_gain(frames=127):
    base = Image.new("RGBA", (FS, FS), (0, 0, 0, 0))
    d = ImageDraw.Draw(base)
    # Scale dots along the 270-degree travel.
    for i in range(11):
        deg = -135 + 27.0 * i
        px, py = polar(KC, KC, up(30), deg)
        rr = up(1.15 if i in (0, 10) else 0.8)
        d.ellipse([px - rr, py - rr, px + rr, py + rr], fill=rgba((58, 48, 24), 0.9))
    base.alpha_composite(soft_shadow(up(24), up(2), up(2), 190))
    rb = up(24)
    # Brushed silver: a light-to-dark body with a conic sheen.
    body = radial((FS, FS), rgba((246, 247, 249)), rgba((150, 154, 160)),
                  centre=(KC - up(8), KC - up(10)), radius=up(34))
    sheen = Image.new("RGBA", (FS, FS), (0, 0, 0, 0))
    sd = ImageDraw.Draw(sheen)
    for i in range(0, 360, 3):
        t = 0.5 + 0.5 * math.cos(math.radians(2 * (i - 20)))
        sd.pieslice([KC - rb, KC - rb, KC + rb, KC + rb], i - 90, i - 87,
                    fill=rgba((255, 255, 255) if t > 0.5 else (90, 94, 100), abs(t - 0.5) * 0.3))
    body.alpha_composite(sheen.filter(ImageFilter.GaussianBlur(up(0.8))))
    paste_masked(base, body, circle_mask((FS, FS), KC, KC, rb))
    d = ImageDraw.Draw(base)
    d.ellipse([KC - rb, KC - rb, KC + rb, KC + rb], outline=rgba((110, 114, 120)), width=S)
    ri = rb - up(1.2)
    with Over(base) as d:
        d.arc([KC - ri, KC - ri, KC + ri, KC + ri], 190, 320, fill=rgba((255, 255, 255), 0.8),
              width=S)
    # Inner cap, slightly concave.
    rc = up(15)
    cap = radial((FS, FS), rgba((178, 182, 188)), rgba((232, 234, 237)),
                 centre=(KC - up(4), KC - up(5)), radius=up(20))
    paste_masked(base, cap, circle_mask((FS, FS), KC, KC, rc))
    with Over(base) as d:
        d.ellipse([KC - rc, KC - rc, KC + rc, KC + rc], outline=rgba((140, 144, 150), 0.8),
                  width=S)

    mid = (frames - 1) // 2
    out = []
    for k in range(frames):
        a = -135 + 270.0 * k / (frames - 1)
        f = base.copy()
        layer = Image.new("RGBA", (FS, FS), (0, 0, 0, 0))
        ld = ImageDraw.Draw(layer)
        p0, p1 = polar(KC, KC, up(8), a), polar(KC, KC, up(21.5), a)
        glow = Image.new("RGBA", (FS, FS), (0, 0, 0, 0))
        ImageDraw.Draw(glow).line([p0, p1], fill=rgba((20, 90, 110), 0.5), width=int(up(4.5)))
        layer.alpha_composite(glow.filter(ImageFilter.GaussianBlur(up(0.8))))
        ld = ImageDraw.Draw(layer)
        ld.line([p0, p1], fill=rgba((52, 170, 196)), width=int(up(3)))
        for p in (p0, p1):
            r = up(1.5)
            ld.ellipse([p[0] - r, p[1] - r, p[0] + r, p[1] + r], fill=rgba((52, 170, 196)))
        if k == mid:
            # Unity gain: a yellow tick above the knob.
            q0, q1 = polar(KC, KC, up(27.5), 0), polar(KC, KC, up(33), 0)
            ld.line([q0, q1], fill=rgba(YELLOW), width=int(up(2.4)))
        f.alpha_composite(layer)
        out.append(downsample(f))
    return out


def strip_360(frames=180):
    base = Image.new("RGBA", (FS, FS), (0, 0, 0, 0))
    d = ImageDraw.Draw(base)
    rr = up(29)
    # Dashed ring: 36 dashes, a dash every 10 degrees.
    for i in range(36):
        deg = i * 10
        span = 5.0
        d.arc([KC - rr, KC - rr, KC + rr, KC + rr], deg - 90 - span / 2, deg - 90 + span / 2,
              fill=rgba((120, 127, 137)), width=int(up(1.6)))
    # An open centre: the knob's degree label lies under it.
    rb = up(22)
    d.ellipse([KC - rb, KC - rb, KC + rb, KC + rb], outline=rgba((74, 80, 90), 0.7), width=S)
    out = []
    for k in range(frames):
        deg = (2 * (k + 1)) % 360
        f = base.copy()
        px, py = polar(KC, KC, rr - up(0.8), deg)
        glow = Image.new("RGBA", (FS, FS), (0, 0, 0, 0))
        g = up(5.5)
        ImageDraw.Draw(glow).ellipse([px - g, py - g, px + g, py + g], fill=rgba(BLUE, 0.6))
        f.alpha_composite(glow.filter(ImageFilter.GaussianBlur(up(1.6))))
        layer = Image.new("RGBA", (FS, FS), (0, 0, 0, 0))
        ld = ImageDraw.Draw(layer)
        r = up(3.6)
        ld.ellipse([px - r, py - r, px + r, py + r], fill=rgba(BLUE))
        r = up(1.3)
        ld.ellipse([px - r - up(0.6), py - r - up(0.6), px + r - up(0.6), py + r - up(0.6)],
                   fill=rgba((210, 244, 250), 0.8))
        f.alpha_composite(layer)
        small = downsample(f)
        make_opaque_over_deck(small, RING_MARKER_PIXELS)
        out.append(small)
    return out


def save_strip(frames, name, pixels=MARKER_PIXELS):
    strip = Image.new("RGBA", (FRAME, FRAME * len(frames)), (0, 0, 0, 0))
    for k, fr in enumerate(frames):
        put_marker(fr, k, pixels)
        assert read_marker(fr, pixels) == k
        strip.paste(fr, (0, FRAME * k))
    save_png(strip, name)
    return strip


# ----------------------------------------------------------------------------- small pictures

def vu_meter():
    img = Image.new("RGBA", (10, 143))
    for y in range(143):
        for x in range(10):
            img.putpixel((x, y), meter_colour(y) + (255,))
    return img


def gear(size=22, colour=(255, 255, 255)):
    n = size * S
    img = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    c = n / 2.0
    teeth, r_out, r_in = 8, n * 0.47, n * 0.36
    pts = []
    for i in range(teeth * 4):
        # Each tooth: flat top over a quarter of its pitch, flanks over a quarter each.
        ang = 2 * math.pi * i / (teeth * 4) - math.pi / 2
        r = r_out if i % 4 in (0, 1) else r_in
        off = math.pi / (teeth * 4)
        a = ang + (off if i % 4 in (1, 3) else -off) * 0.35
        pts.append((c + r * math.cos(a), c + r * math.sin(a)))
    d.polygon(pts, fill=rgba(colour))
    rh = n * 0.16
    d.ellipse([c - rh, c - rh, c + rh, c + rh], fill=(0, 0, 0, 0))
    return downsample(img)


def icon_scope(size=19):
    n = size * S
    img = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    c = n / 2.0
    r = n * 0.24
    off = n * 0.2
    fill = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    fd = ImageDraw.Draw(fill)
    for dx, dy in ((-1, -1), (1, -1), (-1, 1), (1, 1)):
        x, y = c + dx * off * 0.72, c + dy * off * 0.72
        fd.ellipse([x - r, y - r, x + r, y + r], fill=rgba(BLUE, 0.22))
    img.alpha_composite(fill)
    d = ImageDraw.Draw(img)
    for dx, dy in ((-1, -1), (1, -1), (-1, 1), (1, 1)):
        x, y = c + dx * off * 0.72, c + dy * off * 0.72
        d.ellipse([x - r, y - r, x + r, y + r], outline=rgba(BLUE), width=int(1.3 * S))
    return downsample(img)


def icon_cube(size=19):
    n = size * S
    img = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    c = n / 2.0
    s = n * 0.40
    h = s * 0.5
    top = [(c, c - s), (c + s * 0.87, c - h), (c, c), (c - s * 0.87, c - h)]
    left = [(c - s * 0.87, c - h), (c, c), (c, c + s), (c - s * 0.87, c + h)]
    right = [(c + s * 0.87, c - h), (c + s * 0.87, c + h), (c, c + s), (c, c)]
    d.polygon(top, fill=rgba(BLUE, 0.55))
    d.polygon(left, fill=rgba(BLUE, 0.3))
    d.polygon(right, fill=rgba(BLUE, 0.15))
    w = int(1.3 * S)
    outline = [(c, c - s), (c + s * 0.87, c - h), (c + s * 0.87, c + h), (c, c + s),
               (c - s * 0.87, c + h), (c - s * 0.87, c - h), (c, c - s)]
    d.line(outline, fill=rgba(BLUE), width=w, joint="curve")
    d.line([(c - s * 0.87, c - h), (c, c), (c + s * 0.87, c - h)], fill=rgba(BLUE), width=w,
           joint="curve")
    d.line([(c, c), (c, c + s)], fill=rgba(BLUE), width=w)
    return downsample(img)


def partner_logo(background):
    """68 x 30 opaque logo drawn on the header strip it covers (233, 0), so it blends in."""
    img = background.crop((233, 0, 301, 30)).resize((68 * S, 30 * S), Image.NEAREST)
    img = img.convert("RGBA")
    d = ImageDraw.Draw(img)
    # Headphone glyph: a head band arc and two ear cups.
    gx, gy, gr = up(11), up(15.5), up(7.2)
    d.arc([gx - gr, gy - gr, gx + gr, gy + gr], 180, 360, fill=rgba(WHITESMOKE), width=int(1.6 * S))
    for sx in (-1, 1):
        x = gx + sx * gr
        d.rounded_rectangle([x - up(2.1), gy - up(1), x + up(2.1), gy + up(6)], radius=up(1.4),
                            fill=rgba(BLUE if sx < 0 else WHITESMOKE))
    text(img, (22, 14.5), "Talvane", 11.5, rgba(WHITESMOKE), anchor="lm", weight=0.2, tracking=0.4)
    text(img, (22.5, 23.5), "HEADPHONES", 5, rgba(TEXT_DIM), anchor="lm", tracking=0.9)
    return downsample(img).convert("RGB")


# 5 x 7 pixel glyphs for the channel-order legend.
GLYPHS = {
    "W": ["X...X", "X...X", "X...X", "X.X.X", "X.X.X", "XX.XX", "X...X"],
    "X": ["X...X", "X...X", ".X.X.", "..X..", ".X.X.", "X...X", "X...X"],
    "Y": ["X...X", "X...X", ".X.X.", "..X..", "..X..", "..X..", "..X.."],
    "Z": ["XXXXX", "....X", "...X.", "..X..", ".X...", "X....", "XXXXX"],
}


def legend(letters):
    """38 x 7: each letter centred on column 4 + 10 i, right under input meter i."""
    img = Image.new("RGBA", (38, 7), (0, 0, 0, 0))
    for i, ch in enumerate(letters):
        for y, row in enumerate(GLYPHS[ch]):
            for x, on in enumerate(row):
                if on == "X":
                    img.putpixel((2 + 10 * i + x, y), rgba(WHITESMOKE))
    return img


CARD_BOTTOM = 270


def welcome_card():
    W, H = up(220), up(280)
    img = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    # The card stops short of the picture's last rows: the window places it so that they would
    # cover the knob captions.
    d.rounded_rectangle([0, 0, W - 1, up(CARD_BOTTOM) - 1], radius=up(8), fill=rgba((252, 252, 252)))
    # Crimson panel: the title label (22, 55, 175, 52) sits on its upper part.
    px, py, pw, ph = 8, 8, 204, 222
    panel = vgradient((up(pw), up(ph)), [(0, rgba((214, 16, 58))), (1, rgba((150, 0, 34)))])
    shine = radial((up(pw), up(ph)), rgba((255, 255, 255), 0.16), rgba((255, 255, 255), 0.0),
                   centre=(up(60), up(20)), radius=up(170))
    panel.alpha_composite(shine)
    m = Image.new("L", panel.size, 0)
    ImageDraw.Draw(m).rounded_rectangle([0, 0, panel.size[0] - 1, panel.size[1] - 1],
                                        radius=up(5), fill=255)
    paste_masked(img, panel, m, (up(px), up(py)))
    text(img, (110, 32), "ABOUT", 7.5, rgba((255, 255, 255), 0.7), anchor="mm", tracking=2.0)
    with Over(img) as d:
        d.rectangle(box(40, 118, 140, 1), fill=rgba((255, 255, 255), 0.9))
    draw_maker_mark(img, 110, 150, 12, rgba((255, 255, 255)), rgba((255, 255, 255), 0.55), 2.6)
    text(img, (110, 186), "QUENDAL", 17, rgba((255, 255, 255)), anchor="mm", weight=0.35,
         tracking=3.5)
    text(img, (110, 207), "Immersive audio tools", 9.5, rgba((255, 255, 255), 0.85), anchor="mm",
         tracking=0.4)
    # The link (26, 239, 168, 22) sits on the white strip below; a hairline frames it.
    d = ImageDraw.Draw(img)
    d.rectangle(box(60, 264, 100, 1), fill=rgba((220, 222, 226)))
    return downsample(img)


# ----------------------------------------------------------------------------- contact sheet

def contact_sheet(pics):
    """Everything on one sheet, with labels, for a person to judge the whole look at once."""
    W, H = 1640, 1560
    sheet = Image.new("RGBA", (W, H), (40, 42, 46, 255))
    d = ImageDraw.Draw(sheet)
    f = ImageFont.truetype(FONT_FILE if os.path.exists(FONT_FILE) else DEBIAN_ROBOTO, 13)

    def label(x, y, s):
        d.text((x, y), s, font=f, fill=(230, 230, 230))

    def checker(w, h):
        c = Image.new("RGBA", (w, h), (70, 72, 76, 255))
        cd = ImageDraw.Draw(c)
        for y in range(0, h, 8):
            for x in range(0, w, 8):
                if (x // 8 + y // 8) % 2:
                    cd.rectangle([x, y, x + 7, y + 7], fill=(92, 94, 98, 255))
        return c

    def place(img, x, y, name, scale=1, on_checker=True):
        im = img.convert("RGBA")
        if scale != 1:
            im = im.resize((im.width * scale, im.height * scale), Image.NEAREST)
        if on_checker:
            sheet.alpha_composite(checker(im.width, im.height), (x, y))
        sheet.alpha_composite(im, (x, y))
        label(x, y + im.height + 4, name)

    place(pics["InterfaceVorlantete3D_nue.jpg"], 20, 20, "InterfaceVorlantete3D_nue.jpg")
    place(pics["InterfaceVorlangoniometre_nue.jpg"], 560, 20, "InterfaceVorlangoniometre_nue.jpg")
    place(pics["welcomeCard.png"], 1100, 20, "welcomeCard.png")
    place(pics["vuMeterVertical.png"], 1340, 20, "vuMeter (x2)", 2)
    x = 1380
    for name in ("engrenage.png", "iconScope.png", "iconCube.png"):
        place(pics[name], x, 20, name.split(".")[0] + " x3", 3)
        x += 90
    place(pics["partnerLogo.png"], 1380, 130, "partnerLogo x2", 2)
    place(pics["WXYZ.png"], 1380, 230, "WXYZ x4", 4)
    place(pics["WYZX.png"], 1380, 300, "WYZX x4", 4)

    # Mock-up: the head-view background with knob frames and legend composited where the
    # editor draws them.
    mock = pics["InterfaceVorlantete3D_nue.jpg"].convert("RGBA")
    strips = pics["strips"]
    aw = strips["bouton_AW_70x70.png"][80].crop((5, 5, 65, 65))
    mock.alpha_composite(aw, (17 + 50, 324 + 8))
    for sx, k in ((160, 20), (232, 179), (306, 134)):
        mock.alpha_composite(strips["bouton_360_70x70.png"][k], (sx, 325))
    mock.alpha_composite(strips["bouton_G_70x70.png"][63], (395 + 45, 326))
    mock.alpha_composite(pics["WXYZ.png"], (51, 281))
    mock.alpha_composite(pics["partnerLogo.png"].convert("RGBA"), (233, 0))
    mock.alpha_composite(gear().resize((18, 18), Image.LANCZOS), (482, 5))
    mock.alpha_composite(pics["iconScope.png"], (418, 46))
    vu = pics["vuMeterVertical.png"]
    for mx, lv in zip(IN_METER_X + OUT_METER_X, (0.8, 0.62, 0.55, 0.4, 0.86, 0.9)):
        hh = int(209 * lv)
        part = vu.crop((0, int(143 * (1 - lv)), 10, 143)).resize((3, hh), Image.BILINEAR)
        mock.alpha_composite(part, (mx, 65 + int(209 * (1 - lv))))
    place(mock, 20, 450, "mock-up: head view with knobs, meters, legend, partner logo")
    mock2 = pics["InterfaceVorlangoniometre_nue.jpg"].convert("RGBA")
    mock2.alpha_composite(pics["welcomeCard.png"], (160, 30))
    place(mock2, 560, 450, "mock-up: welcome card over the goniometer background")

    y = 960
    rows = (("bouton_AW_70x70.png", (0, 31, 63, 95, 126)),
            ("bouton_AW_Centre0_70x70_V3.png", (0, 31, 63, 95, 126)),
            ("bouton_G_70x70.png", (0, 31, 63, 95, 126)),
            ("bouton_360_70x70.png", (0, 44, 45, 89, 90, 134, 135, 179)))
    for name, ks in rows:
        label(20, y + 28, name)
        x = 260
        for k in ks:
            fr = strips[name][k]
            sheet.alpha_composite(checker(70, 70), (x, y))
            sheet.alpha_composite(fr, (x, y))
            label(x + 22, y + 72, "f%d" % k)
            x += 90
        x += 20
        for k in ks[:3]:
            fr = strips[name][k].resize((140, 140), Image.NEAREST)
            sheet.alpha_composite(Image.new("RGBA", (140, 140), (22, 24, 28, 255)), (x, y - 35))
            sheet.alpha_composite(fr, (x, y - 35))
            x += 150
        y += 140
    return sheet.convert("RGB")


# ----------------------------------------------------------------------------- third party

def copy_third_party():
    fonts = os.path.join(OUT, "fonts")
    textdir = os.path.join(OUT, "text")
    os.makedirs(fonts, exist_ok=True)
    os.makedirs(textdir, exist_ok=True)
    shutil.copyfile(DEBIAN_ROBOTO, FONT_FILE)
    with open("/usr/share/doc/fonts-roboto-unhinted/copyright", encoding="utf-8") as f:
        notice = f.read()
    with open("/usr/share/common-licenses/Apache-2.0", encoding="utf-8") as f:
        apache = f.read()
    with open(os.path.join(fonts, "LICENSE-Roboto.txt"), "w", encoding="utf-8") as f:
        f.write("Roboto Regular (Roboto-Regular.ttf), Copyright 2015 Google Inc.\n"
                "Licensed under the Apache License, Version 2.0 (full text below).\n"
                "Taken from Debian's fonts-roboto-unhinted package, whose copyright file "
                "follows.\n\n")
        f.write(notice)
        f.write("\n\n")
        f.write(apache)
    shutil.copyfile("/usr/share/doc/libkissfft-dev/copyright", os.path.join(textdir, "COPYING"))
    with gzip.open("/usr/share/doc/libkissfft-dev/changelog.gz", "rb") as src:
        data = src.read()
    with open(os.path.join(textdir, "CHANGELOG"), "wb") as dst:
        dst.write(data)


# ----------------------------------------------------------------------------- main

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--third-party", action="store_true",
                    help="refresh the copied font, its licence and the KISS FFT texts")
    args = ap.parse_args()
    os.makedirs(OUT, exist_ok=True)
    if args.third_party or not os.path.exists(FONT_FILE):
        copy_third_party()

    pics = {}
    for name, mode in (("InterfaceVorlantete3D_nue.jpg", "head"),
                       ("InterfaceVorlangoniometre_nue.jpg", "scope")):
        img = draw_background(mode)
        img.save(os.path.join(OUT, name), "JPEG", quality=92, subsampling=0, progressive=False,
                 optimize=False)
        pics[name] = Image.open(os.path.join(OUT, name)).convert("RGB")

    strips = {}
    for name, fn in (("bouton_AW_70x70.png", strip_aw),
                     ("bouton_AW_Centre0_70x70_V3.png", strip_aw_centre),
                     ("bouton_G_70x70.png", strip_gain),
                     ("bouton_360_70x70.png", strip_360)):
        frames = fn()
        save_strip(frames, name, RING_MARKER_PIXELS if fn is strip_360 else MARKER_PIXELS)
        strips[name] = frames
    pics["strips"] = strips

    singles = (("vuMeterVertical.png", vu_meter()),
               ("engrenage.png", gear()),
               ("iconScope.png", icon_scope()),
               ("iconCube.png", icon_cube()),
               ("partnerLogo.png", partner_logo(pics["InterfaceVorlantete3D_nue.jpg"])),
               ("WXYZ.png", legend("WXYZ")),
               ("WYZX.png", legend("WYZX")),
               ("welcomeCard.png", welcome_card()))
    for name, img in singles:
        save_png(img, name)
        pics[name] = img

    save_png(contact_sheet(pics), "contact-sheet.png")
    for name in sorted(os.listdir(OUT)):
        p = os.path.join(OUT, name)
        if os.path.isfile(p):
            print("%-36s %8d" % (name, os.path.getsize(p)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
