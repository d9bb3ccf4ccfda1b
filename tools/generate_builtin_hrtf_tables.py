#!/usr/bin/python3
"""Generate hrtf/BuiltinHrtfTables.cpp, the built-in first-order binaural decoding filters.

The renderer feeds B-format W, X, Y, Z (X front, Y left, Z up, W at FuMa scale, i.e.
W = s/sqrt(2) for a plane wave of signal s) through one FIR per ear and channel and sums the
four results per ear. A plane wave from unit direction d = (x, y, z) therefore reaches an ear as

    E(d) = h_W/sqrt(2) + x*h_X + y*h_Y + z*h_Z,

and the filters are designed so that E approximates that ear's measured HRTF.

Presets and their sources (read from data/hrir in the repository, where their origins and
licences are listed; the tests use their own copies in tests/data).

  0  MIT_KEMAR_normal_pinna.sofa  KEMAR, 44.1 kHz, 710 directions, elevation -40..90 deg
  1  sh_hrir_order_1.wav          ready-made first-order SH decoding filters (SADIE KU 100
                                  based), 48 kHz, ACN/SN3D, left ear
  2  FHK_HRIR_L2354.sofa          KU 100, 48 kHz, 2354-point Lebedev grid, full sphere

Every preset goes through the same design, at its source's rate, on a 4096-point FFT grid:

1. Directions and weights. SOFA sets: receiver 0 is the left ear (ReceiverPosition is ignored,
   several converters write it mirrored); weights are spherical Voronoi cell areas, clipped at 3x
   the median so that the ring next to a hole in the grid (preset 0 has nothing below -40 deg)
   does not stand in for the whole missing cap. Preset 1 has no measured directions: its own
   filters are evaluated as plane-wave responses on a 2000-point Fibonacci sphere with equal
   weights, and that "measurement" is what the design fits. So preset 1 keeps its source's
   magnitudes, and gains the time cue below.
2. Alignment. Every IR is moved by the set's mean onset (first sample within -20 dB of the IR's
   peak) minus 0.6 ms, so the design's bulk delay is 0.6 ms. A common delay changes nothing
   audible and leaves room for the filters to fit the short window of step 6.
3. Diffuse-field equalisation. The set's own diffuse-field power (weighted mean over directions
   and both ears), smoothed over a third octave, is inverted: the gain is limited to +12 dB above
   its 1 kHz value (so deep notches and the measurement's missing extremes are not chased) and
   held constant above 16 kHz. The same equalisation is applied again after the fit, to the
   decoder's own diffuse-field power (the plane-wave power averaged over the whole sphere and
   both ears), three times in turn with the cut of step 6, which smears it a little each time.
   So every preset ends with the same flat diffuse field at the same level: the presets share one timbre and switching presets does not jump in level.
   This also extends preset 0 to low frequencies: the MIT measurement loses 5 dB from 500 Hz
   down and 20 dB or more below 80 Hz (its loudspeaker), while the low-frequency corrected
   KEMAR set (KEMAR_HRTFs_lfcorr.sofa) shows the head's diffuse field within 1-4 dB of its
   1 kHz value down to 30 Hz. Flattening the diffuse field below 1 kHz restores that.
4. Below a crossover f_c (750 Hz for presets 0 and 2, 1200 Hz for preset 1): an ITD-aware least-
   squares fit. A plain first-order fit of the measured phase gives only about 2r/c of interaural
   delay where the head has about 3r/c, and the renderer then pulls side sources to the front.
   Here the target phase of each direction is not the measured one but a pure delay from a
   spherical-head law scaled to the set's own ITD at 90 deg (T, measured by cross-correlation
   below 1.5 kHz): left ear  tau = -k * (T/2) * (asin(y) + y) / (pi/2 + 1), right ear +.
   The factor k (1.7, 1.6 and 1.7 for presets 0, 1, 2) over-asks on purpose: first order can
   only keep part of a direction-dependent delay, and k was chosen by measuring the rendered
   lateral angle against the measured head (tools/measure_fidelity.py). The target magnitude is
   the measured one with its contrast between directions raised by the power 1.5 (presets 0
   and 2; 1.3 for preset 1), which restores the interaural level difference the fit loses
   around 500 Hz. Five
   relaxation steps then move each target phase 60 % of the way towards the phase of the fit
   (on the unit circle) and refit, which trades a little of the forced delay for magnitude
   accuracy.
5. From f_c up: magnitude least squares. First order cannot follow the ear's phase up there; a
   plain fit would lose much of the diffuse-field energy. Bin by bin, the target is the measured
   magnitude with the phase of the previous bin's fit, advanced by one bin of the 0.6 ms bulk
   delay, so the phase continues smoothly from the ITD fit below. For the measured heads
   (presets 0 and 2) the target magnitudes are smoothed over one octave per direction from
   2 kHz up: the smoothed patterns have fewer narrow notches, which first order cannot place,
   and the fit then keeps more of the interaural level difference (median error of preset 0
   1.0-1.2 dB without, 0.9-1.0 dB with it). Preset 1's magnitudes are already first order.
   Preset 1's source filters have smaller lateral level differences than the KU 100 they were
   made from (at 90 deg about 1.8 dB short at 4 kHz and 6.6 dB at 8 kHz), so its MagLS target
   gets a lateral contrast: each ear's target magnitude is multiplied by 10^(g(f) * y / 20),
   y the lateral coordinate (+1 = the ear's own side), which asks for g(f) more level at that
   ear's side and g(f) less at the other. g is 0 dB at the crossover and -0.75, +3 and +5.5 dB
   at 2, 4 and 8 kHz, linear in log frequency between them and held above 8 kHz. Like k, it
   over-asks on purpose (first order keeps only part of it), and the three values were chosen
   by measuring the median interaural level difference error of the rendered preset against
   the KU 100 (tools/measure_fidelity.py, 36 directions, octaves 0.5-8 kHz): 1.23-1.25 dB
   without, 0.81 dB with them at 44.1, 48 and 96 kHz. The KU 100 serves only as that target
   figure, as its ITD does in step 4; its data does not enter preset 1's filters. Presets 0
   and 2 fit their own measured heads and need none (g = 0).
   A diffuse-field covariance constraint (mixing the ears so that their diffuse-field coherence
   matches the head's) was tried above 1.5 kHz and left out: it raised the median interaural
   level difference error of preset 2 from 0.9 to 1.2-1.4 dB.
6. Short filters. Every band must hold the same design in 512 taps, and 512 taps at 192 kHz are
   only 2.67 ms. So each filter is cut at the source rate to the first 2.67 ms less 12 samples
   (the resampler's tail), with a 24-sample half-cosine fade. The smoothing of step 3 keeps the
   equalisation short enough for that window.
7. Rate bands (44.1, 48, 88.2, 96, 192 kHz): scipy.signal.resample_poly with the exact rational
   factor (Kaiser beta 5), taps scaled by src/dst so the magnitude response stays the same; every
   band is the one design resampled, so a preset sounds the same at every rate (checked below:
   within 1 dB up to 18 kHz). Filters are zero-padded (or cut with a 32-tap fade) to 512 taps,
   the last tap always 0.
8. Level. One scale factor for all presets, bands, ears and channels puts the largest |tap| at
   0.5, so the equal diffuse-field level of step 3 survives. Values are float32 in their
   shortest round-trip decimal form; magnitudes below the smallest normal float32 become 0.
9. Symmetry. Presets 0 and 1 fit the left ear only; the right ear is the mirror image: equal
   W, X and Z filters and the exactly negated Y filter. Preset 2 fits each ear of the KU 100 on
   its own (it has no exact symmetry).

Checks (assertions, plus a printed summary): a plane wave from the left is clearly louder in the
left ear and does not reach it later; a plane wave from the front reaches both ears within 1 dB;
values within +-0.51; the bands of a preset agree within +-1 dB up to 18 kHz. --evaluate also prints the fidelity figures of tools/measure_fidelity.py for the new
tables (in Python, plane waves through the eight filters, as the engine applies them).

The output depends only on the input files and the numpy/scipy arithmetic, so running the
script twice gives byte-identical files.

Usage: generate_builtin_hrtf_tables.py [--data-dir DIR] [--evaluate] [OUTPUT]
OUTPUT defaults to hrtf/BuiltinHrtfTables.cpp in the repository root. DIR defaults to
data/hrir in the repository.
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure_fidelity  # noqa: E402  (the same ITD measure and evaluation as the fidelity tool)

NUM_TAPS = 512
NUM_CHANNELS = 4  # W, X, Y, Z
NUM_EARS = 2
TABLE_SIZE = NUM_EARS * NUM_CHANNELS * NUM_TAPS
BAND_RATES = (44100, 48000, 88200, 96000, 192000)
DESIGN_FFT = 4096
LEAD_SECONDS = 0.6e-3
RESAMPLER_MARGIN = 12  # source samples kept free for the resampler's tail at the highest band
DESIGN_FADE = 24
BAND_FADE = 32
PEAK_TARGET = 0.5
AREA_CLIP = 3.0
ONSET_DB = -20.0
EQ_MAX_BOOST_DB = 12.0
EQ_HOLD_HZ = 16000.0
EQ_REFERENCE_HZ = 1000.0
EQ_PASSES = 3  # equalise, cut to the short window, and again: the cut smears the first equalisation
SMOOTHING_FROM_HZ = 2000.0
SMOOTHING_OCTAVES = 1.0
RELAX_STEPS = 5
RELAX_TOWARDS_FIT = 0.6
SPHERE_POINTS = 2000
LATERAL_CONTRAST_HZ = (2000.0, 4000.0, 8000.0)
NO_LATERAL_CONTRAST = (0.0, 0.0, 0.0)
CONSISTENCY_TOP_HZ = 18000.0
CONSISTENCY_DB = 1.0
SQRT2 = np.sqrt(2.0)

PRESETS = (
    {"name": "MIT KEMAR (normal pinna)", "kind": "sofa", "file": "MIT_KEMAR_normal_pinna.sofa",
     "symmetric": True, "crossover": 750.0, "itd_scale": 1.7, "contrast": 0.5, "smoothed": True,
     "lateral_contrast_db": NO_LATERAL_CONTRAST},
    {"name": "first-order SH filters (SADIE KU 100 based)", "kind": "shwav", "file": "sh_hrir_order_1.wav",
     "symmetric": True, "crossover": 1200.0, "itd_scale": 1.6, "contrast": 0.3, "smoothed": False,
     "lateral_contrast_db": (-0.75, 3.0, 5.5), "itd_head": "FHK_HRIR_L2354.sofa"},
    {"name": "KU 100 Lebedev 2354", "kind": "sofa", "file": "FHK_HRIR_L2354.sofa",
     "symmetric": False, "crossover": 750.0, "itd_scale": 1.7, "contrast": 0.5, "smoothed": True,
     "lateral_contrast_db": NO_LATERAL_CONTRAST},
)


def repo_root():
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))


# ---------------------------------------------------------------------------------------------
# Input: every preset becomes HRIRs [M, 2, N] on directions [M, 3] with weights [M]

def load_sofa(path):
    with netCDF4.Dataset(path, "r") as ds:
        ir = np.array(ds.variables["Data.IR"][:], dtype=np.float64)
        pos = np.array(ds.variables["SourcePosition"][:], dtype=np.float64)
        fs = int(round(float(np.array(ds.variables["Data.SamplingRate"][:]).ravel()[0])))
        delay = np.array(ds.variables["Data.Delay"][:], dtype=np.float64)
    if ir.ndim != 3 or ir.shape[1] != 2:
        raise ValueError(f"{path}: expected Data.IR [M, 2, N], got {ir.shape}")
    # A non-zero broadside delay would have to be added back into the IRs; none of our sets has one.
    if np.any(delay != 0.0):
        raise ValueError(f"{path}: non-zero Data.Delay is not supported")
    dirs = np.array([measure_fidelity.unit_vector(az, el) for az, el in pos[:, :2]])
    return ir, dirs, quadrature_weights(dirs), fs


def load_sh_wav(path):
    with wave.open(path, "rb") as w:
        nch, width, fs, n = w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()
        raw = w.readframes(n)
    if nch != 4 or width != 2:
        raise ValueError(f"{path}: expected 4-channel 16-bit PCM")
    f = np.frombuffer(raw, dtype="<i2").reshape(n, 4).T.astype(np.float64) / 32768.0
    acn_w, acn_y, acn_z, acn_x = f
    left = np.stack([SQRT2 * acn_w, acn_x, acn_y, acn_z])  # our order W, X, Y, Z, FuMa W
    dirs = fibonacci_sphere(SPHERE_POINTS)
    mirrored = dirs * np.array([1.0, -1.0, 1.0])
    ir = np.stack([plane_wave_basis(dirs) @ left, plane_wave_basis(mirrored) @ left], axis=1)
    return ir, dirs, np.ones(len(dirs)), fs


def fibonacci_sphere(n):
    i = np.arange(n) + 0.5
    z = 1.0 - 2.0 * i / n
    r = np.sqrt(1.0 - z * z)
    phi = np.pi * (3.0 - np.sqrt(5.0)) * i
    return np.column_stack([r * np.cos(phi), r * np.sin(phi), z])


def plane_wave_basis(dirs):
    """Rows [1/sqrt(2), x, y, z]: the gains of W, X, Y, Z for a plane wave from each direction."""
    return np.column_stack([np.full(len(dirs), 1.0 / SQRT2), dirs])


def quadrature_weights(dirs):
    """Spherical Voronoi areas; coincident points split their cell, large cells are clipped."""
    key = np.round(dirs, 9) + 0.0  # + 0.0 folds -0.0 into 0.0 so poles compare equal
    uniq, inverse = np.unique(key, axis=0, return_inverse=True)
    inverse = inverse.ravel()
    uniq = uniq / np.linalg.norm(uniq, axis=1, keepdims=True)
    areas = SphericalVoronoi(uniq, radius=1.0, center=np.zeros(3)).calculate_areas()
    counts = np.bincount(inverse, minlength=len(uniq))
    w = areas[inverse] / counts[inverse]
    return np.minimum(w, AREA_CLIP * np.median(w))


def itd_at_side(ir, dirs, fs):
    """The set's ITD for the direction nearest to the left (az 90, el 0), in seconds."""
    m = int(np.argmax(dirs @ np.array([0.0, 1.0, 0.0])))
    return measure_fidelity.itd_seconds(np.pad(ir[m], ((0, 0), (0, DESIGN_FFT))), fs)


