#!/usr/bin/env python3
"""Writes a TeleDisk (.TD0) image of a raw floppy image, after the format's
public description, for the tests: LibDsk must read what this writes.

  make_td0.py RAW OUT [--advanced] [--comment TEXT] [--crc C:H:S]... [--nodata C:H:S]...

The layout comes from the raw image's size (360K 720K 1.2M 1.44M). Every
sector is stored with a data block: encoding 1 (a two-byte pattern repeated)
where the sector is one pattern, else encoding 0 (the bytes as they are).
--crc flags a sector as read with a CRC error (its data kept); --nodata
stores a sector's ID without data. --advanced writes the "td" form, whose
whole body after the 12-byte header is LZSS-compressed with adaptive
Huffman codes (4 KB window, matches of 3 to 60 bytes)."""
import argparse
import struct
import time

LAYOUTS = {368640: (40, 9, 0, 1), 737280: (80, 9, 0, 3), 1228800: (80, 15, 2, 2), 1474560: (80, 18, 2, 4)}
# size -> cylinders, sectors, data rate (0 250 kbit/s, 2 500 kbit/s), drive type

FLAG_CRC_ERROR = 0x02
FLAG_NO_DATA = 0x20


def crc16(data, crc=0):
    """The format's CRC: polynomial A097h, from 0, most significant bit first."""
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0xA097) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def sector_record(cyl, head, sec, data, flags):
    rec = bytes([cyl, head, sec, 2, flags, crc16(data) & 0xFF])  # size code 2: 512 bytes
    if flags & (FLAG_NO_DATA | 0x10):
        return rec
    pattern = data[:2]
    if pattern * 256 == data:
        block = b"\x01" + struct.pack("<H", 256) + pattern
    else:
        block = b"\x00" + data
    return rec + struct.pack("<H", len(block)) + block


def body(raw, cylinders, sectors, crc_marks, nodata_marks, comment):
    out = bytearray()
    if comment is not None:
        text = comment.encode("ascii") + b"\x00"
        t = time.gmtime(0x2B000000)  # a fixed date, so that the file is the same every time
        fields = struct.pack("<H6B", len(text), t.tm_year - 1900, t.tm_mon - 1, t.tm_mday, t.tm_hour,
                             t.tm_min, t.tm_sec)
        out += struct.pack("<H", crc16(fields + text)) + fields + text
    for cyl in range(cylinders):
        for head in range(2):
            track = bytes([sectors, cyl, head])
            out += track + bytes([crc16(track) & 0xFF])
            for sec in range(1, sectors + 1):
                at = ((cyl * 2 + head) * sectors + sec - 1) * 512
                flags = (FLAG_CRC_ERROR if (cyl, head, sec) in crc_marks else 0) | \
                        (FLAG_NO_DATA if (cyl, head, sec) in nodata_marks else 0)
                out += sector_record(cyl, head, sec, raw[at:at + 512], flags)
    out += b"\xff"  # the end of the tracks
    return bytes(out)


class AdaptiveHuffman:
    """The adaptive Huffman tree of the compressed form: 314 symbols (256
    bytes, then match lengths 3..60), every count starting at 1; after each
    symbol its count grows by one and the tree is kept ordered by count."""
    N_CHAR = 256 - 2 + 60
    T = 2 * N_CHAR - 1
    R = T - 1
    MAX_FREQ = 0x8000

    def __init__(self):
        n, t = self.N_CHAR, self.T
        self.freq = [0] * (t + 1)
        self.prnt = [0] * (t + n)
        self.son = [0] * t
        for i in range(n):
            self.freq[i] = 1
            self.son[i] = i + t
            self.prnt[i + t] = i
        i, j = 0, n
        while j <= self.R:
            self.freq[j] = self.freq[i] + self.freq[i + 1]
            self.son[j] = i
            self.prnt[i] = self.prnt[i + 1] = j
            i, j = i + 2, j + 1
        self.freq[t] = 0xFFFF
        self.prnt[self.R] = 0

    def code(self, c):
        """The bits of symbol c, root first."""
        bits = []
        k = self.prnt[c + self.T]
        while True:
            bits.append(k & 1)
            k = self.prnt[k]
            if k == self.R:
                break
        return bits[::-1]

    def update(self, c):
        if self.freq[self.R] == self.MAX_FREQ:
            raise ValueError("input too long for a tree without rebuilding")
        freq, prnt, son, t = self.freq, self.prnt, self.son, self.T
        c = prnt[c + t]
        while True:
            freq[c] += 1
            k = freq[c]
            l = c + 1
            if k > freq[l]:
                while k > freq[l + 1]:
                    l += 1
                freq[c] = freq[l]
                freq[l] = k
                i = son[c]
                prnt[i] = l
                if i < t:
                    prnt[i + 1] = l
                j = son[l]
                son[l] = i
                prnt[j] = c
                if j < t:
                    prnt[j + 1] = c
                son[c] = j
                c = l
            c = prnt[c]
            if c == 0:
                break


