"""The same station tables read in Python with numpy.loadtxt, the way users load such files.

Usage: station_table_numpy.py REPEATS FILE... Prints, one line per file, the median wall-clock and
processor seconds of one read and the shape of the array read. A small file is read several times in
each timed batch, so that the clock's grain does not count.
"""
import statistics
import sys
import time

import numpy

# Shortest timed batch of reads of one file.
BATCH_SECONDS = 0.05


def main():
    repeats = int(sys.argv[1])
    for path in sys.argv[2:]:
        start = time.perf_counter()
        table = numpy.loadtxt(path, comments="#", ndmin=2)
        batch = max(1, int(BATCH_SECONDS / max(time.perf_counter() - start, 1e-9)))
        wall, cpu = [], []
        for _ in range(repeats):
            start, start_cpu = time.perf_counter(), time.process_time()
            for _ in range(batch):
                table = numpy.loadtxt(path, comments="#", ndmin=2)
            wall.append((time.perf_counter() - start) / batch)
            cpu.append((time.process_time() - start_cpu) / batch)
        print(f"{statistics.median(wall):.9f} {statistics.median(cpu):.9f} {table.shape[0]} {table.shape[1]}")


if __name__ == "__main__":
    main()
