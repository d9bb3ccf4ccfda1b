#!/usr/bin/python3
"""Generate hrtf/BuiltinHrtfTables.cpp, the built-in first-order binaural decoding filters.

The renderer feeds B-format W, X, Y, Z (X front, Y left, Z up, W at FuMa scale, i.e.
W = s/sqrt(2) for a plane wave of signal s) through one FIR per ear and channel and sums the
four results per ear. A plane wave from unit direction (x, y, z) therefore reaches an ear as

    h_W/sqrt(2) + x*h_X + y*h_Y + z*h_Z,

and the filters are chosen so that this approximates that ear's HRIR for the direction.

Presets (source files are read from ../shared/data relative to the repository root):

  0  MIT_KEMAR_normal_pinna.sofa  (KEMAR, 44.1 kHz, 710 directions, elevation -40..90 deg)
  1  sh_hrir_order_1.wav          (ready-made first-order SH decoding filters, 48 kHz, ACN/SN3D)
  2  FHK_HRIR_L2354.sofa          (KU 100, 48 kHz, 2354-point Lebedev grid, full sphere)

SOFA presets (0 and 2): receiver index 0 is taken as the left ear. ReceiverPosition is ignored
on purpose because several converters write it mirrored. Each ear is fitted separately in the
frequency domain (rfft zero-padded to max(4N, 1024) points):

  * Basis rows B_i = [1/sqrt(2), x_i, y_i, z_i] for every measured direction.
  * Quadrature weights w_i = spherical Voronoi cell areas. Coincident points share their cell.
    The weights are clipped at 3x the median area, so that the ring next to a hole in the grid
    (preset 0 has nothing below -40 deg) does not stand in for the whole missing cap.
  * Below 2 kHz: weighted least squares, s_k = (B'WB)^-1 B'W H_k.
  * From 2 kHz up: magnitude least squares (MagLS). First order cannot follow the HRTF phase
    up there, and a plain LS fit loses 12-27 dB of diffuse-field energy at high frequencies.
    So, bin by bin, the target is the measured magnitude with the phase of the previous bin's
    reconstruction, advanced by one bin's worth of a bulk delay tau. tau is the weighted mean
    onset (first sample within -20 dB of the IR's peak) over all measured IRs. Without that
    advance the high band would have zero group delay and wrap round to negative time.
    The iteration is a fixed sequence of linear solves, so it is fully deterministic.
  * Back to the time domain with irfft. The second half of the buffer (negative time) is
    dropped. Only a little MagLS pre-ringing is there; the amount is printed.

Preset 1: the file holds left-ear filters f for ambiX input (ACN order W, Y, Z, X; SN3D).
ambiX W is sqrt(2) times our W, so h_W = sqrt(2)*f_W, h_X = f_X, h_Y = f_Y, h_Z = f_Z. The right
ear is the same with h_Y negated (a left/right-symmetric head). The negation is applied after
all other processing, so it is exact in the stored floats.

Every preset is then turned into five rate bands (44.1, 48, 88.2, 96, 192 kHz):

  * scipy.signal.resample_poly with the exact rational factor dst/src (e.g. 160/147), using its
    default Kaiser (beta 5) anti-aliasing filter. Taps are scaled by src/dst so that the
    frequency response magnitude stays the same at the new rate.
  * Filters of 512 taps or more are cut to 512 taps with a 32-tap half-cosine fade that ends in
    an exact zero at tap 511. Shorter ones are zero-padded.
  * One scale factor per preset (the same for all bands, ears and channels) makes the largest
    |tap| of the preset 0.5. Levels between channels, ears and bands stay as they physically
    are; nothing is normalised per filter.
  * Values are stored as float32 in their shortest round-trip decimal form. Magnitudes below
    the smallest normal float32 are written as 0.0f.

Each table holds 4096 floats laid out [ear][channel][tap]: left W, X, Y, Z (512 taps each),
then right W, X, Y, Z. Tap 0 is the first sample of the impulse response.

Checks (assertions, plus a printed summary per preset and band): a plane wave from the left
(az 90, el 0) must be clearly louder in the left ear and must not reach it later than the right
ear. A plane wave from the front must reach both ears within 1 dB. For preset 1 the right-ear
filters must equal the left-ear ones with Y negated.

The output depends only on the input files and the numpy/scipy arithmetic, so running the
script twice gives byte-identical files.

Usage: generate_builtin_hrtf_tables.py [--data-dir DIR] [OUTPUT]
OUTPUT defaults to hrtf/BuiltinHrtfTables.cpp in the repository root. DIR defaults to
../shared/data relative to the repository root.
"""

