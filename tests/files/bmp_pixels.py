"""Decodes a BMP with Pillow and writes its pixels as raw RGB, top row first.

Usage: bmp_pixels.py IN.bmp OUT.rgb
"""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as image:
    if image.format != "BMP" or image.size != (512, 384) or image.mode != "RGB":
        sys.exit(f"unexpected image: {image.format} {image.size} {image.mode}")
    pixels = image.tobytes()

with open(sys.argv[2], "wb") as out:
    out.write(pixels)