def mean_onset_seconds(ir, weights, fs):
    peak = np.max(np.abs(ir), axis=-1, keepdims=True)
    onsets = np.argmax(np.abs(ir) >= peak * 10.0 ** (ONSET_DB / 20.0), axis=-1)
    return float(np.sum(weights[:, None] * onsets) / (NUM_EARS * np.sum(weights))) / fs


# ---------------------------------------------------------------------------------------------
# Design

def third_octave_smoothed(power, freqs):
    out = np.empty_like(power)
    for k, f in enumerate(freqs):
        band = (freqs >= f * 2.0 ** (-1.0 / 6.0)) & (freqs <= f * 2.0 ** (1.0 / 6.0))
        out[k] = np.mean(power[band]) if band.any() else power[k]
    return out


def diffuse_field_gain(power, freqs):
    """Inverse of the smoothed diffuse-field power: boost limited, held above EQ_HOLD_HZ."""
    gain_db = -10.0 * np.log10(third_octave_smoothed(power, freqs))
    reference = gain_db[np.argmin(np.abs(freqs - EQ_REFERENCE_HZ))]
    gain_db = np.minimum(gain_db, reference + EQ_MAX_BOOST_DB)
    hold = np.argmin(np.abs(freqs - EQ_HOLD_HZ))
    gain_db[hold:] = gain_db[hold]
    return 10.0 ** (gain_db / 20.0)


