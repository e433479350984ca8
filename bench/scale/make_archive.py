#!/usr/bin/env python3
"""Writes an archive of N small stored entries quickly (dNNNN/fNNNNNNN.txt,
1,000 per folder), with the ZIP64 end records a count above 65,535 needs.
Usage: make_archive.py ARCHIVE N"""
import struct
import sys
import zlib

path, count = sys.argv[1], int(sys.argv[2])
dos_time, dos_date = 0, (2024 - 1980) << 9 | 1 << 5 | 1
central = bytearray()
with open(path, 'wb') as out:
    offset = 0
    chunk = bytearray()
    for i in range(count):
        name = b'd%04d/f%07d.txt' % (i // 1000, i)
        data = b'entry %d\n' % i
        crc = zlib.crc32(data)
        local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 10, 0, 0, dos_time, dos_date, crc,
                            len(data), len(data), len(name), 0) + name + data
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x031e, 10, 0, 0, dos_time,
                               dos_date, crc, len(data), len(data), len(name), 0, 0, 0, 0,
                               0o100644 << 16, offset) + name
        chunk += local
        offset += len(local)
        if len(chunk) > 1 << 22:
            out.write(chunk)
            chunk = bytearray()
    out.write(chunk)
    cd_start = offset
    out.write(central)
    cd_end = cd_start + len(central)
    out.write(struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, count, count,
                          len(central), cd_start))
    out.write(struct.pack('<IIQI', 0x07064b50, 0, cd_end, 1))
    out.write(struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, min(count, 0xFFFF),
                          min(count, 0xFFFF), min(len(central), 0xFFFFFFFF),
                          min(cd_start, 0xFFFFFFFF), 0))
print(len(central))
