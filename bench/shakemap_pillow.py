"""The same conversion in Python with Pillow: JPEG file to an RGB PNG data URI, size optimised.

Usage: shakemap_pillow.py IMAGE REPEATS. Prints the median seconds of one conversion and the PNG size.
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
    times = []
    png = b""
    for _ in range(repeats):
        start = time.perf_counter()
        png, _uri = convert(path)
        times.append(time.perf_counter() - start)
    print(f"{statistics.median(times):.6f} {len(png)}")


if __name__ == "__main__":
    main()