def decoder_diffuse_power(coeffs):
    """Mean of |E|^2 over the whole sphere and both ears, for coefficients [ears, 4, bins]."""
    sphere_mean = np.array([0.5, 1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0])  # of (1/sqrt(2))^2, x^2, y^2, z^2
    return np.einsum("c,eck->k", sphere_mean, np.abs(coeffs) ** 2) / NUM_EARS


def lateral_delay(y, itd90, scale):
    """Delay of an ear for lateral coordinate y (+1 = the ear's own side): spherical-head law."""
    y = np.clip(y, -1.0, 1.0)
    return -scale * 0.5 * itd90 * (np.arcsin(y) + y) / (np.pi / 2.0 + 1.0)


def smoothed_magnitudes(spectra, freqs):
    """|H| per direction, power-averaged over one octave around each bin from SMOOTHING_FROM_HZ up."""
    power = np.abs(spectra) ** 2
    sums = np.concatenate([np.zeros((power.shape[0], 1)), np.cumsum(power, axis=1)], axis=1)
    half = 2.0 ** (SMOOTHING_OCTAVES / 2.0)
    low = np.searchsorted(freqs, freqs / half)
    high = np.maximum(np.searchsorted(freqs, freqs * half, side="right"), low + 1)
    smooth = np.sqrt((sums[:, high] - sums[:, low]) / (high - low))
    return np.where(freqs >= SMOOTHING_FROM_HZ, smooth, np.abs(spectra))