import argparse
import os
import sys
import wave
from fractions import Fraction

import numpy as np
import netCDF4
from scipy.signal import resample_poly
from scipy.spatial import SphericalVoronoi

NUM_TAPS = 512
NUM_CHANNELS = 4  # W, X, Y, Z
NUM_EARS = 2
TABLE_SIZE = NUM_EARS * NUM_CHANNELS * NUM_TAPS
BAND_RATES = (44100, 48000, 88200, 96000, 192000)
FADE_TAPS = 32
PEAK_TARGET = 0.5
MAGLS_CUTOFF_HZ = 2000.0
AREA_CLIP = 3.0  # max Voronoi weight as a multiple of the median cell area
ONSET_DB = -20.0
SQRT2 = np.sqrt(2.0)

PRESETS = (
    {"name": "MIT KEMAR (normal pinna)", "kind": "sofa", "file": "MIT_KEMAR_normal_pinna.sofa"},
    {"name": "first-order SH filters (SADIE-based)", "kind": "shwav", "file": "sh_hrir_order_1.wav"},
    {"name": "KU 100 Lebedev 2354", "kind": "sofa", "file": "FHK_HRIR_L2354.sofa"},
)


def repo_root():
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))


# ---------------------------------------------------------------------------------------------
# Input

def load_sofa(path):
    with netCDF4.Dataset(path, "r") as ds:
        ir = np.array(ds.variables["Data.IR"][:], dtype=np.float64)
        pos = np.array(ds.variables["SourcePosition"][:], dtype=np.float64)
        fs = float(np.array(ds.variables["Data.SamplingRate"][:]).ravel()[0])
        delay = np.array(ds.variables["Data.Delay"][:], dtype=np.float64)
    if ir.ndim != 3 or ir.shape[1] != 2:
        raise ValueError(f"{path}: expected Data.IR [M, 2, N], got {ir.shape}")
    # A non-zero broadside delay would have to be added back into the IRs; none of our sets has one.
    if np.any(delay != 0.0):
        raise ValueError(f"{path}: non-zero Data.Delay is not supported")
    az = np.radians(pos[:, 0])
    el = np.radians(pos[:, 1])
    dirs = np.column_stack([np.cos(az) * np.cos(el), np.sin(az) * np.cos(el), np.sin(el)])
    dirs /= np.linalg.norm(dirs, axis=1, keepdims=True)
    return ir, dirs, fs


def load_sh_wav(path):
    with wave.open(path, "rb") as w:
        nch, width, fs, n = w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()
        raw = w.readframes(n)
    if nch != 4 or width != 2:
        raise ValueError(f"{path}: expected 4-channel 16-bit PCM")
    f = np.frombuffer(raw, dtype="<i2").reshape(n, 4).T.astype(np.float64) / 32768.0
    acn_w, acn_y, acn_z, acn_x = f
    left = np.stack([SQRT2 * acn_w, acn_x, acn_y, acn_z])  # our order W, X, Y, Z
    return left, float(fs)


# ---------------------------------------------------------------------------------------------
# First-order fit of a measured HRIR set

