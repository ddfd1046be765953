#!/usr/bin/env python3
"""Writes an APRIDISK (.DSK) image of a raw floppy image, after the format's
public description, for the tests: LibDsk reads the format but cannot write
it here. A 128-byte signature header, then one record a sector (type
E31D0001h, a 16-byte record header with head, sector and cylinder), a sector
of one repeated byte stored run-length encoded, any other as it is.
Usage: make_apridisk.py RAW OUT"""
import struct
import sys

LAYOUTS = {368640: (40, 9), 737280: (80, 9), 1228800: (80, 15), 1474560: (80, 18)}


def main():
    raw = open(sys.argv[1], "rb").read()
    cylinders, sectors = LAYOUTS[len(raw)]
    out = bytearray(b"ACT Apricot disk image\x1a\x04".ljust(128, b"\0"))
    for cyl in range(cylinders):
        for head in range(2):
            for sec in range(1, sectors + 1):
                at = ((cyl * 2 + head) * sectors + sec - 1) * 512
                data = raw[at:at + 512]
                if data == bytes([data[0]]) * 512:
                    compression, body = 0x3E5A, struct.pack("<HB", 512, data[0])
                else:
                    compression, body = 0x9E90, data
                out += struct.pack("<IHHIBBH", 0xE31D0001, compression, 16, len(body), head, sec, cyl) + body
    open(sys.argv[2], "wb").write(out)


main()
