#!/usr/bin/python3
"""Measure how faithfully the renderer reproduces the measured heads its HRTFs come from.

Every renderer (a preset, or a SOFA set rendered with --sofa) is compared with the measured set
it came from: presets 0 MIT_KEMAR_normal_pinna.sofa, 1 and 2 FHK_HRIR_L2354.sofa (preset 1's SH
filters were derived from KU 100 measurements, and FHK_HRIR_L2354.sofa is a KU 100), and every
SOFA set with its own measurements. The sets are read from data/hrir in the repository (or
--data-dir); receiver 0 of a SOFA file is the left ear.

Plane waves carry 1 s of pink noise (fixed seed) at the rate under test, encoded to first-order
ambiX (W = s, Y = s sin(az) cos(el), Z = s sin(el), X = s cos(az) cos(el)). The reference for a
direction is the source convolved with the measured HRIR pair nearest to it, resampled to the rate
under test.
  * All measured directions of the set: the renderer is linear and time-invariant, so it is
    measured once by its responses to an impulse on each ambiX channel (rendered by vorlan-render),
    and each plane wave is those four responses weighted by the direction's encoding gains.
  * The quick check, 36 directions (the horizontal ring every 15 deg, and azimuths 0, 90, 180 and
    270 deg at elevations +30, -30 and +60 deg), rendered as plane waves one after another
    through vorlan-render. It gives the ITD at 90 deg and the front/back figure, and shows how
    closely the responses reproduce a real render.

Figures (each from 0.1 s after the segment's broadband onset, 0.8 s long):
  * ITD: both ears low-passed (4th-order Butterworth, 1.5 kHz, zero-phase), lag of the
    cross-correlation maximum within +-1 ms refined with a parabola; positive = left ear leads.
  * lateral angle: the angle (0..90 deg, sign of the ITD) whose Woodworth ITD
    (r/c)(theta + sin theta), r = 8.75 cm, c = 343 m/s, equals the ITD, clipped at 90 deg.
    Lateral deviation = |render - reference| per direction; median and 90th percentile.
  * ILD deviation: Welch PSD (4096-point segments) per ear, summed in the octave bands 0.5, 1, 2,
    4 and 8 kHz; median |ILD_render - ILD_reference| over all directions and bands.
  * diffuse-field flatness: the power of both ears averaged over the directions per third
    octave from 100 Hz to 10 kHz, in dB; the largest distance from the median of those bands.
  * low end: on the same curve, the mean of the 100..250 Hz bands minus the 1 kHz band.
  * wrong side: the directions whose measured ITD is at least 200 us and whose rendered ITD has
    the other sign (the low frequencies reach the far ear first).
  * ITD at 90 deg (render and reference), and front/back: the level difference, front minus
    back, of both ears' power in the 2, 4 and 8 kHz octaves for the horizontal pairs 0/180,
    30/150, 60/120, 330/210 and 300/240 deg, averaged over the pairs (36 directions).
  * Diffuse-field scene: 64 uncorrelated pink noises (3 s, fixed seeds) from a Fibonacci lattice
    over the sphere, encoded to first order and summed, rendered by vorlan-render; the reference
    is each noise convolved with the measured pair nearest to its direction, summed. Analysed
    from 0.2 s after the start, 2.5 s long:
      - interaural coherence (IC) per third octave, 200 Hz to 8 kHz: both ears band-passed (3rd-
        order Butterworth), IC = the largest absolute normalised cross-correlation within +-1 ms.
        Reported: mean and largest |IC_render - IC_reference| over the bands, and the mean IC
        over 2-8 kHz (render and reference).
      - diffuse level: both ears' power in the 1 kHz third octave, in dB re preset 0's.

Scenes beside those, each against the same sources through the measured head (nearest pairs):
  * Two sources: uncorrelated pink noises of equal level (3 s) at azimuths 30 and -60 deg; per third
    octave (200 Hz to 8 kHz) ILD and IC of the mixture; reported: the median over the bands of
    |ILD - reference ILD| and of |IC - reference IC|.
  * A source at 60 deg in the 64-noise diffuse field 6 dB lower (total power): the lateral angle of
    the mixture (from its ITD as above), rendered and measured.
  * Band-level fluctuation (musical noise): on the diffuse-field scene, the standard deviation over
    20 ms frames of each ear's level per third octave (200 Hz to 8 kHz), averaged over bands and
    ears; with several modes, the parametric figure also re the linear mode's.

--rendering linear parametric measures the renderer in each mode, side by side. Parametric
rendering is not linear and time-invariant, so its impulse responses stand for nothing: its plane
waves are rendered for real, from every measured direction of the set, one after another.

Targets (never assertions in tests): p90 lateral deviation <= 15 deg, median ILD deviation <= 1 dB,
flatness <= 3 dB, low end within +-2 dB, diffuse level within +-0.5 dB of preset 0, mean |IC dev|
<= 0.05 and largest <= 0.15, on all measured directions, for every preset and for every SOFA set
that covers at least a hemisphere (half of the sphere within 12 deg of a measurement: denser than
the coarsest full grid here, 15 deg, so the horizontal and median planes alone do not count).
Parametric rows are held to p90 lateral deviation <= 5 deg and median ILD deviation <= 0.5 dB,
and in their scenes to two sources' median |ILD dev| <= 1 dB and |IC dev| <= 0.1 and a band-level
fluctuation at most 0.5 dB above the linear mode's; the rest as above.

Usage: measure_fidelity.py [--renderer PATH] [--data-dir DIR] [--sofa NAME ...] [--rates ...]
       [--presets ...] [--tables FILE.cpp] [--direct] [--plots DIR] [--rendering linear parametric]
--direct evaluates the tables the build designed (build/generated/BuiltinHrtfTables.cpp, or
--tables) in Python, as the engine applies them, without the renderer (presets only).
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import warnings
from fractions import Fraction

import numpy as np
import netCDF4
import scipy.io.wavfile
from scipy.signal import butter, fftconvolve, resample_poly, sosfilt, sosfiltfilt, welch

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

# The renderer is started well before the first impulse, so that its filters have faded in, and
# each response is given far longer than any filter and the resampler's tail.
LEAD_SECONDS = 0.5
IMPULSE = 0.5
RESPONSE_MARGIN_SECONDS = 0.2

DIFFUSE_SOURCES = 64
DIFFUSE_SECONDS = 3.0
DIFFUSE_SOURCE_RMS = 0.02  # 64 of them sum to about 0.16 RMS
DIFFUSE_WINDOW_START_SECONDS = 0.2
DIFFUSE_WINDOW_SECONDS = 2.5
IC_BANDS = tuple(1000.0 * 2.0 ** (k / 3.0) for k in range(-7, 10))  # 200 Hz .. 8 kHz
IC_FILTER_ORDER = 3
IC_HIGH_FROM_HZ = 2000.0
LEVEL_BAND_HZ = 1000.0

# A measured ITD this large (a lateral angle of about 13 deg) leaves no doubt which ear leads.
WRONG_SIDE_MIN_ITD = 200e-6

# The scenes beside the plane waves and the diffuse field.
TWO_SOURCES = ((30.0, 0.0), (-60.0, 0.0))      # two uncorrelated pink noises of equal level
TWO_SOURCE_SECONDS = 3.0
FOCUS_SOURCE = (60.0, 0.0)                      # a source in a diffuse field this much lower:
FOCUS_DIFFUSE_DB = -6.0
FLUCTUATION_FRAME_SECONDS = 0.02                # band levels of the stationary diffuse field, per frame

# A renderer that is not linear and time-invariant (parametric) cannot be measured by its
# impulse responses: its plane waves are rendered for real, this many to a run of the renderer,
# so that a set of thousands of directions never needs its whole stream in memory at once.
PLANE_WAVES_PER_RUN = 64

COVERAGE_POINTS = 2000
COVERAGE_RADIUS_DEG = 12.0
COVERAGE_NEEDED = 0.5

PRESET_HEADS = ("MIT_KEMAR_normal_pinna.sofa", "FHK_HRIR_L2354.sofa", "FHK_HRIR_L2354.sofa")
TARGETS = {"p90": 15.0, "ild": 1.0, "flatness": 3.0, "low_end": 2.0, "level": 0.5, "ic_mean": 0.05, "ic_max": 0.15}
# The parametric mode follows the head's own directions: it is held to closer cues, and to its
# scenes (two sources' |ILD| and |IC| deviations, band-level fluctuation above the linear mode's).
PARAMETRIC_TARGETS = dict(TARGETS, p90=5.0, ild=0.5, two_ild=1.0, two_ic=0.1, fluctuation_re_linear=0.5)
AMBIX_NAMES = ("W", "Y", "Z", "X")


def repo_root():
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))


def default_data_dir():
    return os.path.join(repo_root(), "data", "hrir")


def test_directions():
    """(azimuth, elevation) in degrees: the horizontal ring, then the elevated points."""
    dirs = [(float(az), 0.0) for az in range(0, 360, 15)]
    dirs += [(float(az), float(el)) for el in (30, -30, 60) for az in (0, 90, 180, 270)]
    return dirs


def unit_vector(az_deg, el_deg):
    az, el = np.radians(az_deg), np.radians(el_deg)
    return np.array([np.cos(az) * np.cos(el), np.sin(az) * np.cos(el), np.sin(el)])


def ambix_gains(az_deg, el_deg):
    """First-order ambiX (SN3D) encoding gains W, Y, Z, X of a plane wave."""
    x, y, z = unit_vector(az_deg, el_deg)
    return np.array([1.0, y, z, x])


def fibonacci_directions(count):
    """(azimuth, elevation) in degrees of an even Fibonacci lattice over the sphere."""
    i = np.arange(count) + 0.5
    el = np.degrees(np.arcsin(1.0 - 2.0 * i / count))
    az = np.degrees(np.pi * (1.0 + np.sqrt(5.0)) * i) % 360.0
    return list(zip(az, el))


def pink_noise(fs, seconds=SOURCE_SECONDS, seed=SEED):
    """Exactly 1/f power per bin with random phases: the band levels of the source itself do not
    scatter (as they would for shaped white noise), so the diffuse-field figures show the renderer."""
    n = int(round(seconds * fs))
    rng = np.random.default_rng(seed)
    f = np.fft.rfftfreq(n, 1.0 / fs)
    magnitude = np.zeros(len(f))
    magnitude[1:] = 1.0 / np.sqrt(f[1:])
    x = np.fft.irfft(magnitude * np.exp(2j * np.pi * rng.random(len(f))), n)
    return x * (SOURCE_PEAK / np.max(np.abs(x)))


# ---------------------------------------------------------------------------------------------
# Measured heads

def spherical_positions(variable):
    """SourcePosition as azimuth and elevation in degrees, following its Type and Units."""
    pos = np.array(variable[:], dtype=np.float64)
    kind = str(getattr(variable, "Type", "spherical")).strip().lower()
    units = [u.strip().lower() for u in str(getattr(variable, "Units", "")).split(",")]
    if kind == "cartesian":
        return np.column_stack([np.degrees(np.arctan2(pos[:, 1], pos[:, 0])) % 360.0,
                                np.degrees(np.arctan2(pos[:, 2], np.hypot(pos[:, 0], pos[:, 1])))])
    if kind != "spherical":
        raise ValueError(f"SourcePosition of Type {kind!r}")
    if units and units[0].startswith("rad"):
        return np.degrees(pos[:, :2])
    return pos[:, :2]


class MeasuredSet:
    def __init__(self, path):
        with netCDF4.Dataset(path, "r") as ds:
            self.ir = np.array(ds.variables["Data.IR"][:], dtype=np.float64)
            self.positions = spherical_positions(ds.variables["SourcePosition"])
            self.fs = int(round(float(np.array(ds.variables["Data.SamplingRate"][:]).ravel()[0])))
        self.name = os.path.basename(path)
        self.path = path
        self.dirs = np.array([unit_vector(a, e) for a, e in self.positions])
        self._at_rate = {}

    def irs_at(self, fs):
        """All HRIR pairs [M, 2, taps] at rate fs."""
        if fs not in self._at_rate:
            ratio = Fraction(fs, self.fs)
            self._at_rate[fs] = self.ir if ratio == 1 else resample_poly(
                self.ir, ratio.numerator, ratio.denominator, axis=-1)
        return self._at_rate[fs]

    def nearest_index(self, az_deg, el_deg):
        return int(np.argmax(self.dirs @ unit_vector(az_deg, el_deg)))

    def nearest_pair(self, az_deg, el_deg, fs):
        """The HRIR pair [2, taps] measured nearest to the direction, at rate fs."""
        return self.irs_at(fs)[self.nearest_index(az_deg, el_deg)]

    def measured_directions(self):
        """Every measured direction once, as (azimuth, elevation) in degrees."""
        _, first = np.unique(np.round(self.dirs, 6), axis=0, return_index=True)
        return [tuple(self.positions[i]) for i in sorted(first)]

    def covers_hemisphere(self):
        probe = np.array([unit_vector(a, e) for a, e in fibonacci_directions(COVERAGE_POINTS)])
        nearest = np.max(probe @ self.dirs.T, axis=1)
        return float(np.mean(nearest >= np.cos(np.radians(COVERAGE_RADIUS_DEG)))) >= COVERAGE_NEEDED


# ---------------------------------------------------------------------------------------------
# Figures of single directions

def analysis_window(ears, fs):
    """Cut [2, n] ear signals to the analysis window after their broadband onset."""
    level = np.abs(ears[0]) + np.abs(ears[1])
    onset = int(np.argmax(level >= ONSET_THRESHOLD * np.max(level)))
    start = onset + int(round(WINDOW_START_SECONDS * fs))
    length = int(round(WINDOW_SECONDS * fs))
    if start + length > ears.shape[1]:
        raise ValueError("segment too short for the analysis window")
    return ears[:, start:start + length]


def cross_correlation(left, right, max_lag):
    """Linear cross-correlation sum(left[n] right[n + k]) for k = -max_lag..max_lag."""
    n = len(left)
    nfft = 1 << int(np.ceil(np.log2(2 * n)))
    xc = np.fft.irfft(np.conj(np.fft.rfft(left, nfft)) * np.fft.rfft(right, nfft), nfft)
    lags = np.arange(-max_lag, max_lag + 1)
    return lags, xc[lags % nfft]


def itd_seconds(ears, fs):
    sos = butter(4, ITD_LOWPASS_HZ, btype="low", fs=fs, output="sos")
    left, right = sosfiltfilt(sos, ears, axis=-1)
    lags, values = cross_correlation(left, right, int(np.floor(ITD_MAX_SECONDS * fs)))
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


def figures_of(segments, fs):
    return [segment_figures(analysis_window(s, fs), fs) for s in segments]


def diffuse_curve(segments):
    return 10.0 * np.log10(np.mean([s["third_power"] for s in segments], axis=0))


def direction_summary(render, reference, source_third_db):
    """Lateral, ILD and diffuse-field figures over a list of directions."""
    lateral = np.array([abs(r["lateral"] - f["lateral"]) for r, f in zip(render, reference)])
    wrong_side = sum(1 for r, f in zip(render, reference)
                     if abs(f["itd"]) >= WRONG_SIDE_MIN_ITD and np.sign(r["itd"]) != np.sign(f["itd"]))
    ild = np.array([np.abs(r["ild"] - f["ild"]) for r, f in zip(render, reference)]).ravel()
    curve = diffuse_curve(render)
    return {"lat_median": float(np.median(lateral)), "p90": float(np.percentile(lateral, 90)),
            "ild": float(np.median(ild)),
            "flatness": float(np.max(np.abs(curve - np.median(curve)))),
            "low_end": float(np.mean(curve[:LOW_END_BANDS]) - curve[THIRD_OCTAVES.index(1000.0)]),
            "diffuse_db": curve - source_third_db, "directions": len(render), "wrong_side": wrong_side}


def quick_summary(render, reference, directions):
    """The figures that need particular directions of the 36."""
    at90 = directions.index((90.0, 0.0))

    def front_back(segs):
        diffs = []
        for front, back in FRONT_BACK_PAIRS:
            f = segs[directions.index((float(front), 0.0))]["octave_power"][2:].sum()
            b = segs[directions.index((float(back), 0.0))]["octave_power"][2:].sum()
            diffs.append(10.0 * np.log10(f / b))
        return float(np.mean(diffs))

    return {"itd90": render[at90]["itd"], "itd90_ref": reference[at90]["itd"],
            "front_back": front_back(render), "front_back_ref": front_back(reference),
            "itd_ring": [r["itd"] for r in render[:24]], "itd_ring_ref": [f["itd"] for f in reference[:24]]}


# ---------------------------------------------------------------------------------------------
# Figures of the diffuse-field scene

def diffuse_window(fs):
    """The samples of the diffuse-field scene that are analysed: after the lead and the onset."""
    start = int(round((LEAD_SECONDS + DIFFUSE_WINDOW_START_SECONDS) * fs))
    return start, start + int(round(DIFFUSE_WINDOW_SECONDS * fs))


def interaural_coherence(ears, fs):
    """IC per band of IC_BANDS: the largest |normalised cross-correlation| within +-1 ms of the
    band-passed ears, analysed in the scene's window."""
    start, stop = diffuse_window(fs)
    max_lag = int(np.floor(ITD_MAX_SECONDS * fs))
    ic = []
    for centre in IC_BANDS:
        edges = (centre * 2.0 ** (-1.0 / 6.0), centre * 2.0 ** (1.0 / 6.0))
        sos = butter(IC_FILTER_ORDER, edges, btype="bandpass", fs=fs, output="sos")
        left, right = sosfilt(sos, ears, axis=-1)[:, start:stop]
        _, values = cross_correlation(left, right, max_lag)
        ic.append(np.max(np.abs(values)) / np.sqrt(np.sum(left ** 2) * np.sum(right ** 2)))
    return np.array(ic)