def quadrature_weights(dirs):
    """Spherical Voronoi areas; coincident points split their cell, large cells are clipped."""
    key = np.round(dirs, 9) + 0.0  # + 0.0 folds -0.0 into 0.0 so poles compare equal
    uniq, inverse = np.unique(key, axis=0, return_inverse=True)
    inverse = inverse.ravel()
    uniq = uniq / np.linalg.norm(uniq, axis=1, keepdims=True)
    areas = SphericalVoronoi(uniq, radius=1.0, center=np.zeros(3)).calculate_areas()
    counts = np.bincount(inverse, minlength=len(uniq))
    w = areas[inverse] / counts[inverse]
    limit = AREA_CLIP * np.median(w)
    return np.minimum(w, limit), int(np.sum(w > limit)), len(dirs) - len(uniq)


def onset_samples(ir):
    peak = np.max(np.abs(ir), axis=-1, keepdims=True)
    return np.argmax(np.abs(ir) >= peak * 10.0 ** (ONSET_DB / 20.0), axis=-1)


def fit_first_order(ir, dirs, fs):
    """Returns filters [2 ears, 4 channels, nfft/2] at the source rate and fit statistics."""
    m, _, n = ir.shape
    nfft = max(4 * n, 1024)
    weights, n_clipped, n_dup = quadrature_weights(dirs)
    basis = np.column_stack([np.full(m, 1.0 / SQRT2), dirs])  # [M, 4]
    bw = basis * weights[:, None]
    solver = np.linalg.solve(basis.T @ bw, bw.T)  # [4, M], weighted LS pseudo-inverse

    onsets = onset_samples(ir)  # [M, 2]
    tau = float(np.round(np.sum(weights[:, None] * onsets) / (2.0 * np.sum(weights))))
    phase_step = np.exp(-2j * np.pi * tau / nfft)
    k_cut = int(np.ceil(MAGLS_CUTOFF_HZ * nfft / fs))

    spectra = np.fft.rfft(ir, nfft, axis=2)  # [M, 2, bins]
    filters = np.zeros((NUM_EARS, NUM_CHANNELS, nfft // 2))
    acausal = 0.0
    for ear in range(NUM_EARS):
        h = spectra[:, ear, :]
        coeffs = solver @ h  # LS everywhere, then MagLS overwrites the upper bins
        mag = np.abs(h)
        for k in range(k_cut, h.shape[1]):
            phase = np.exp(1j * np.angle(basis @ coeffs[:, k - 1])) * phase_step
            coeffs[:, k] = solver @ (mag[:, k] * phase)
        t = np.fft.irfft(coeffs, nfft, axis=1)
        energy = np.sum(t ** 2, axis=1)
        acausal = max(acausal, float(np.max(np.sum(t[:, nfft // 2:] ** 2, axis=1) / energy)))
        filters[ear] = t[:, : nfft // 2]

    # Diffuse-field energy of the reconstruction relative to the measurement, for the record.
    rec = np.einsum("mc,ecf->mef", basis, np.fft.rfft(filters, nfft, axis=-1))
    num = np.sum(weights[:, None, None] * np.abs(rec) ** 2, axis=(0, 1))
    den = np.sum(weights[:, None, None] * np.abs(spectra) ** 2, axis=(0, 1))
    freqs = np.arange(len(num)) * fs / nfft
    diffuse = {f: 10.0 * np.log10(num[np.argmin(np.abs(freqs - f))] / den[np.argmin(np.abs(freqs - f))])
               for f in (1000, 4000, 8000, 16000)}
    stats = {"nfft": nfft, "tau": tau, "k_cut": k_cut, "clipped": n_clipped, "duplicates": n_dup,
             "acausal": acausal, "diffuse": diffuse, "M": m, "N": n}
    return filters, stats


# ---------------------------------------------------------------------------------------------
# Rate bands

def fade_window():
    # Half-cosine from ~1 down to exactly 0 at the last tap.
    i = np.arange(1, FADE_TAPS + 1)
    return 0.5 * (1.0 + np.cos(np.pi * i / FADE_TAPS))


def to_band(filters, src_fs, dst_fs):
    """Resample [ears, channels, taps] to dst_fs and fit into NUM_TAPS taps."""
    ratio = Fraction(int(dst_fs), int(src_fs))
    if ratio == 1:
        out = filters.copy()
    else:
        out = resample_poly(filters, ratio.numerator, ratio.denominator, axis=-1)
        out *= float(src_fs) / float(dst_fs)
    lost = 0.0
    # Also fade at exactly NUM_TAPS: a source that is itself cut off abruptly (preset 1 at 96 kHz)
    # would otherwise end on a non-zero tap.
    if out.shape[-1] >= NUM_TAPS:
        energy = np.sum(out ** 2, axis=-1)
        lost = float(np.max(np.sum(out[..., NUM_TAPS:] ** 2, axis=-1) / energy))
        out = out[..., :NUM_TAPS].copy()
        out[..., NUM_TAPS - FADE_TAPS:] *= fade_window()
    elif out.shape[-1] < NUM_TAPS:
        out = np.concatenate([out, np.zeros(out.shape[:-1] + (NUM_TAPS - out.shape[-1],))], axis=-1)
    return out, lost


# ---------------------------------------------------------------------------------------------
# Checks

def plane_wave_response(table, az_deg, el_deg):
    """Per-ear impulse responses for a plane wave encoded with our B-format convention."""
    az, el = np.radians(az_deg), np.radians(el_deg)
    gains = np.array([1.0 / SQRT2, np.cos(az) * np.cos(el), np.sin(az) * np.cos(el), np.sin(el)])
    f = table.astype(np.float64).reshape(NUM_EARS, NUM_CHANNELS, NUM_TAPS)
    return np.einsum("c,ect->et", gains, f)


def level_db(x):
    return 10.0 * np.log10(np.sum(x ** 2))


def check_band(preset, band, table):
    left_wave = plane_wave_response(table, 90.0, 0.0)
    front_wave = plane_wave_response(table, 0.0, 0.0)
    side_db = level_db(left_wave[0]) - level_db(left_wave[1])
    front_db = level_db(front_wave[0]) - level_db(front_wave[1])
    # Lag of the right ear behind the left; positive means the left ear leads.
    xc = np.correlate(left_wave[1], left_wave[0], mode="full")
    lag = int(np.argmax(np.abs(xc))) - (NUM_TAPS - 1)
    # One threshold for both ears (relative to the louder one): the shadowed ear's own peak is
    # low enough that a per-ear threshold would fire on the fit's low-level pre-response.
    above = np.abs(left_wave) >= np.max(np.abs(left_wave)) * 10.0 ** (ONSET_DB / 20.0)
    onset_l, onset_r = (int(np.argmax(a)) if a.any() else NUM_TAPS for a in above)
    where = f"preset {preset} band {band}"
    assert side_db > 6.0, f"{where}: left plane wave only {side_db:.2f} dB louder in the left ear"
    assert lag >= 0, f"{where}: left plane wave reaches the right ear first (lag {lag})"
    assert onset_l <= onset_r, f"{where}: left onset {onset_l} after right onset {onset_r}"
    assert abs(front_db) < 1.0, f"{where}: front plane wave L/R mismatch {front_db:.2f} dB"
    return side_db, front_db, lag, onset_l, onset_r


# ---------------------------------------------------------------------------------------------
# Output

def format_float(v):
    v = np.float32(v)
    if v == 0.0:
        return "0.0f"
    if abs(v) >= np.float32(1e-4):
        s = np.format_float_positional(v, unique=True, trim="0")
    else:
        s = np.format_float_scientific(v, unique=True, trim="0")
    assert np.float32(s) == v, (s, v)
    return s + "f"


def header_comment(results, data_dir_label):
    p0, p1, p2 = results
    s0, s2 = p0["stats"], p2["stats"]
    lines = [
        "// Generated by tools/generate_builtin_hrtf_tables.py; do not edit.",
        "//",
        "// First-order (W, X, Y, Z) to binaural decoding filters, [preset][rate band][ear][channel][tap]:",
        "// 2 ears x 4 channels x 512 taps per table, left ear first, channel order W, X, Y, Z;",
        "// bands 44.1, 48, 88.2, 96 and 192 kHz. Input convention: X front, Y left, Z up, W at",
        "// FuMa scale (a plane wave s gives W = s/sqrt(2)). Each ear = sum of the four convolutions.",
        "//",
        f"// Sources (from {data_dir_label}):",
        f"//   preset 0: MIT_KEMAR_normal_pinna.sofa (KEMAR, normal pinna, 44.1 kHz, M={s0['M']}, N={s0['N']},",
        "//             elevation -40..90 deg)",
        "//   preset 1: sh_hrir_order_1.wav (first-order SH decoding filters, ACN/SN3D, 48 kHz, 256 taps)",
        f"//   preset 2: FHK_HRIR_L2354.sofa (Neumann KU 100, 48 kHz, Lebedev grid M={s2['M']}, N={s2['N']})",
        "//",
        "// Method, presets 0 and 2: per ear and frequency bin, weighted least-squares fit of",
        "//   h_W/sqrt(2) + x*h_X + y*h_Y + z*h_Z to the measured HRTFs (receiver 0 = left ear),",
        "//   weights = spherical Voronoi cell areas clipped at 3x the median (preset 0 has no data",
        "//   below -40 deg). From 2 kHz up: magnitude least squares, the target phase being the",
        "//   previous bin's reconstruction phase advanced by a bulk delay (mean onset). FFT sizes",
        f"//   {s0['nfft']} and {s2['nfft']}; bulk delays {s0['tau']:g} and {s2['tau']:g} samples; negative-time part dropped.",
        "// Method, preset 1: h_W = sqrt(2)*f_W (ambiX W to FuMa W), h_X = f_X, h_Y = f_Y, h_Z = f_Z;",
        "//   right ear identical except h_Y negated.",
        "// All presets: scipy.signal.resample_poly with exact rational factors (Kaiser beta 5), taps",
        "//   scaled by src/dst rate to keep the magnitude response; filters of 512 taps or more cut",
        "//   with a 32-tap half-cosine fade ending at 0; one scale factor per preset puts its largest",
        "//   |tap| over all bands at 0.5. Scale factors: " + ", ".join(
            f"preset {i} {r['scale']:.6g}" for i, r in enumerate(results)) + ".",
        "//",
        "// Licences (see hrtf/BUILTIN_HRTF_LICENSES.md):",
        "//   preset 0: MIT Media Lab KEMAR HRTF data, Bill Gardner and Keith Martin (1994). Provided",
        "//             free with no restrictions on use, provided the authors are cited when the data",
        "//             is used in any research or commercial application.",
        "//   preset 1: Apache License 2.0. Based on Google/SADIE binaural filters,",
        "//             Copyright (c) 2017, University of York.",
        "//   preset 2: CC BY-SA 3.0. KU 100 HRIR set (Lebedev 2354) by Benjamin Bernschuetz,",
        "//             TH Koeln (formerly FH Koeln).",
    ]
    return "\n".join(lines) + "\n"


def render_cpp(results, data_dir_label):
    out = [header_comment(results, data_dir_label), '#include "BuiltinHrtfBank.h"\n', "\n",
           "namespace vorlan\n{\n",
           "const float builtinHrtfTables[numBuiltinPresets][numRateBands][builtinTableSize] = {\n"]
    for p, res in enumerate(results):
        out.append(f"    {{ // preset {p}\n")
        for b, rate in enumerate(BAND_RATES):
            out.append(f"        {{ // band {b}, {rate} Hz\n")
            vals = [format_float(v) for v in res["tables"][b]]
            for i in range(0, len(vals), 8):
                out.append("            " + ", ".join(vals[i:i + 8]) + ",\n")
            out.append("        },\n")
        out.append("    },\n")
    out.append("};\n} // namespace vorlan\n")
    return "".join(out)


# ---------------------------------------------------------------------------------------------

def build_preset(index, preset, data_dir):
    path = os.path.join(data_dir, preset["file"])
    if preset["kind"] == "sofa":
        ir, dirs, fs = load_sofa(path)
        filters, stats = fit_first_order(ir, dirs, fs)
    else:
        left, fs = load_sh_wav(path)
        filters = np.stack([left, left])
        stats = {}

    bands, lost = [], []
    for rate in BAND_RATES:
        f, l = to_band(filters, fs, rate)
        bands.append(f)
        lost.append(l)
    bands = np.array(bands)  # [band, ear, channel, tap]
    scale = PEAK_TARGET / float(np.max(np.abs(bands)))
    bands = (bands * scale).astype(np.float32)
    # Flush float32 denormals: they carry nothing audible and slow some DSP paths.
    bands[np.abs(bands) < np.finfo(np.float32).tiny] = 0.0
    if preset["kind"] == "shwav":
        # Symmetric-head rule of these filters: right = left with Y inverted, exactly.
        bands[:, 1] = bands[:, 0]
        bands[:, 1, 2] = -bands[:, 0, 2]
        assert np.array_equal(bands[:, 1, 2], -bands[:, 0, 2])
        assert np.array_equal(bands[:, 1, [0, 1, 3]], bands[:, 0, [0, 1, 3]])

    assert np.all(np.abs(bands) <= 0.51)
    assert np.isclose(np.max(np.abs(bands)), PEAK_TARGET, rtol=1e-6)
    assert np.all(bands[..., -1] == 0.0), "last tap must be 0"
    tables = [bands[b].reshape(TABLE_SIZE) for b in range(len(BAND_RATES))]
    return {"tables": tables, "bands": bands, "scale": scale, "stats": stats, "fs": fs, "lost": lost}


def main(argv=None):
    root = repo_root()
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("output", nargs="?", default=os.path.join(root, "hrtf", "BuiltinHrtfTables.cpp"))
    ap.add_argument("--data-dir", default=os.path.join(root, os.pardir, "shared", "data"),
                    help="directory holding the HRIR source files (default: ../shared/data from the repo root)")
    args = ap.parse_args(argv)

    results = []
    for i, preset in enumerate(PRESETS):
        res = build_preset(i, preset, args.data_dir)
        results.append(res)
        st = res["stats"]
        print(f"preset {i}: {preset['name']} ({preset['file']}, {res['fs']:g} Hz), scale {res['scale']:.6g}")
        if st:
            d = ", ".join(f"{f // 1000}k {v:+.2f}" for f, v in st["diffuse"].items())
            print(f"  fit: nfft {st['nfft']}, MagLS from bin {st['k_cut']}, bulk delay {st['tau']:g} samples, "
                  f"{st['clipped']} weights clipped, {st['duplicates']} duplicate points, "
                  f"max negative-time energy dropped {100 * st['acausal']:.2f} %")
            print(f"  diffuse-field energy of fit vs measurement (dB): {d}")
        for b, rate in enumerate(BAND_RATES):
            table = res["tables"][b]
            side_db, front_db, lag, on_l, on_r = check_band(i, b, table)
            per_filter = np.max(np.abs(res["bands"][b]), axis=-1)
            print(f"  band {b} {rate:6d} Hz: peak {np.max(np.abs(table)):.4f} "
                  f"(W/X/Y/Z L {'/'.join(f'{v:.3f}' for v in per_filter[0])}, "
                  f"R {'/'.join(f'{v:.3f}' for v in per_filter[1])}), "
                  f"left wave L-R {side_db:+.2f} dB lag {lag:+d} onsets {on_l}/{on_r}, front L-R {front_db:+.2f} dB, "
                  f"cut energy {100 * res['lost'][b]:.3f} %")

    text = render_cpp(results, "../shared/data")
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    print(f"wrote {args.output} ({len(text.encode('utf-8'))} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
