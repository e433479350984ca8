#!/usr/bin/env python3
"""Writes a ZIP of a folder with every file compressed by the zstd tool
(method 93), for the benchmark: no common archiver writes Zstandard into
ZIP archives yet.
    zstd_zip.py FOLDER ARCHIVE [LEVEL]"""
import concurrent.futures, os, struct, subprocess, sys, zlib

folder, archive = sys.argv[1], sys.argv[2]
level = sys.argv[3] if len(sys.argv) > 3 else '3'

names, folders = [], []
for root, dirs, files in os.walk(folder):
    dirs.sort()
    folders += [os.path.relpath(os.path.join(root, d), folder) + '/' for d in dirs]
    for f in sorted(files):
        p = os.path.join(root, f)
        if os.path.isfile(p) and not os.path.islink(p) and f != '.done':
            names.append(os.path.relpath(p, folder))

def pack(name):
    data = open(os.path.join(folder, name), 'rb').read()
    packed = subprocess.run(['zstd', '-q', '-c', '-' + level], input=data,
                            stdout=subprocess.PIPE, check=True).stdout
    return zlib.crc32(data), len(data), packed

with open(archive, 'wb') as out, concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
    cd = bytearray()
    for name, (crc, size, packed) in zip(names, pool.map(pack, names)):
        if size >= 1 << 32 or out.tell() >= 1 << 32:
            raise SystemExit('ZIP64 is not written here; use a smaller folder')
        bname, offset = name.encode(), out.tell()
        out.write(struct.pack('<IHHHHHIIIHH', 0x04034b50, 63, 0x0800, 93, 0x6000, 0x5a21, crc,
                              len(packed), size, len(bname), 0) + bname + packed)
        cd += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x033f, 63, 0x0800, 93, 0x6000,
                          0x5a21, crc, len(packed), size, len(bname), 0, 0, 0, 0,
                          0o100644 << 16, offset) + bname
    for name in folders:  # empty ones too, as the other writers keep them
        bname, offset = name.encode(), out.tell()
        out.write(struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0x0800, 0, 0x6000, 0x5a21, 0, 0, 0,
                              len(bname), 0) + bname)
        cd += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x033f, 20, 0x0800, 0, 0x6000,
                          0x5a21, 0, 0, 0, len(bname), 0, 0, 0, 0, 0o40755 << 16 | 0x10,
                          offset) + bname
    start = out.tell()
    out.write(cd)
    out.write(struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(names) + len(folders), len(names) + len(folders), len(cd), start, 0))
