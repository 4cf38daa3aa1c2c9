"""The parameter index's reading done with numpy: for each station of a manifest, its record file read with
numpy.loadtxt, each component's peak (PGA) and the peak of its velocity by the trapezoid rule (PGV), and its
spectrum file read and interpolated at the model's periods; with a third argument "hv", also each record's three
Konno-Ohmachi smoothed Fourier amplitude spectra as bench/hv_ratio_numpy.py computes them (what the index keeps
for the station H/V). Prints the wall and processor seconds of that work, after the imports."""
import os
import json
import sys
import time

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hv_ratio_numpy import B, COUNT, HIGHEST_HZ, LOWEST_HZ, NYQUIST_FRACTION, REACH  # noqa: E402


def smoothed_components(components, dt):
    samples = components.shape[1]
    size = 2
    while size < samples:
        size *= 2
    spectra = numpy.abs(numpy.fft.rfft(components, n=size, axis=1)[:, 1:]) * dt
    f = numpy.fft.rfftfreq(size, dt)[1:]
    centres = numpy.logspace(numpy.log10(LOWEST_HZ), numpy.log10(HIGHEST_HZ), COUNT)
    centres = centres[centres <= NYQUIST_FRACTION * 0.5 / dt]
    x = B * (numpy.log10(f)[numpy.newaxis, :] - numpy.log10(centres)[:, numpy.newaxis])
    with numpy.errstate(divide="ignore", invalid="ignore"):
        window = (numpy.sin(x) / x) ** 4
    window[x == 0.0] = 1.0
    window[numpy.abs(x) > REACH] = 0.0
    return centres, (spectra @ window.T) / window.sum(axis=1)

G_CM_S2 = 980.665


def main():
    manifest = json.load(open(sys.argv[1]))
    periods = numpy.array(json.loads(sys.argv[2]))
    with_hv = len(sys.argv) > 3 and sys.argv[3] == "hv"
    wall, processor = time.perf_counter(), time.process_time()
    rows = 0
    for station in manifest:
        record = numpy.loadtxt(station["record"], comments="#", ndmin=2)
        pga = numpy.abs(record).max(axis=0)
        dt = station["dt"]
        velocity = numpy.concatenate(
            [numpy.zeros((1, record.shape[1])), numpy.cumsum((record[1:] + record[:-1]) * 0.5 * dt, axis=0)])
        pgv = numpy.abs(velocity * G_CM_S2).max(axis=0)
        spectrum = numpy.loadtxt(station["spectrum"], comments="#", ndmin=2)
        order = numpy.argsort(spectrum[:, 0])
        sa = [numpy.interp(periods, spectrum[order, 0], spectrum[order, c]) for c in (1, 2, 3)]
        rows += len(pga) + len(pgv) + len(sa)
        if with_hv:
            rows += len(smoothed_components(record.T, dt)[0])
    print(time.perf_counter() - wall, time.process_time() - processor, rows)


main()