def lateral_contrast_db(freqs, preset):
    """The lateral contrast g(f) of a preset's MagLS target: 0 dB at the crossover, linear in log f."""
    points = np.log2((preset["crossover"],) + LATERAL_CONTRAST_HZ)
    values = (0.0,) + tuple(preset["lateral_contrast_db"])
    return np.interp(np.log2(np.maximum(freqs, freqs[1])), points, values)


def fit_ear(spectra, basis, weights, freqs, ear_y, itd90, preset):
    """First-order coefficients [4, bins] of one ear: ITD-aware LS below the crossover, MagLS above."""
    bw = basis * weights[:, None]
    solver = np.linalg.solve(basis.T @ bw, bw.T)  # weighted LS pseudo-inverse, [4, M]
    magnitude = smoothed_magnitudes(spectra, freqs) if preset["smoothed"] else np.abs(spectra)
    coeffs = np.zeros((NUM_CHANNELS, len(freqs)), dtype=complex)
    delays = LEAD_SECONDS + lateral_delay(ear_y, itd90, preset["itd_scale"])
    bin_advance = np.exp(-2j * np.pi * freqs[1] * LEAD_SECONDS)
    contrast_db = lateral_contrast_db(freqs, preset)
    for k, f in enumerate(freqs):
        mag = magnitude[:, k]
        if f < preset["crossover"]:
            rms = np.sqrt(np.sum(weights * mag ** 2) / np.sum(weights))
            target = mag * (mag / rms) ** preset["contrast"]
            phase = np.exp(-2j * np.pi * f * delays)
            c = solver @ (target * phase)
            for _ in range(RELAX_STEPS):
                mixed = (1.0 - RELAX_TOWARDS_FIT) * phase + RELAX_TOWARDS_FIT * np.exp(1j * np.angle(basis @ c))
                c = solver @ (target * np.exp(1j * np.angle(mixed)))
        else:
            previous = np.exp(1j * np.angle(basis @ coeffs[:, k - 1]))
            lateral = 10.0 ** (contrast_db[k] * ear_y / 20.0)
            c = solver @ (mag * lateral * previous * bin_advance)
        coeffs[:, k] = c
    return coeffs


