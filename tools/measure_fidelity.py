#!/usr/bin/python3
"""Measure how faithfully the renderer reproduces the measured heads its HRTFs come from.

Plane waves from 36 directions (the horizontal ring every 15 deg, and azimuths 0, 90, 180 and
270 deg at elevations +30, -30 and +60 deg) carry 1 s of pink noise (fixed seed) at the rate
under test. They are encoded to first-order ambiX (W = s, Y = s sin(az) cos(el), Z = s sin(el),
X = s cos(az) cos(el)), written one after another into a single file with silent gaps longer than
any filter tail plus the renderer's latency, rendered by vorlan-render and cut back into one
segment per direction. The reference for a direction is the mono source convolved with the
measured HRIR pair nearest to it, from the set the preset (or SOFA file) came from, resampled to
the rate under test. Receiver 0 of a SOFA file is the left ear.

Figures (each computed from 0.1 s after the segment's broadband onset, 0.8 s long):
  * ITD: both ears low-passed (4th-order Butterworth, 1.5 kHz, zero-phase), lag of the
    cross-correlation maximum within +-1 ms refined with a parabola; positive = left ear leads.
  * lateral angle: the angle (0..90 deg, sign of the ITD) whose Woodworth ITD
    (r/c)(theta + sin theta), r = 8.75 cm, c = 343 m/s, equals the ITD, clipped at 90 deg.
    Lateral deviation = |render - reference| per direction; median and 90th percentile.
  * ILD deviation: Welch PSD (4096-point segments) per ear, summed in the octave bands 0.5, 1, 2,
    4 and 8 kHz; median |ILD_render - ILD_reference| over all directions and bands.
  * diffuse-field flatness: the power of both ears averaged over the 36 directions per third
    octave from 100 Hz to 10 kHz, in dB; the largest distance from the median of those bands.
  * low end: on the same curve, the mean of the 100..250 Hz bands minus the 1 kHz band.
  * ITD at 90 deg (render and reference), and front/back: the level difference, front minus
    back, of both ears' power in the 2, 4 and 8 kHz octaves for the horizontal pairs 0/180,
    30/150, 60/120, 330/210 and 300/240 deg, averaged over the pairs.

Presets and their measured heads: 0 MIT_KEMAR_normal_pinna.sofa, 1 FHK_HRIR_L2354.sofa (the SH
filters of preset 1 were derived from KU 100 measurements, and FHK_HRIR_L2354.sofa is a KU 100),
2 FHK_HRIR_L2354.sofa.

Usage: measure_fidelity.py [--renderer PATH] [--data-dir DIR] [--sofa FILE] [--rates ...]
       [--presets ...] [--tables FILE.cpp] [--direct] [--plots DIR]
--direct evaluates the tables of hrtf/BuiltinHrtfTables.cpp (or --tables) in Python, plane wave
through the eight filters exactly as the engine applies them, without the renderer.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
from fractions import Fraction

import numpy as np
import netCDF4
import scipy.io.wavfile
from scipy.signal import butter, fftconvolve, resample_poly, sosfiltfilt, welch

SEED = 20261213
SOURCE_SECONDS = 1.0
GAP_SECONDS = 0.5
WINDOW_START_SECONDS = 0.1
WINDOW_SECONDS = 0.8
ONSET_THRESHOLD = 1e-3  # relative to the segment's peak amplitude
SOURCE_PEAK = 0.25
ITD_LOWPASS_HZ = 1500.0
ITD_MAX_SECONDS = 1e-3
HEAD_RADIUS = 0.0875
SPEED_OF_SOUND = 343.0
WELCH_SEGMENT = 4096
OCTAVES = (500.0, 1000.0, 2000.0, 4000.0, 8000.0)
THIRD_OCTAVES = tuple(1000.0 * 2.0 ** (k / 3.0) for k in range(-10, 11))  # 100 Hz .. 10 kHz
LOW_END_BANDS = 5  # 100, 125, 160, 200, 250 Hz
FRONT_BACK_PAIRS = ((0, 180), (30, 150), (60, 120), (330, 210), (300, 240))
DEFAULT_RATES = (44100, 48000, 96000)
TABLE_BANDS = {44100: 0, 48000: 1, 88200: 2, 96000: 3, 192000: 4}

PRESET_HEADS = ("MIT_KEMAR_normal_pinna.sofa", "FHK_HRIR_L2354.sofa", "FHK_HRIR_L2354.sofa")
TARGETS = {"p90": 20.0, "ild": 1.0, "flatness": 3.0, "low_end": 2.0}


def repo_root():
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))


def test_directions():
    """(azimuth, elevation) in degrees: the horizontal ring, then the elevated points."""
    dirs = [(float(az), 0.0) for az in range(0, 360, 15)]
    dirs += [(float(az), float(el)) for el in (30, -30, 60) for az in (0, 90, 180, 270)]
    return dirs


def unit_vector(az_deg, el_deg):
    az, el = np.radians(az_deg), np.radians(el_deg)
    return np.array([np.cos(az) * np.cos(el), np.sin(az) * np.cos(el), np.sin(el)])


def pink_noise(fs):
    """Exactly 1/f power per bin with random phases: the band levels of the source itself do not
    scatter (as they would for shaped white noise), so the diffuse-field figures show the renderer."""
    n = int(round(SOURCE_SECONDS * fs))
    rng = np.random.default_rng(SEED)
    f = np.fft.rfftfreq(n, 1.0 / fs)
    magnitude = np.zeros(len(f))
    magnitude[1:] = 1.0 / np.sqrt(f[1:])
    x = np.fft.irfft(magnitude * np.exp(2j * np.pi * rng.random(len(f))), n)
    return x * (SOURCE_PEAK / np.max(np.abs(x)))


# ---------------------------------------------------------------------------------------------
# Measured heads

class MeasuredSet:
    def __init__(self, path):
        with netCDF4.Dataset(path, "r") as ds:
            self.ir = np.array(ds.variables["Data.IR"][:], dtype=np.float64)
            pos = np.array(ds.variables["SourcePosition"][:], dtype=np.float64)
            self.fs = int(round(float(np.array(ds.variables["Data.SamplingRate"][:]).ravel()[0])))
        self.name = os.path.basename(path)
        self.dirs = np.array([unit_vector(a, e) for a, e in pos[:, :2]])
        self._resampled = {}

    def nearest_pair(self, az_deg, el_deg, fs):
        """The HRIR pair [2, taps] measured nearest to the direction, at rate fs."""
        m = int(np.argmax(self.dirs @ unit_vector(az_deg, el_deg)))
        key = (m, fs)
        if key not in self._resampled:
            ratio = Fraction(fs, self.fs)
            pair = self.ir[m]
            if ratio != 1:
                pair = resample_poly(pair, ratio.numerator, ratio.denominator, axis=-1)
            self._resampled[key] = pair
        return self._resampled[key]


# ---------------------------------------------------------------------------------------------
# Figures

def analysis_window(ears, fs):
    """Cut [2, n] ear signals to the analysis window after their broadband onset."""
    level = np.abs(ears[0]) + np.abs(ears[1])
    onset = int(np.argmax(level >= ONSET_THRESHOLD * np.max(level)))
    start = onset + int(round(WINDOW_START_SECONDS * fs))
    length = int(round(WINDOW_SECONDS * fs))
    if start + length > ears.shape[1]:
        raise ValueError("segment too short for the analysis window")
    return ears[:, start:start + length]


def itd_seconds(ears, fs):
    sos = butter(4, ITD_LOWPASS_HZ, btype="low", fs=fs, output="sos")
    left, right = sosfiltfilt(sos, ears, axis=-1)
    n = len(left)
    nfft = 1 << int(np.ceil(np.log2(2 * n)))
    xc = np.fft.irfft(np.conj(np.fft.rfft(left, nfft)) * np.fft.rfft(right, nfft), nfft)
    max_lag = int(np.floor(ITD_MAX_SECONDS * fs))
    lags = np.arange(-max_lag, max_lag + 1)
    values = xc[lags % nfft]
    i = int(np.argmax(values))
    offset = 0.0
    if 0 < i < len(values) - 1:
        a, b, c = values[i - 1], values[i], values[i + 1]
        denom = a - 2.0 * b + c
        if denom != 0.0:
            offset = 0.5 * (a - c) / denom
    return (lags[i] + offset) / fs


def lateral_degrees(itd):
    """Inverse of the Woodworth model (r/c)(theta + sin theta), clipped at 90 degrees."""
    target = abs(itd) * SPEED_OF_SOUND / HEAD_RADIUS
    if target >= np.pi / 2.0 + 1.0:
        theta = np.pi / 2.0
    else:
        lo, hi = 0.0, np.pi / 2.0
        for _ in range(60):
            mid = 0.5 * (lo + hi)
            if mid + np.sin(mid) < target:
                lo = mid
            else:
                hi = mid
        theta = 0.5 * (lo + hi)
    return np.copysign(np.degrees(theta), itd)


def band_powers(psd, freqs, centres, half_width):
    return np.array([np.sum(psd[..., (freqs >= c / half_width) & (freqs < c * half_width)], axis=-1)
                     for c in centres]).T


def segment_figures(ears, fs):
    """Per-direction quantities of one windowed [2, n] ear pair."""
    freqs, psd = welch(ears, fs=fs, nperseg=WELCH_SEGMENT, axis=-1)
    octave = band_powers(psd, freqs, OCTAVES, np.sqrt(2.0))  # [ears, bands]
    third = band_powers(psd, freqs, THIRD_OCTAVES, 2.0 ** (1.0 / 6.0))
    itd = itd_seconds(ears, fs)
    return {"itd": itd, "lateral": lateral_degrees(itd),
            "ild": 10.0 * np.log10(octave[0] / octave[1]),
            "octave_power": octave.sum(axis=0),
            "third_power": third.mean(axis=0)}


def diffuse_curve(segments):
    return 10.0 * np.log10(np.mean([s["third_power"] for s in segments], axis=0))


def summarise(render, reference, directions, source_third_db):
    lateral = np.array([abs(r["lateral"] - f["lateral"]) for r, f in zip(render, reference)])
    ild = np.array([np.abs(r["ild"] - f["ild"]) for r, f in zip(render, reference)]).ravel()
    curve = diffuse_curve(render)
    flatness = float(np.max(np.abs(curve - np.median(curve))))
    low_end = float(np.mean(curve[:LOW_END_BANDS]) - curve[THIRD_OCTAVES.index(1000.0)])
    at90 = directions.index((90.0, 0.0))

    def front_back(segs):
        diffs = []
        for front, back in FRONT_BACK_PAIRS:
            f = segs[directions.index((float(front), 0.0))]["octave_power"][2:].sum()
            b = segs[directions.index((float(back), 0.0))]["octave_power"][2:].sum()
            diffs.append(10.0 * np.log10(f / b))
        return float(np.mean(diffs))

    return {"lat_median": float(np.median(lateral)), "p90": float(np.percentile(lateral, 90)),
            "ild": float(np.median(ild)), "flatness": flatness, "low_end": low_end,
            "itd90": render[at90]["itd"], "itd90_ref": reference[at90]["itd"],
            "front_back": front_back(render), "front_back_ref": front_back(reference),
            "diffuse_db": curve - source_third_db,
            "itd_ring": [r["itd"] for r in render[:24]], "itd_ring_ref": [f["itd"] for f in reference[:24]]}


def targets_met(s):
    return {"p90": s["p90"] <= TARGETS["p90"], "ild": s["ild"] <= TARGETS["ild"],
            "flatness": s["flatness"] <= TARGETS["flatness"], "low_end": abs(s["low_end"]) <= TARGETS["low_end"]}


# ---------------------------------------------------------------------------------------------
# Signals through the renderer, through a table in Python, and through the measured head

def ambix_sequence(source, fs, directions, gap_seconds):
    gap = int(round(gap_seconds * fs))
    seg = len(source) + gap
    out = np.zeros((seg * len(directions), 4), dtype=np.float32)
    for i, (az, el) in enumerate(directions):
        x, y, z = unit_vector(az, el)
        out[i * seg:i * seg + len(source)] = np.outer(source, [1.0, y, z, x])
    return out, seg


def render_with_processor(renderer, source, fs, directions, preset=None, sofa=None, gap_seconds=GAP_SECONDS):
    stream, seg = ambix_sequence(source, fs, directions, gap_seconds)
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in.wav"), os.path.join(tmp, "out.wav")
        scipy.io.wavfile.write(src, fs, stream)
        cmd = [renderer, src, "-o", dst, "--format", "ambix", "--float"]
        cmd += ["--sofa", sofa] if sofa else ["--preset", str(preset)]
        run = subprocess.run(cmd, capture_output=True, text=True, check=True)
        out_fs, out = scipy.io.wavfile.read(dst)
    if out_fs != fs:
        raise RuntimeError(f"renderer wrote {out_fs} Hz for a {fs} Hz input")
    out = np.asarray(out, dtype=np.float64).T
    segments = [out[:, i * seg:(i + 1) * seg] for i in range(len(directions))]
    return segments, (run.stdout + run.stderr).strip()


def render_with_table(table, source, directions):
    """Plane waves through the eight filters as the engine applies them (W at the FuMa scale)."""
    filters = np.asarray(table, dtype=np.float64).reshape(2, 4, -1)
    segments = []
    for az, el in directions:
        x, y, z = unit_vector(az, el)
        ears = np.einsum("c,ect->et", [1.0 / np.sqrt(2.0), x, y, z], filters)
        segments.append(fftconvolve(source[None, :], ears, axes=-1))
    return segments


def reference_segments(head, source, fs, directions):
    return [fftconvolve(source[None, :], head.nearest_pair(az, el, fs), axes=-1) for az, el in directions]


def figures_of(segments, fs):
    return [segment_figures(analysis_window(s, fs), fs) for s in segments]


class Evaluator:
    """Caches sources and references, so that many designs can be compared quickly."""

    def __init__(self, data_dir):
        self.data_dir = data_dir
        self.directions = test_directions()
        self.heads, self.sources, self.references = {}, {}, {}

    def head(self, name):
        if name not in self.heads:
            self.heads[name] = MeasuredSet(os.path.join(self.data_dir, name))
        return self.heads[name]

    def source(self, fs):
        if fs not in self.sources:
            s = pink_noise(fs)
            # The part of the source that the analysis window sees, to plot gains rather than levels.
            start = int(round(WINDOW_START_SECONDS * fs))
            seen = s[start:start + int(round(WINDOW_SECONDS * fs))]
            freqs, psd = welch(seen, fs=fs, nperseg=WELCH_SEGMENT)
            self.sources[fs] = (s, 10.0 * np.log10(band_powers(psd, freqs, THIRD_OCTAVES, 2.0 ** (1 / 6))))
        return self.sources[fs]

    def reference(self, head_name, fs):
        key = (head_name, fs)
        if key not in self.references:
            source, _ = self.source(fs)
            segs = reference_segments(self.head(head_name), source, fs, self.directions)
            self.references[key] = figures_of(segs, fs)
        return self.references[key]

    def evaluate_segments(self, segments, head_name, fs):
        _, source_third_db = self.source(fs)
        return summarise(figures_of(segments, fs), self.reference(head_name, fs), self.directions,
                         source_third_db)

    def evaluate_table(self, table, head_name, fs):
        source, _ = self.source(fs)
        return self.evaluate_segments(render_with_table(table, source, self.directions), head_name, fs)


# ---------------------------------------------------------------------------------------------
# Output

def read_tables(path):
    """The committed tables as [preset][band] arrays of 4096 floats."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    body = text[text.index("builtinHrtfTables"):]
    body = body[body.index("= {"):]
    values = np.array([float(v) for v in re.findall(r"(-?[0-9.]+(?:e-?[0-9]+)?)f", body)], dtype=np.float32)
    return values.reshape(3, 5, 4096)


