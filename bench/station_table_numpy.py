"""The same station tables read in Python with numpy.loadtxt, the way users load such files.

Usage: station_table_numpy.py REPEATS FILE... Prints, one line per file, the median wall-clock and
processor seconds of one read and the shape of the array read. A FILE that is a folder stands for its
tables read one after the other as one read (the shape printed is the last table's). A small file is
read several times in each timed batch, so that the clock's grain does not count.
"""
import os
import statistics
import sys
import time

import numpy

# Shortest timed batch of reads of one file.
BATCH_SECONDS = 0.05


def main():
    repeats = int(sys.argv[1])
    for path in sys.argv[2:]:
        tables = sorted(os.path.join(path, name) for name in os.listdir(path)) if os.path.isdir(path) else [path]

        def read():
            for table_path in tables:
                table = numpy.loadtxt(table_path, comments="#", ndmin=2)
            return table

        start = time.perf_counter()
        table = read()
        batch = max(1, int(BATCH_SECONDS / max(time.perf_counter() - start, 1e-9)))
        wall, cpu = [], []
        for _ in range(repeats):
            start, start_cpu = time.perf_counter(), time.process_time()
            for _ in range(batch):
                table = read()
            wall.append((time.perf_counter() - start) / batch)
            cpu.append((time.process_time() - start_cpu) / batch)
        print(f"{statistics.median(wall):.9f} {statistics.median(cpu):.9f} {table.shape[0]} {table.shape[1]}")


if __name__ == "__main__":
    main()