def design_preset(ir, dirs, weights, fs, itd90, preset):
    """Short filters [2 ears, 4 channels, taps] at the source rate, and design statistics."""
    freqs = np.fft.rfftfreq(DESIGN_FFT, 1.0 / fs)
    spectra = np.fft.rfft(ir, DESIGN_FFT, axis=-1)  # [M, 2, bins]
    shift = mean_onset_seconds(ir, weights, fs) - LEAD_SECONDS
    spectra *= np.exp(2j * np.pi * freqs * shift)
    measured_power = np.einsum("m,mek->k", weights, np.abs(spectra) ** 2) / (NUM_EARS * np.sum(weights))
    spectra *= diffuse_field_gain(measured_power, freqs)

    basis = plane_wave_basis(dirs)
    ears = (0,) if preset["symmetric"] else (0, 1)
    coeffs = np.zeros((NUM_EARS, NUM_CHANNELS, len(freqs)), dtype=complex)
    for ear in ears:
        ear_y = dirs[:, 1] if ear == 0 else -dirs[:, 1]
        coeffs[ear] = fit_ear(spectra[:, ear, :], basis, weights, freqs, ear_y, itd90, preset)
    if preset["symmetric"]:
        coeffs[1] = coeffs[0] * np.array([1.0, 1.0, -1.0, 1.0])[:, None]
    taps = int(NUM_TAPS * fs / max(BAND_RATES)) - RESAMPLER_MARGIN
    cut = 0.0
    for _ in range(EQ_PASSES):
        coeffs *= diffuse_field_gain(decoder_diffuse_power(coeffs), freqs)
        impulse = np.fft.irfft(coeffs, DESIGN_FFT, axis=-1)
        filters = impulse[..., :taps].copy()
        filters[..., taps - DESIGN_FADE:] *= fade_window(DESIGN_FADE)
        cut = max(cut, float(np.sum(impulse[..., taps:] ** 2) / np.sum(impulse ** 2)))
        coeffs = np.fft.rfft(filters, DESIGN_FFT, axis=-1)
    stats = {"M": len(dirs), "N": ir.shape[-1], "shift_ms": 1e3 * shift, "itd90_us": 1e6 * itd90,
             "taps": taps, "cut": cut}
    return filters, stats