def format_row(label, s):
    met = targets_met(s)
    mark = lambda key: "ok" if met[key] else "MISSED"
    return (f"{label:<24} {s['lat_median']:5.1f} / {s['p90']:5.1f} deg {mark('p90'):>6} | "
            f"{s['ild']:4.2f} dB {mark('ild'):>6} | {s['flatness']:5.1f} dB {mark('flatness'):>6} | "
            f"{s['low_end']:+5.1f} dB {mark('low_end'):>6} | ITD90 {1e6 * s['itd90']:4.0f} / "
            f"{1e6 * s['itd90_ref']:4.0f} us | front-back {s['front_back']:+5.1f} / {s['front_back_ref']:+5.1f} dB")


def print_header():
    print(f"{'':<24} {'lateral dev. median/p90':<22}| {'ILD dev.':<14}| {'flatness':<15}| "
          f"{'100-250 Hz re 1 kHz':<17}| render / measured")
    print(f"{'targets':<24} p90 <= {TARGETS['p90']:.0f} deg{'':<9}| <= {TARGETS['ild']:.1f} dB{'':<5}| "
          f"<= {TARGETS['flatness']:.0f} dB{'':<7}| within +-{TARGETS['low_end']:.0f} dB")


def draw_plots(results, plot_dir, rate):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    ring = np.arange(0, 360, 15)
    fig, ax = plt.subplots(figsize=(8, 4.5))
    head_styles = ("k--", "k:", "k-.")
    heads_drawn = []
    for (label, fs, head), s in results.items():
        if fs != rate:
            continue
        ax.plot(ring, 1e6 * np.array(s["itd_ring"]), marker="o", ms=3, label=label)
        if head not in heads_drawn:
            ax.plot(ring, 1e6 * np.array(s["itd_ring_ref"]), head_styles[len(heads_drawn) % len(head_styles)],
                    lw=1.5, label=f"measured: {head}")
            heads_drawn.append(head)
    ax.set_xlabel("azimuth (deg, 90 = left)")
    ax.set_ylabel("ITD (us, positive = left ear leads)")
    ax.set_xticks(range(0, 361, 45))
    ax.set_title(f"Interaural time difference, horizontal plane, {rate} Hz")
    ax.grid(True, alpha=0.3)
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(os.path.join(plot_dir, "fidelity-itd.png"), dpi=100)
    plt.close(fig)

    fig, ax = plt.subplots(figsize=(8, 4.5))
    for (label, fs, head), s in results.items():
        if fs == rate:
            ax.semilogx(THIRD_OCTAVES, s["diffuse_db"], marker="o", ms=3, label=label)
    ax.set_xlabel("third-octave band (Hz)")
    ax.set_ylabel("diffuse-field gain (dB)")
    ax.set_xticks([100, 200, 500, 1000, 2000, 5000, 10000])
    ax.set_xticklabels(["100", "200", "500", "1k", "2k", "5k", "10k"])
    ax.set_title(f"Diffuse-field response (36 directions, both ears), {rate} Hz")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(os.path.join(plot_dir, "fidelity-diffuse-field.png"), dpi=100)
    plt.close(fig)


