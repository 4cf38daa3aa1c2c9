"""The command line's parameter table computed in Python with numpy, the way a user would script it:
each station record loaded with numpy.loadtxt, then per component PGA and its time, PGV and PGD (trapezoid
integration, linear trend removed), Arias intensity, CAV, D5-75 and D5-95, the bracketed duration at
0.05 g and the mean period Tm from the Fourier amplitude spectrum (0.25-20 Hz); per station the RotD50 and
RotD100 of the two horizontal accelerations, velocities and displacements (both rotated at the 180 angles
0-179 degrees by one matrix product), on each of its three rows.

Usage: cli_parameters_numpy.py MANIFEST OUTPUT. MANIFEST is a JSON list of {event, station, file, dt}.
Writes the table as CSV to OUTPUT and prints the seconds the loading and computing took (after the
interpreter started and numpy was imported): wall time, then processor time.
"""
import csv
import json
import sys
import time

import numpy

G = 9.80665
BRACKET_G = 0.05
TM_LOW_HZ, TM_HIGH_HZ = 0.25, 20.0
ANGLES = numpy.radians(numpy.arange(180))
ROTATION = numpy.vstack((numpy.cos(ANGLES), numpy.sin(ANGLES)))  # 2 x 180


def cumulative_trapezoid(values, dt):
    out = numpy.zeros_like(values)
    out[1:] = numpy.cumsum(0.5 * dt * (values[:-1] + values[1:]))
    return out


def detrend(values):
    x = numpy.arange(values.size) - 0.5 * (values.size - 1)
    mean = values.mean()
    slope = numpy.dot(x, values - mean) / numpy.dot(x, x)
    return values - (mean + slope * x)


def time_at_level(husid, dt, level):
    """The viewer's Husid rule: from the last sample not above the level, interpolated to the next."""
    k = int(numpy.searchsorted(husid, level, side="right")) - 1
    if k < 0:
        return 0.0
    if husid[k] == level or k + 1 == husid.size:
        return dt * k
    return dt * (k + (level - husid[k]) / (husid[k + 1] - husid[k]))


def mean_period(a, dt):
    size = 1 << (a.size - 1).bit_length()
    spectrum = numpy.abs(numpy.fft.rfft(a, size))[1:] * dt
    f = numpy.arange(1, size // 2 + 1) / (size * dt)
    keep = (f >= TM_LOW_HZ) & (f <= TM_HIGH_HZ)
    power = spectrum[keep] ** 2
    return float((power / f[keep]).sum() / power.sum()) if power.sum() > 0 else 0.0


def rotd50_rotd100(x, y):
    """The median and the largest over the angles of the peak of |x cos(t) + y sin(t)|."""
    peaks = numpy.sort(numpy.abs(numpy.column_stack((x, y)) @ ROTATION).max(axis=0))
    return [0.5 * (peaks[89] + peaks[90]), peaks[-1]]


def parameters(a, dt):
    peak = int(numpy.argmax(numpy.abs(a)))
    velocity = detrend(cumulative_trapezoid(a * G * 100.0, dt))
    displacement = detrend(cumulative_trapezoid(velocity, dt))
    energy = cumulative_trapezoid((a * G) ** 2, dt)
    arias = numpy.pi / (2 * G) * energy[-1]
    cav = cumulative_trapezoid(numpy.abs(a * G), dt)[-1]
    d5_75 = d5_95 = 0.0
    if energy[-1] > 0:
        husid = numpy.cumsum(a * a)
        husid /= husid[-1]
        t5 = time_at_level(husid, dt, 0.05)
        d5_75 = time_at_level(husid, dt, 0.75) - t5
        d5_95 = time_at_level(husid, dt, 0.95) - t5
    above = numpy.flatnonzero(numpy.abs(a) >= BRACKET_G)
    bracketed = dt * (above[-1] - above[0]) if above.size else 0.0
    return [abs(a[peak]), numpy.abs(velocity).max(), numpy.abs(displacement).max(), arias, cav, d5_75, d5_95,
            bracketed, mean_period(a, dt), dt * peak], velocity, displacement


def main():
    stations = json.load(open(sys.argv[1]))
    start, start_cpu = time.perf_counter(), time.process_time()
    rows = []
    for station in stations:
        record = numpy.loadtxt(station["file"], comments="#", ndmin=2)
        columns = [parameters(numpy.ascontiguousarray(record[:, c]), station["dt"]) for c in range(3)]
        rotated = (rotd50_rotd100(record[:, 0], record[:, 1])
                   + rotd50_rotd100(columns[0][1], columns[1][1])
                   + rotd50_rotd100(columns[0][2], columns[1][2]))
        for component, column in zip(("EW", "NS", "UD"), columns):
            rows.append([station["event"], station["station"], component] + column[0] + rotated)
    with open(sys.argv[2], "w", newline="", encoding="utf-8") as out:
        writer = csv.writer(out)
        writer.writerow(["event", "station", "component", "PGA (g)", "PGV (cm/s)", "PGD (cm)",
                         "Arias intensity (m/s)", "CAV (m/s)", "D5-75 (s)", "D5-95 (s)", "Bracketed > 0.05 g (s)",
                         "Mean period Tm (s)", "Time of PGA (s)", "PGA RotD50 (g)", "PGA RotD100 (g)",
                         "PGV RotD50 (cm/s)", "PGV RotD100 (cm/s)", "PGD RotD50 (cm)", "PGD RotD100 (cm)"])
        writer.writerows(rows)
    print(f"{time.perf_counter() - start:.6f} {time.process_time() - start_cpu:.6f}")


if __name__ == "__main__":
    main()