# ---------------------------------------------------------------------------------------------
# Rate bands

def fade_window(length):
    # Half-cosine from ~1 down to exactly 0 at the last tap.
    i = np.arange(1, length + 1)
    return 0.5 * (1.0 + np.cos(np.pi * i / length))


def to_band(filters, src_fs, dst_fs):
    """Resample [ears, channels, taps] to dst_fs and fit into NUM_TAPS taps."""
    ratio = Fraction(int(dst_fs), int(src_fs))
    out = filters.copy()
    if ratio != 1:
        out = resample_poly(filters, ratio.numerator, ratio.denominator, axis=-1) * (float(src_fs) / dst_fs)
    if out.shape[-1] >= NUM_TAPS:
        out = out[..., :NUM_TAPS].copy()
        out[..., NUM_TAPS - BAND_FADE:] *= fade_window(BAND_FADE)
    else:
        out = np.concatenate([out, np.zeros(out.shape[:-1] + (NUM_TAPS - out.shape[-1],))], axis=-1)
    return out


# ---------------------------------------------------------------------------------------------
# Checks

def plane_wave_response(table, az_deg, el_deg):
    """Per-ear impulse responses for a plane wave encoded with our B-format convention."""
    gains = plane_wave_basis(measure_fidelity.unit_vector(az_deg, el_deg)[None, :])[0]
    f = table.astype(np.float64).reshape(NUM_EARS, NUM_CHANNELS, NUM_TAPS)
    return np.einsum("c,ect->et", gains, f)


def level_db(x):
    return 10.0 * np.log10(np.sum(x ** 2))


def check_band(preset, band, table):
    left_wave = plane_wave_response(table, 90.0, 0.0)
    front_wave = plane_wave_response(table, 0.0, 0.0)
    side_db = level_db(left_wave[0]) - level_db(left_wave[1])
    front_db = level_db(front_wave[0]) - level_db(front_wave[1])
    itd = measure_fidelity.itd_seconds(np.pad(left_wave, ((0, 0), (0, NUM_TAPS))), BAND_RATES[band])
    where = f"preset {preset} band {band}"
    assert side_db > 6.0, f"{where}: left plane wave only {side_db:.2f} dB louder in the left ear"
    assert itd > 0.0, f"{where}: left plane wave reaches the right ear first"
    assert abs(front_db) < 1.0, f"{where}: front plane wave L/R mismatch {front_db:.2f} dB"
    return side_db, front_db, itd