def main(argv=None):
    root = repo_root()
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--renderer", default=os.path.join(root, "build", "vorlan-render"))
    ap.add_argument("--data-dir", default=os.path.join(root, os.pardir, "shared", "data"),
                    help="measured HRIR sets (default: ../shared/data from the repository root)")
    ap.add_argument("--sofa", default="FHK_HRIR_L2354.sofa",
                    help="SOFA set (in --data-dir) rendered with --sofa; empty to skip")
    ap.add_argument("--rates", type=int, nargs="+", default=list(DEFAULT_RATES))
    ap.add_argument("--presets", type=int, nargs="+", default=[0, 1, 2])
    ap.add_argument("--tables", default=os.path.join(root, "hrtf", "BuiltinHrtfTables.cpp"))
    ap.add_argument("--direct", action="store_true",
                    help="evaluate the tables in Python instead of through the renderer")
    ap.add_argument("--plots", help="write fidelity-itd.png and fidelity-diffuse-field.png here")
    ap.add_argument("--plot-rate", type=int, default=48000)
    args = ap.parse_args(argv)

    evaluator = Evaluator(args.data_dir)
    tables = read_tables(args.tables) if args.direct else None
    if not args.direct and not os.path.exists(args.renderer):
        sys.exit(f"{args.renderer} not found: build it with cmake --build build --target vorlan-render")

    results = {}
    print("through " + ("the tables in Python (--direct)" if args.direct else args.renderer))
    print_header()
    for fs in args.rates:
        source, _ = evaluator.source(fs)
        for p in args.presets:
            head = PRESET_HEADS[p]
            if args.direct:
                s = evaluator.evaluate_table(tables[p][TABLE_BANDS[fs]], head, fs)
            else:
                segments, _ = render_with_processor(args.renderer, source, fs, evaluator.directions, preset=p)
                s = evaluator.evaluate_segments(segments, head, fs)
            results[(f"preset {p}", fs, head)] = s
            print(format_row(f"preset {p} @ {fs}", s), flush=True)
        if args.sofa and not args.direct:
            path = os.path.relpath(os.path.join(args.data_dir, args.sofa))
            head = evaluator.head(args.sofa)
            # Room for the whole filter of a long set, the latency and a margin.
            gap = max(GAP_SECONDS, head.ir.shape[-1] / head.fs + 0.1)
            segments, message = render_with_processor(args.renderer, source, fs, evaluator.directions, sofa=path,
                                                      gap_seconds=gap)
            s = evaluator.evaluate_segments(segments, args.sofa, fs)
            results[(f"SOFA {args.sofa}", fs, args.sofa)] = s
            print(format_row(f"SOFA @ {fs}", s), flush=True)
            print(f"{'':<24} renderer: {message.splitlines()[-1] if message else '(no message)'}")
    print("ITD90: render / measured head; front-back: level difference front minus back above 2 kHz, "
          "render / measured head")
    if args.plots:
        os.makedirs(args.plots, exist_ok=True)
        draw_plots(results, args.plots, args.plot_rate)
        print(f"plots written to {args.plots}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
