#!/usr/bin/env python3
"""Marks sectors of an ImageDisk file: `crc` (data read with an error) or
`absent` (data could not be read). Usage: imd_mark.py FILE C:H:S=crc|absent ..."""
import sys

def main():
    path, marks = sys.argv[1], {}
    for m in sys.argv[2:]:
        chs, kind = m.split("=")
        c, h, s = (int(x) for x in chs.split(":"))
        marks[(c, h, s)] = kind
    data = bytearray(open(path, "rb").read())
    out = bytearray()
    i = data.index(0x1A) + 1
    out += data[:i]
    while i < len(data):
        mode, cyl, head, nsec, size = data[i:i + 5]
        out += data[i:i + 5]
        i += 5
        ids = data[i:i + nsec]
        out += ids
        i += nsec
        for flag in (0x80, 0x40):  # cylinder map, head map
            if head & flag:
                out += data[i:i + nsec]
                i += nsec
        length = 128 << size
        for s in ids:
            kind = data[i]
            body = data[i + 1:i + 1 + (0 if kind == 0 else 1 if kind % 2 == 0 else length)]
            i += 1 + len(body)
            mark = marks.get((cyl, head & 0x3F, s))
            if mark == "crc" and kind in (1, 2, 3, 4):
                kind += 4
            elif mark == "absent":
                kind, body = 0, b""
            out.append(kind)
            out += body
    open(path, "wb").write(out)

main()