def band_spread_db(bands):
    """Largest spread (max - min, dB) of a filter's magnitude across the bands, up to 18 kHz."""
    nfft = 8192
    freqs = np.linspace(100.0, CONSISTENCY_TOP_HZ, 400)
    curves = []
    for rate, filters in zip(BAND_RATES, bands):
        spectrum = np.abs(np.fft.rfft(filters.astype(np.float64), nfft, axis=-1))
        grid = np.fft.rfftfreq(nfft, 1.0 / rate)
        curves.append(np.array([[np.interp(freqs, grid, s) for s in ear] for ear in spectrum]))
    curves = 20.0 * np.log10(np.maximum(np.array(curves), 1e-9))
    # Ignore the deep notches of small filters: compare where a filter is within 30 dB of its peak.
    relevant = curves.max(axis=0) > curves.max(axis=(0, 3), keepdims=True)[0] - 30.0
    spread = (curves.max(axis=0) - curves.min(axis=0))[relevant]
    return float(np.max(spread))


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


def header_comment(results, scale, data_dir_label):
    s0, s1, s2 = (r["stats"] for r in results)
    p0, p1, p2 = PRESETS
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
        "// Method (details in the generator): diffuse-field equalised to one flat response and level for",
        "//   all presets (which also restores preset 0's missing low end); below a crossover an",
        "//   ITD-aware least-squares fit (target delays from a spherical-head law scaled to the set's own",
        "//   ITD at 90 deg), above it magnitude least squares; filters cut to 2.67 ms at the source",
        "//   rate so that every band holds the same design; bands resampled with",
        "//   scipy.signal.resample_poly; one scale factor for all presets. Presets 0 and 1 are",
        "//   mirror-symmetric (right Y = -left Y, right W, X, Z = left).",
        f"//   Crossovers {p0['crossover']:g}, {p1['crossover']:g}, {p2['crossover']:g} Hz; ITD at 90 deg "
        f"{s0['itd90_us']:.0f}, {s1['itd90_us']:.0f}, {s2['itd90_us']:.0f} us;",
        f"//   ITD scale {p0['itd_scale']:g}, {p1['itd_scale']:g}, {p2['itd_scale']:g}; design lengths "
        f"{s0['taps']}, {s1['taps']}, {s2['taps']} taps; scale factor {scale:.6g}.",
        "//   Preset 1's magnitude target has a lateral contrast of "
        f"{', '.join(f'{v:+g}' for v in p1['lateral_contrast_db'])} dB at "
        f"{', '.join(f'{f / 1000:g}' for f in LATERAL_CONTRAST_HZ)} kHz",
        "//   (more level at the ear's own side, less at the other), which brings its interaural level",
        "//   differences nearer the KU 100's. The KU 100 (preset 2's source) gives preset 1 only two",
        "//   target figures, this one and its ITD at 90 deg; none of its data enters preset 1's filters.",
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


def render_cpp(results, scale, data_dir_label):
    out = [header_comment(results, scale, data_dir_label), '#include "BuiltinHrtfBank.h"\n', "\n",
           "namespace vorlan\n{\n",
           "const float builtinHrtfTables[numBuiltinPresets][numRateBands][builtinTableSize] = {\n"]
    for p, res in enumerate(results):
        out.append(f"    {{ // preset {p}\n")
        for b, rate in enumerate(BAND_RATES):
            out.append(f"        {{ // band {b}, {rate} Hz\n")
            vals = [format_float(v) for v in res["bands"][b].reshape(TABLE_SIZE)]
            for i in range(0, len(vals), 8):
                out.append("            " + ", ".join(vals[i:i + 8]) + ",\n")
            out.append("        },\n")
        out.append("    },\n")
    out.append("};\n} // namespace vorlan\n")
    return "".join(out)


# ---------------------------------------------------------------------------------------------

def load_preset(preset, data_dir):
    path = os.path.join(data_dir, preset["file"])
    if preset["kind"] == "sofa":
        ir, dirs, weights, fs = load_sofa(path)
        itd90 = itd_at_side(ir, dirs, fs)
    else:
        ir, dirs, weights, fs = load_sh_wav(path)
        head_ir, head_dirs, _, head_fs = load_sofa(os.path.join(data_dir, preset["itd_head"]))
        itd90 = itd_at_side(head_ir, head_dirs, head_fs)
    return ir, dirs, weights, fs, itd90


