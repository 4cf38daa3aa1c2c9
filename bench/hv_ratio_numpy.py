"""One record's H/V curve in numpy, with the viewer's definitions, the way numpy users write it.

Usage: hv_ratio_numpy.py RECORD DT REPEATS. RECORD holds the three components EW, NS, UD one after the
other as 64-bit floats, DT is their sampling interval in seconds. Each component's amplitude spectrum is
|rfft| x dt, zero-padded to the next power of two, without the zero frequency; it is smoothed with the
Konno-Ohmachi window (b = 40) at 100 log-spaced frequencies from 0.2 to 20 Hz, those above 0.8 x the
Nyquist frequency left out, as one window matrix applied to the three spectra at once. The window is
summed where b |log10(f/fc)| <= 6 pi, where the viewer sums it (beyond, it is below 8e-6 of its peak).
H/V = sqrt(EW x NS) / UD.

Prints the median wall-clock and processor seconds of one curve, then the curve's frequencies and its
ratios, one line each.
"""
import statistics
import sys
import time

import numpy

B = 40.0
REACH = 6.0 * numpy.pi
LOWEST_HZ, HIGHEST_HZ, COUNT = 0.2, 20.0, 100
NYQUIST_FRACTION = 0.8


def hv_curve(components, dt):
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
    smoothed = (spectra @ window.T) / window.sum(axis=1)
    return centres, numpy.sqrt(smoothed[0] * smoothed[1]) / smoothed[2]


def main():
    components = numpy.fromfile(sys.argv[1], dtype=numpy.float64).reshape(3, -1)
    dt = float(sys.argv[2])
    repeats = int(sys.argv[3])
    wall, cpu = [], []
    for _ in range(repeats):
        start, start_cpu = time.perf_counter(), time.process_time()
        centres, ratios = hv_curve(components, dt)
        wall.append(time.perf_counter() - start)
        cpu.append(time.process_time() - start_cpu)
    print(f"{statistics.median(wall):.9f} {statistics.median(cpu):.9f}")
    print(" ".join(repr(float(v)) for v in centres))
    print(" ".join(repr(float(v)) for v in ratios))


if __name__ == "__main__":
    main()