def band_level_db(ears, fs, centre):
    """Both ears' mean power in the third octave around centre, within the scene's window."""
    start, stop = diffuse_window(fs)
    seen = ears[:, start:stop]
    freqs, psd = welch(seen, fs=fs, nperseg=WELCH_SEGMENT, axis=-1)
    return float(10.0 * np.log10(np.mean(band_powers(psd, freqs, (centre,), 2.0 ** (1.0 / 6.0)))))


def diffuse_figures(ears, fs):
    return {"ic": interaural_coherence(ears, fs), "level_db": band_level_db(ears, fs, LEVEL_BAND_HZ)}


def ic_summary(render, reference):
    deviation = np.abs(render["ic"] - reference["ic"])
    high = np.array(IC_BANDS) >= IC_HIGH_FROM_HZ
    return {"ic": render["ic"], "ic_ref": reference["ic"], "ic_mean_dev": float(np.mean(deviation)),
            "ic_max_dev": float(np.max(deviation)), "ic_high": float(np.mean(render["ic"][high])),
            "ic_high_ref": float(np.mean(reference["ic"][high])), "level_db": render["level_db"]}


def band_level_fluctuation_db(ears, fs):
    """Musical noise: the standard deviation over 20 ms frames of each ear's level per third
    octave (IC_BANDS) in the diffuse scene's window, averaged over bands and ears."""
    start, stop = diffuse_window(fs)
    frame = int(round(FLUCTUATION_FRAME_SECONDS * fs))
    deviations = []
    for centre in IC_BANDS:
        edges = (centre * 2.0 ** (-1.0 / 6.0), centre * 2.0 ** (1.0 / 6.0))
        sos = butter(IC_FILTER_ORDER, edges, btype="bandpass", fs=fs, output="sos")
        band = sosfilt(sos, ears, axis=-1)[:, start:stop]
        frames = band[:, :band.shape[1] // frame * frame].reshape(2, -1, frame)
        levels = 10.0 * np.log10(np.mean(frames ** 2, axis=-1) + 1e-30)
        deviations.append(np.std(levels, axis=-1))
    return float(np.mean(deviations))


def band_ild_ic(ears, fs, start, stop):
    """ILD (dB) and IC per band of IC_BANDS over ears[:, start:stop]."""
    max_lag = int(np.floor(ITD_MAX_SECONDS * fs))
    ild, ic = [], []
    for centre in IC_BANDS:
        edges = (centre * 2.0 ** (-1.0 / 6.0), centre * 2.0 ** (1.0 / 6.0))
        sos = butter(IC_FILTER_ORDER, edges, btype="bandpass", fs=fs, output="sos")
        left, right = sosfilt(sos, ears, axis=-1)[:, start:stop]
        _, values = cross_correlation(left, right, max_lag)
        energy_l, energy_r = np.sum(left ** 2), np.sum(right ** 2)
        ild.append(10.0 * np.log10(energy_l / energy_r))
        ic.append(np.max(np.abs(values)) / np.sqrt(energy_l * energy_r))
    return np.array(ild), np.array(ic)


def scene_window(fs, seconds):
    start = int(round((LEAD_SECONDS + DIFFUSE_WINDOW_START_SECONDS) * fs))
    return start, start + int(round((seconds - 2 * DIFFUSE_WINDOW_START_SECONDS) * fs))


def scene_summary(render, reference):
    """The two-source, focus-source and fluctuation figures of a renderer against the head."""
    return {"two_ild_dev": float(np.median(np.abs(render["two_ild"] - reference["two_ild"]))),
            "two_ic_dev": float(np.median(np.abs(render["two_ic"] - reference["two_ic"]))),
            "focus_lateral": render["focus_lateral"], "focus_lateral_ref": reference["focus_lateral"],
            "fluctuation_db": render["fluctuation_db"], "fluctuation_ref_db": reference["fluctuation_db"]}


# ---------------------------------------------------------------------------------------------
# Renderers: vorlan-render, or a built-in table in Python

def lead_samples(fs):
    return int(round(LEAD_SECONDS * fs))


def run_renderer(renderer, fs, ambix, args):
    """ambix [n, 4] through vorlan-render with extra arguments; the ears [2, n] and its messages."""
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in.wav"), os.path.join(tmp, "out.wav")
        scipy.io.wavfile.write(src, fs, ambix.astype(np.float32))
        cmd = [renderer, src, "-o", dst, "--format", "ambix", "--float"] + args
        run = subprocess.run(cmd, capture_output=True, text=True, check=True)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", scipy.io.wavfile.WavFileWarning)  # the renderer's own chunks
            out_fs, out = scipy.io.wavfile.read(dst)
    if out_fs != fs:
        raise RuntimeError(f"renderer wrote {out_fs} Hz for a {fs} Hz input")
    return np.asarray(out, dtype=np.float64).T, (run.stdout + run.stderr).strip()


class ProcessRenderer:
    """vorlan-render with a preset or a SOFA file, linear or parametric."""

    renders_plane_waves = True  # so the responses can be checked against a real render

    def __init__(self, program, args, response_seconds):
        self.program, self.args = program, args
        # Parametric rendering depends on the signal: it has no impulse responses to measure.
        self.linear = "parametric" not in args
        self.response_seconds = response_seconds
        self.message = ""

    def render(self, ambix, fs):
        ears, self.message = run_renderer(self.program, fs, ambix, self.args)
        return ears

    def responses(self, fs):
        """[2 ears, 4 ambiX channels, taps]: the renderer's response to an impulse on each channel."""
        taps = int(round(self.response_seconds * fs))
        lead = lead_samples(fs)
        stream = np.zeros((lead + 4 * taps, 4))
        for c in range(4):
            stream[lead + c * taps, c] = IMPULSE
        ears = self.render(stream, fs)
        return np.stack([ears[:, lead + c * taps:lead + (c + 1) * taps] for c in range(4)], axis=1) / IMPULSE

    def plane_wave_segments(self, source, fs, directions):
        """The plane waves rendered one after another, cut back into one segment each."""
        gap = int(round(max(GAP_SECONDS, self.response_seconds) * fs))
        seg = len(source) + gap
        for first in range(0, len(directions), PLANE_WAVES_PER_RUN):
            run = directions[first:first + PLANE_WAVES_PER_RUN]
            stream = np.zeros((seg * len(run), 4))
            for i, (az, el) in enumerate(run):
                stream[i * seg:i * seg + len(source)] = np.outer(source, ambix_gains(az, el))
            out = self.render(stream, fs)
            yield from (out[:, i * seg:(i + 1) * seg] for i in range(len(run)))


class TableRenderer:
    """A built-in table's eight filters, applied in Python as the engine does (W at the FuMa scale)."""

    renders_plane_waves = False
    linear = True

    def __init__(self, table):
        filters = np.asarray(table, dtype=np.float64).reshape(2, 4, -1)  # W, X, Y, Z
        self.filters = np.stack([filters[:, 0] / np.sqrt(2.0), filters[:, 2], filters[:, 3], filters[:, 1]], axis=1)
        self.message = ""

    def responses(self, fs):
        return self.filters

    def render(self, ambix, fs):
        return np.array([sum(fftconvolve(ambix[:, c], self.filters[e, c]) for c in range(4))[:len(ambix)]
                         for e in range(2)])

    def plane_wave_segments(self, source, fs, directions):
        return plane_waves_from_responses(self.filters, source, directions)


def plane_waves_from_responses(responses, source, directions):
    """[2, n] ear signals of each plane wave in turn, formed from the renderer's four channel responses."""
    n = len(source) + responses.shape[-1] - 1
    nfft = 1 << int(np.ceil(np.log2(n)))
    spectrum = np.fft.rfft(source, nfft)
    channels = np.fft.rfft(responses, nfft, axis=-1)  # [ears, channels, bins]
    for az, el in directions:
        yield np.fft.irfft(spectrum * np.einsum("c,ecb->eb", ambix_gains(az, el), channels), nfft)[:, :n]


def reference_segments(head, source, fs, directions):
    """[2, n] ear signals of the source through the measured pair nearest to each direction in turn."""
    irs = head.irs_at(fs)
    n = len(source) + irs.shape[-1] - 1
    nfft = 1 << int(np.ceil(np.log2(n)))
    spectrum = np.fft.rfft(source, nfft)
    for az, el in directions:
        yield np.fft.irfft(spectrum * np.fft.rfft(irs[head.nearest_index(az, el)], nfft, axis=-1), nfft)[:, :n]


# ---------------------------------------------------------------------------------------------
# Evaluation

class Evaluator:
    """Caches sources and references, so that many renderers can be compared quickly."""

    def __init__(self, data_dir):
        self.data_dir = data_dir
        self.directions = test_directions()
        self.heads, self.sources, self.references, self.scenes = {}, {}, {}, {}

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

    def scene(self, fs):
        """The diffuse-field scene: its noises [64, n], their directions, and its ambiX mix [lead + n, 4]."""
        if fs not in self.scenes:
            noises = np.array([pink_noise(fs, DIFFUSE_SECONDS, SEED + 1 + k) for k in range(DIFFUSE_SOURCES)])
            noises *= DIFFUSE_SOURCE_RMS / np.sqrt(np.mean(noises ** 2, axis=1, keepdims=True))
            directions = fibonacci_directions(DIFFUSE_SOURCES)
            gains = np.array([ambix_gains(az, el) for az, el in directions])  # [sources, 4]
            mix = np.vstack([np.zeros((lead_samples(fs), 4)), noises.T @ gains])
            self.scenes[fs] = (noises, directions, mix)
        return self.scenes[fs]

    def directions_of(self, head, directions_name):
        if directions_name == "quick":
            return self.directions
        return head.measured_directions()

    def reference(self, head_name, fs, directions_name):
        """Figures of the measured head's plane waves: on the 36 directions ("quick"), on all
        the set's measured directions ("all")."""
        key = (head_name, fs, directions_name)
        if key not in self.references:
            head = self.head(head_name)
            source, _ = self.source(fs)
            directions = self.directions_of(head, directions_name)
            self.references[key] = figures_of(reference_segments(head, source, fs, directions), fs)
        return self.references[key]

    def diffuse_reference(self, head_name, fs):
        """Figures of the diffuse-field scene through the measured head: each noise through the
        pair nearest to its direction, summed."""
        key = (head_name, fs, "diffuse")
        if key not in self.references:
            head = self.head(head_name)
            noises, directions, mix = self.scene(fs)
            lead, taps = lead_samples(fs), head.irs_at(fs).shape[-1]
            ears = np.zeros((2, len(mix) + taps - 1))
            for noise, (az, el) in zip(noises, directions):
                ears[:, lead:lead + len(noise) + taps - 1] += fftconvolve(noise[None, :], head.nearest_pair(az, el, fs),
                                                                         axes=-1)
            self.references[key] = diffuse_figures(ears[:, :len(mix)], fs)
        return self.references[key]

    def scene_mixes(self, fs):
        """The two-source and focus-source scenes: their sources [(noise, az, el)] and ambiX mixes."""
        key = ("mixes", fs)
        if key not in self.scenes:
            lead = np.zeros((lead_samples(fs), 4))
            two = [(pink_noise(fs, TWO_SOURCE_SECONDS, SEED + 100 + k), az, el) for k, (az, el) in enumerate(TWO_SOURCES)]
            two_mix = np.vstack([lead, sum(np.outer(n, ambix_gains(az, el)) for n, az, el in two)])
            noises, directions, diffuse_mix = self.scene(fs)
            focus_noise = pink_noise(fs, DIFFUSE_SECONDS, SEED + 200)
            # The diffuse field's total power set FOCUS_DIFFUSE_DB below the source's.
            diffuse_gain = np.sqrt(np.mean(focus_noise ** 2) / np.sum(np.mean(noises ** 2, axis=1))) * 10.0 ** (FOCUS_DIFFUSE_DB / 20.0)
            focus = [(focus_noise, *FOCUS_SOURCE)] + [(diffuse_gain * n, az, el) for n, (az, el) in zip(noises, directions)]
            focus_mix = np.vstack([lead, np.outer(focus_noise, ambix_gains(*FOCUS_SOURCE))]) + diffuse_gain * diffuse_mix
            self.scenes[key] = (two, two_mix, focus, focus_mix)
        return self.scenes[key]

    def measured_scene(self, head, sources, length, fs):
        """Each source through the measured pair nearest to its direction, summed, after the lead."""
        lead, taps = lead_samples(fs), head.irs_at(fs).shape[-1]
        ears = np.zeros((2, length + taps - 1))
        for noise, az, el in sources:
            ears[:, lead:lead + len(noise) + taps - 1] += fftconvolve(noise[None, :], head.nearest_pair(az, el, fs), axes=-1)
        return ears[:, :length]

    def scene_figures(self, two_ears, focus_ears, diffuse_ears, fs):
        ild, ic = band_ild_ic(two_ears, fs, *scene_window(fs, TWO_SOURCE_SECONDS))
        start, stop = scene_window(fs, DIFFUSE_SECONDS)
        return {"two_ild": ild, "two_ic": ic, "focus_lateral": lateral_degrees(itd_seconds(focus_ears[:, start:stop], fs)),
                "fluctuation_db": band_level_fluctuation_db(diffuse_ears, fs)}

    def scene_reference(self, head_name, fs):
        key = (head_name, fs, "scenes")
        if key not in self.references:
            head = self.head(head_name)
            two, two_mix, focus, focus_mix = self.scene_mixes(fs)
            noises, directions, mix = self.scene(fs)
            diffuse = [(n, az, el) for n, (az, el) in zip(noises, directions)]
            self.references[key] = self.scene_figures(self.measured_scene(head, two, len(two_mix), fs),
                                                      self.measured_scene(head, focus, len(focus_mix), fs),
                                                      self.measured_scene(head, diffuse, len(mix), fs), fs)
        return self.references[key]

    def evaluate(self, renderer, head_name, fs):
        """Every figure of one renderer against its measured head at one rate."""
        source, source_third_db = self.source(fs)
        head = self.head(head_name)
        responses = renderer.responses(fs) if renderer.linear else None

        quick_segments = renderer.plane_wave_segments(source, fs, self.directions)
        quick = figures_of(quick_segments, fs)
        quick_ref = self.reference(head_name, fs, "quick")
        result = {"quick": direction_summary(quick, quick_ref, source_third_db)}
        result.update(quick_summary(quick, quick_ref, self.directions))
        result["response_error_db"] = None
        if renderer.renders_plane_waves and renderer.linear:
            formed = plane_waves_from_responses(responses, source, self.directions)
            result["response_error_db"] = response_error_db(quick_segments, formed)

        if renderer.linear:
            everywhere = figures_of(plane_waves_from_responses(responses, source, head.measured_directions()), fs)
            result.update(direction_summary(everywhere, self.reference(head_name, fs, "all"), source_third_db))
        else:
            rendered = figures_of(renderer.plane_wave_segments(source, fs, head.measured_directions()), fs)
            result.update(direction_summary(rendered, self.reference(head_name, fs, "all"), source_third_db))

        _, _, mix = self.scene(fs)
        diffuse_ears = renderer.render(mix, fs)
        result.update(ic_summary(diffuse_figures(diffuse_ears, fs), self.diffuse_reference(head_name, fs)))
        _, two_mix, _, focus_mix = self.scene_mixes(fs)
        scenes = self.scene_figures(renderer.render(two_mix, fs), renderer.render(focus_mix, fs), diffuse_ears, fs)
        result.update(scene_summary(scenes, self.scene_reference(head_name, fs)))
        result["covers_hemisphere"] = head.covers_hemisphere()
        return result

    def evaluate_table(self, table, head_name, fs):
        return self.evaluate(TableRenderer(table), head_name, fs)


def response_error_db(rendered, formed):
    """How far the plane waves formed from the responses are from the rendered ones: the largest
    error energy over the 36 directions, in dB re each segment's energy."""
    worst = -np.inf
    for r, f in zip(rendered, formed):
        n = min(r.shape[1], f.shape[1])
        error = np.sum((r[:, :n] - f[:, :n]) ** 2) / np.sum(r[:, :n] ** 2)
        worst = max(worst, 10.0 * np.log10(max(error, 1e-30)))
    return float(worst)


# ---------------------------------------------------------------------------------------------
# Output

def read_tables(path):
    """The tables the build designed (the generated source in the build folder) as [preset][band]
    arrays of 8 filters x their length, floats written exactly in hexadecimal."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    tables = [[None] * len(TABLE_BANDS) for _ in range(3)]
    for name, preset, band, body in re.findall(r"const float (preset(\d)Band(\d))\[\] = \{(.*?)\};", text, re.S):
        values = [float.fromhex(v.strip()[:-1]) for v in body.split(",") if v.strip()]
        tables[int(preset)][int(band)] = np.array(values, dtype=np.float32)
    return tables


def targets_met(s, level_re_preset0, targets, linear_fluctuation_db):
    met = {"p90": s["p90"] <= targets["p90"], "ild": s["ild"] <= targets["ild"],
           "flatness": s["flatness"] <= targets["flatness"], "low_end": abs(s["low_end"]) <= targets["low_end"],
           "ic_mean": s["ic_mean_dev"] <= targets["ic_mean"], "ic_max": s["ic_max_dev"] <= targets["ic_max"]}
    if level_re_preset0 is not None:
        met["level"] = abs(level_re_preset0) <= targets["level"]
    if "two_ild" in targets:
        met["two_ild"] = s["two_ild_dev"] <= targets["two_ild"]
        met["two_ic"] = s["two_ic_dev"] <= targets["two_ic"]
    if linear_fluctuation_db is not None and "fluctuation_re_linear" in targets:
        met["fluctuation"] = s["fluctuation_db"] - linear_fluctuation_db <= targets["fluctuation_re_linear"]
    return met


def format_row(label, s, level_re_preset0=None, linear_fluctuation_db=None, targets=TARGETS):
    met = targets_met(s, level_re_preset0, targets, linear_fluctuation_db)
    mark = (lambda key: ("ok" if met[key] else "MISSED") if key in met else "") if s["covers_hemisphere"] \
        else (lambda key: "")

    def tag(key):
        return f" {mark(key)}" if mark(key) else ""

    level = f"{level_re_preset0:+5.1f} dB {mark('level'):>6}" if level_re_preset0 is not None else f"{'n/a':>8} {'':>6}"
    row = (f"{label:<42} {s['directions']:5d} | {s['lat_median']:4.1f} / {s['p90']:4.1f} deg {mark('p90'):>6} | "
           f"{s['ild']:4.2f} dB {mark('ild'):>6} | {s['flatness']:4.1f} dB {mark('flatness'):>6} | "
           f"{s['low_end']:+5.1f} dB {mark('low_end'):>6} | {level} | "
           f"{s['ic_mean_dev']:4.2f} {mark('ic_mean'):>6} / {s['ic_max_dev']:4.2f} {mark('ic_max'):>6} | "
           f"{s['ic_high']:4.2f} ({s['ic_high_ref']:4.2f})")
    q = s["quick"]
    detail = (f"{'':<42} 36 directions: {q['lat_median']:4.1f} / {q['p90']:4.1f} deg, ILD {q['ild']:4.2f} dB, "
              f"flatness {q['flatness']:4.1f} dB, low end {q['low_end']:+4.1f} dB; ITD90 {1e6 * s['itd90']:4.0f} / "
              f"{1e6 * s['itd90_ref']:4.0f} us; front-back {s['front_back']:+5.1f} / {s['front_back_ref']:+5.1f} dB")
    detail += f"; all directions: ITD on the wrong side in {s['wrong_side']}"
    if s["response_error_db"] is not None:
        detail += f"; responses vs render {s['response_error_db']:+.0f} dB"
    if not s["covers_hemisphere"]:
        detail += "; covers less than a hemisphere: no targets"
    scenes = (f"{'':<42} two sources (30, -60 deg): median |ILD dev| {s['two_ild_dev']:4.2f} dB{tag('two_ild')}, |IC dev| "
              f"{s['two_ic_dev']:4.2f}{tag('two_ic')}; source at 60 deg, diffuse {FOCUS_DIFFUSE_DB:+.0f} dB: lateral "
              f"{s['focus_lateral']:5.1f} deg (measured head {s['focus_lateral_ref']:5.1f}); band-level fluctuation "
              f"{s['fluctuation_db']:4.2f} dB (measured head {s['fluctuation_ref_db']:4.2f})")
    if linear_fluctuation_db is not None:
        scenes += f", {s['fluctuation_db'] - linear_fluctuation_db:+4.2f} dB re linear{tag('fluctuation')}"
    return row + "\n" + detail + "\n" + scenes


def print_header():
    widths = (22, 14, 14, 15, 15, 25)
    titles = ("lateral dev. med / p90", "ILD deviation", "flatness", "low end re 1k", "diffuse level",
              "|IC dev| mean / max", "IC 2-8 kHz (measured)")
    targets = (f"p90 <= {TARGETS['p90']:.0f} deg", f"<= {TARGETS['ild']:.1f} dB", f"<= {TARGETS['flatness']:.0f} dB",
               f"within +-{TARGETS['low_end']:.0f} dB", f"within +-{TARGETS['level']:.1f} dB",
               f"<= {TARGETS['ic_mean']:.2f} / <= {TARGETS['ic_max']:.2f}", "")
    for first, cells in ((f"{'':<42} {'dirs':>5}", titles), (f"{'targets':<42} {'':>5}", targets)):
        print((first + " | " + " | ".join(t.ljust(w) for t, w in zip(cells, widths + (0,)))).rstrip())
    p = PARAMETRIC_TARGETS
    print(f"{'parametric targets':<42} {'':>5} | p90 <= {p['p90']:.0f} deg, ILD <= {p['ild']:.1f} dB; two sources "
          f"|ILD dev| <= {p['two_ild']:.0f} dB, |IC dev| <= {p['two_ic']:.1f}; fluctuation <= "
          f"+{p['fluctuation_re_linear']:.1f} dB re linear")


def draw_plots(results, plot_dir, rate):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    ring = np.arange(0, 360, 15)
    fig, ax = plt.subplots(figsize=(8, 4.5))
    head_styles = ("k--", "k:", "k-.")
    heads_drawn = []
    for (label, fs, head), s in results.items():
        if fs != rate or not label.startswith("preset"):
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
        if fs == rate and label.startswith("preset"):
            ax.semilogx(THIRD_OCTAVES, s["diffuse_db"], marker="o", ms=3, label=f"{label} ({s['directions']} directions)")
    ax.set_xlabel("third-octave band (Hz)")
    ax.set_ylabel("diffuse-field gain (dB)")
    ax.set_xticks([100, 200, 500, 1000, 2000, 5000, 10000])
    ax.set_xticklabels(["100", "200", "500", "1k", "2k", "5k", "10k"])
    ax.set_title(f"Diffuse-field response (all measured directions, both ears), {rate} Hz")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(os.path.join(plot_dir, "fidelity-diffuse-field.png"), dpi=100)
    plt.close(fig)

    fig, axes = plt.subplots(1, 2, figsize=(12, 4.5), sharey=True)
    for ax, kind, title in ((axes[0], "preset", "presets"), (axes[1], "SOFA", "SOFA sets")):
        heads_drawn = []
        for (label, fs, head), s in results.items():
            if fs != rate or not label.startswith(kind):
                continue
            line, = ax.semilogx(IC_BANDS, s["ic"], marker="o", ms=3, label=label)
            if kind == "SOFA" or head not in heads_drawn:
                colour = line.get_color() if kind == "SOFA" else "k"
                style = "--" if kind == "SOFA" else head_styles[len(heads_drawn) % len(head_styles)][1:]
                ax.semilogx(IC_BANDS, s["ic_ref"], style, color=colour, lw=1.2,
                            label=None if kind == "SOFA" else f"measured: {head}")
                heads_drawn.append(head)
        ax.set_xlabel("third-octave band (Hz)")
        ax.set_xticks([200, 500, 1000, 2000, 5000, 8000])
        ax.set_xticklabels(["200", "500", "1k", "2k", "5k", "8k"])
        ax.set_ylim(0.0, 1.05)
        ax.grid(True, which="both", alpha=0.3)
        ax.set_title(f"{title}: rendered (solid) and measured head (dashed)" if kind == "SOFA" else title)
        ax.legend(fontsize=7)
    axes[0].set_ylabel("interaural coherence")
    fig.suptitle(f"Interaural coherence of a diffuse field (64 noises), {rate} Hz")
    fig.tight_layout()
    fig.savefig(os.path.join(plot_dir, "fidelity-ic.png"), dpi=100)
    plt.close(fig)


def sofa_sets(data_dir, names):
    """The SOFA sets rendered as themselves: those named, or every .sofa file of the folder."""
    if names is not None:
        return names
    return sorted(f for f in os.listdir(data_dir) if f.endswith(".sofa"))


def response_seconds(head):
    """Room for the whole filter of the set at any rate, the resampler's tail and a margin."""
    return head.ir.shape[-1] / head.fs + RESPONSE_MARGIN_SECONDS


def main(argv=None):
    root = repo_root()
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--renderer", default=os.path.join(root, "build", "vorlan-render"))
    ap.add_argument("--data-dir", default=default_data_dir(),
                    help="measured HRIR sets (default: data/hrir in the repository)")
    ap.add_argument("--sofa", nargs="*",
                    help="SOFA sets (file names in --data-dir) rendered with --sofa; default every .sofa file there")
    ap.add_argument("--rates", type=int, nargs="+", default=list(DEFAULT_RATES))
    ap.add_argument("--presets", type=int, nargs="+", default=[0, 1, 2])
    ap.add_argument("--tables", default=os.path.join(root, "build", "generated", "BuiltinHrtfTables.cpp"))
    ap.add_argument("--direct", action="store_true",
                    help="evaluate the tables in Python instead of through the renderer (presets only)")
    ap.add_argument("--plots", help="write fidelity-itd.png, fidelity-diffuse-field.png and fidelity-ic.png here")
    ap.add_argument("--plot-rate", type=int, default=48000)
    ap.add_argument("--rendering", nargs="+", choices=("linear", "parametric"), default=["linear"],
                    help="the renderer's modes, each measured in turn beside the others (parametric: "
                         "plane waves rendered one after another)")
    args = ap.parse_args(argv)

    evaluator = Evaluator(args.data_dir)
    tables = read_tables(args.tables) if args.direct else None
    if not args.direct and not os.path.exists(args.renderer):
        sys.exit(f"{args.renderer} not found: build it with cmake --build build --target vorlan-render")

    if args.direct and args.rendering != ["linear"]:
        sys.exit("--direct evaluates the linear tables only")

    def preset_renderer(p, fs, mode="linear"):
        if args.direct:
            return TableRenderer(tables[p][TABLE_BANDS[fs]])
        return ProcessRenderer(args.renderer, ["--preset", str(p), "--rendering", mode], RESPONSE_MARGIN_SECONDS + 0.05)

    renderers = []
    for mode in args.rendering:
        suffix = "" if args.rendering == ["linear"] else f" [{mode}]"
        renderers += [(f"preset {p}{suffix}", PRESET_HEADS[p], mode, lambda fs, p=p, mode=mode: preset_renderer(p, fs, mode))
                      for p in args.presets]
        if not args.direct:
            for name in sofa_sets(args.data_dir, args.sofa):
                path = os.path.relpath(os.path.join(args.data_dir, name))
                seconds = response_seconds(evaluator.head(name))
                renderers.append((f"SOFA {os.path.splitext(name)[0]}{suffix}", name, mode,
                                  lambda fs, path=path, seconds=seconds, mode=mode:
                                  ProcessRenderer(args.renderer, ["--sofa", path, "--rendering", mode], seconds)))
    # Each renderer's modes side by side.
    order = {label.split(" [")[0]: i for i, (label, _, _, _) in reversed(list(enumerate(renderers)))}
    renderers.sort(key=lambda r: order[r[0].split(" [")[0]])

    results = {}
    print("through " + ("the tables in Python (--direct)" if args.direct else args.renderer)
          + f"; measured sets from {args.data_dir}")
    print_header()
    for fs in args.rates:
        level_preset0 = diffuse_figures(preset_renderer(0, fs).render(evaluator.scene(fs)[2], fs), fs)["level_db"]
        linear_fluctuation = {}
        for label, head, mode, make in renderers:
            renderer = make(fs)
            s = evaluator.evaluate(renderer, head, fs)
            results[(label, fs, head)] = s
            name = label.split(" [")[0]
            if mode == "linear":
                linear_fluctuation[name] = s["fluctuation_db"]
            parametric = mode == "parametric"
            print(format_row(f"{label} @ {fs}", s, s["level_db"] - level_preset0,
                             linear_fluctuation.get(name) if parametric else None,
                             PARAMETRIC_TARGETS if parametric else TARGETS), flush=True)
            if renderer.message and label.startswith("SOFA"):
                print(f"{'':<42} renderer: {renderer.message.splitlines()[-1]}")
    print("dirs: the measured directions evaluated; diffuse level: at 1 kHz, re preset 0; IC 2-8 kHz: the rendered "
          "mean IC, the measured head's in brackets; ITD90 and front-back: render / measured head")
    if args.plots:
        os.makedirs(args.plots, exist_ok=True)
        draw_plots(results, args.plots, args.plot_rate)
        print(f"plots written to {args.plots}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