def build_presets(data_dir):
    results = []
    for preset in PRESETS:
        ir, dirs, weights, fs, itd90 = load_preset(preset, data_dir)
        filters, stats = design_preset(ir, dirs, weights, fs, itd90, preset)
        bands = np.array([to_band(filters, fs, rate) for rate in BAND_RATES])  # [band, ear, channel, tap]
        results.append({"bands": bands, "stats": stats, "fs": fs})

    scale = PEAK_TARGET / max(float(np.max(np.abs(r["bands"]))) for r in results)
    for preset, res in zip(PRESETS, results):
        bands = (res["bands"] * scale).astype(np.float32)
        # Flush float32 denormals: they carry nothing audible and slow some DSP paths.
        bands[np.abs(bands) < np.finfo(np.float32).tiny] = 0.0
        if preset["symmetric"]:
            bands[:, 1] = bands[:, 0]
            bands[:, 1, 2] = -bands[:, 0, 2]
        assert np.all(np.abs(bands) <= 0.51)
        assert np.all(bands[..., -1] == 0.0), "last tap must be 0"
        res["bands"] = bands
    return results, scale


def print_summary(results, scale):
    print(f"common scale factor {scale:.6g}")
    for i, (preset, res) in enumerate(zip(PRESETS, results)):
        st = res["stats"]
        print(f"preset {i}: {preset['name']} ({preset['file']}, {res['fs']} Hz), ITD at 90 deg "
              f"{st['itd90_us']:.0f} us, aligned by {st['shift_ms']:+.3f} ms, design {st['taps']} taps "
              f"(energy cut {100 * st['cut']:.3f} %)")
        spread = band_spread_db(res["bands"])
        assert spread <= 2.0 * CONSISTENCY_DB, f"preset {i}: bands differ by {spread:.2f} dB"
        print(f"  bands agree within {spread:.2f} dB (max - min) up to {CONSISTENCY_TOP_HZ / 1000:g} kHz")
        for b, rate in enumerate(BAND_RATES):
            side_db, front_db, itd = check_band(i, b, res["bands"][b].reshape(TABLE_SIZE))
            per_filter = np.max(np.abs(res["bands"][b]), axis=-1)
            print(f"  band {b} {rate:6d} Hz: peaks W/X/Y/Z L {'/'.join(f'{v:.3f}' for v in per_filter[0])}, "
                  f"R {'/'.join(f'{v:.3f}' for v in per_filter[1])}; left wave L-R {side_db:+.2f} dB, "
                  f"ITD {1e6 * itd:.0f} us; front L-R {front_db:+.2f} dB")


def print_fidelity(results, data_dir):
    evaluator = measure_fidelity.Evaluator(data_dir)
    print("fidelity in Python (tools/measure_fidelity.py figures):")
    measure_fidelity.print_header()
    for rate in measure_fidelity.DEFAULT_RATES:
        level_preset0 = None
        for i, res in enumerate(results):
            table = res["bands"][measure_fidelity.TABLE_BANDS[rate]].reshape(TABLE_SIZE)
            s = evaluator.evaluate_table(table, measure_fidelity.PRESET_HEADS[i], rate)
            level_preset0 = s["level_db"] if level_preset0 is None else level_preset0
            print(measure_fidelity.format_row(f"preset {i} @ {rate}", s, s["level_db"] - level_preset0), flush=True)


def main(argv=None):
    root = repo_root()
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("output", nargs="?", default=os.path.join(root, "hrtf", "BuiltinHrtfTables.cpp"))
    ap.add_argument("--data-dir", default=measure_fidelity.default_data_dir(),
                    help="directory holding the HRIR source files (default: data/hrir in the repository)")
    ap.add_argument("--evaluate", action="store_true",
                    help="also print the fidelity figures of the new tables (plane waves in Python)")
    args = ap.parse_args(argv)

    results, scale = build_presets(args.data_dir)
    print_summary(results, scale)
    text = render_cpp(results, scale, "data/hrir")
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    print(f"wrote {args.output} ({len(text.encode('utf-8'))} bytes)")
    if args.evaluate:
        print_fidelity(results, args.data_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
