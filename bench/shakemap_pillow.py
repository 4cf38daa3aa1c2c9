"""The same conversion in Python with Pillow: JPEG file to an RGB PNG data URI, size optimised.

Usage: shakemap_pillow.py IMAGE REPEATS. Prints the median wall-clock and processor seconds of one
conversion and the PNG size.
"""
import base64
import io
import statistics
import sys
import time

from PIL import Image


def convert(path):
    with Image.open(path) as image:
        buffer = io.BytesIO()
        image.convert("RGB").save(buffer, "PNG", optimize=True)
    png = buffer.getvalue()
    return png, "data:image/png;base64," + base64.b64encode(png).decode("ascii")


def main():
    path, repeats = sys.argv[1], int(sys.argv[2])
    wall, cpu = [], []
    png = b""
    for _ in range(repeats):
        start, start_cpu = time.perf_counter(), time.process_time()
        png, _uri = convert(path)
        wall.append(time.perf_counter() - start)
        cpu.append(time.process_time() - start_cpu)
    print(f"{statistics.median(wall):.6f} {statistics.median(cpu):.6f} {len(png)}")


if __name__ == "__main__":
    main()