# Codes of the upper six bits of a match's distance: lengths 3..8, assigned
# in order (a canonical prefix code: 1 of 3 bits, 3 of 4, 8 of 5, 12 of 6, 24 of 7, 16 of 8).
POSITION_LENGTHS = [3] + [4] * 3 + [5] * 8 + [6] * 12 + [7] * 24 + [8] * 16


def position_codes():
    codes, code, length = [], 0, 3
    for n in POSITION_LENGTHS:
        code <<= n - length
        length = n
        codes.append([(code >> (n - 1 - b)) & 1 for b in range(n)])
        code += 1
    return codes


def compress(data):
    window, longest = 4096 - 60, 60
    tree = AdaptiveHuffman()
    pcodes = position_codes()
    bits = []
    last = {}  # three bytes -> positions where they start
    i = 0
    while i < len(data):
        best_len, best_dist = 0, 0
        key = data[i:i + 3]
        for start in reversed(last.get(key, [])[-16:]):
            dist = i - start
            if dist > window:
                continue
            n = 0
            while n < longest and i + n < len(data) and data[start + n] == data[i + n]:
                n += 1
            if n > best_len:
                best_len, best_dist = n, dist
        if best_len >= 3:
            sym = 255 - 2 + best_len
            bits += tree.code(sym)
            tree.update(sym)
            pos = best_dist - 1
            bits += pcodes[pos >> 6]
            bits += [(pos >> (5 - b)) & 1 for b in range(6)]
            step = best_len
        else:
            bits += tree.code(data[i])
            tree.update(data[i])
            step = 1
        for k in range(i, i + step):
            last.setdefault(data[k:k + 3], []).append(k)
        i += step
    # The last code padded to a byte, then two bytes of zero bits: decoders
    # read ahead of the code they decode, and fail at a premature end.
    bits += [0] * (-len(bits) % 8 + 16)
    return bytes(int("".join(map(str, bits[k:k + 8])), 2) for k in range(0, len(bits), 8))


def chs(text):
    c, h, s = (int(x) for x in text.split(":"))
    return c, h, s


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("raw")
    ap.add_argument("out")
    ap.add_argument("--advanced", action="store_true")
    ap.add_argument("--comment")
    ap.add_argument("--crc", action="append", default=[], type=chs)
    ap.add_argument("--nodata", action="append", default=[], type=chs)
    a = ap.parse_args()
    raw = open(a.raw, "rb").read()
    cylinders, sectors, rate, drive = LAYOUTS[len(raw)]
    stepping = 0x80 if a.comment is not None else 0  # bit 7: a comment block follows
    head = (b"td" if a.advanced else b"TD") + bytes([0, 0x51, 0x15, rate, drive, stepping, 0, 2])
    head += struct.pack("<H", crc16(head))
    rest = body(raw, cylinders, sectors, set(a.crc), set(a.nodata), a.comment)
    with open(a.out, "wb") as f:
        f.write(head + (compress(rest) if a.advanced else rest))


main()
