"""Archives of small entries whose data declares a large decoder state: a
Zstandard window, an LZMA or xz dictionary, a bzip2 block size, a PPMd heap.

    window_zip.py OUT SOURCES KIND PARAM COUNT SIZE

writes COUNT entries e00, e01, ... of SIZE bytes each (text, a different
one each) to the folder SOURCES and into the archive OUT, in one method:

  zstd   PARAM is the window log: the zstd tool's --long=PARAM, fed from a
         pipe, so that the frame declares no content size and its window
         is the whole 2^PARAM bytes
  lzma   PARAM MiB of dictionary in the properties header (the data is
         packed with 1 MiB; a larger dictionary decodes it the same)
  xz     PARAM MiB of dictionary in the first block's header, likewise
  bzip2  PARAM is the level, 1 to 9 (blocks of PARAM * 100 kB)
  ppmd   PARAM MiB of model heap in the header: 7zz's data (order 6,
         16 MiB), whose model never fills on small data, so a larger heap
         decodes it the same

Small data and quick packing: the declared state, not the content, is
what the decoders must be charged for.
"""
import lzma
import os
import random
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib
import bz2

METHODS = {'zstd': 93, 'lzma': 14, 'xz': 95, 'bzip2': 12, 'ppmd': 98}


def text(size, seed):
    rng = random.Random(seed)
    words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9)))
             for _ in range(2000)]
    block = ' '.join(rng.choice(words) for _ in range(12000)).encode()
    out = bytearray()
    while len(out) < size:
        out += b'%d: ' % len(out) + block
    return bytes(out[:size])


def zstd(data, log):
    return subprocess.run(['zstd', '-q', '-c', '--long=%d' % log], input=data,
                          stdout=subprocess.PIPE, check=True).stdout


def lzma_zip(data, mib):
    f = {'id': lzma.FILTER_LZMA1, 'dict_size': 1 << 20, 'preset': 1}
    props = bytearray(lzma._encode_filter_properties(f))
    props[1:5] = struct.pack('<I', min(mib << 20, 0xFFFFFFFF))
    return struct.pack('<BBH', 9, 20, len(props)) + bytes(props) + lzma.compress(
        data, format=lzma.FORMAT_RAW, filters=[f])


def xz(data, mib):
    x = bytearray(lzma.compress(data, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC32,
                                filters=[{'id': lzma.FILTER_LZMA2, 'dict_size': 1 << 20,
                                          'preset': 1}]))
    size = (x[12] + 1) * 4
    assert x[14] == 0x21 and x[15] == 1  # one filter: LZMA2 with 1 property byte
    log = mib.bit_length() - 1 + 20
    assert 1 << log == mib << 20, 'xz dictionaries here are powers of two'
    x[16] = 2 * (log - 12)
    x[12 + size - 4:12 + size] = struct.pack('<I', zlib.crc32(bytes(x[12:12 + size - 4])))
    return bytes(x)


def ppmd(data, mib):
    with tempfile.TemporaryDirectory() as d:
        open(os.path.join(d, 'f'), 'wb').write(data)
        subprocess.run(['7zz', 'a', '-tzip', '-mm=PPMd', '-mo=6', '-mmem=16m', '-bso0', '-bsp0',
                        'z.zip', 'f'], cwd=d, check=True)
        z = os.path.join(d, 'z.zip')
        i = zipfile.ZipFile(z).infolist()[0]
        assert i.compress_type == 98, '7zz stored the entry'
        raw = open(z, 'rb').read()
        n, m = struct.unpack('<HH', raw[i.header_offset + 26:i.header_offset + 30])
        start = i.header_offset + 30 + n + m
        packed = bytearray(raw[start:start + i.compress_size])
    word = packed[0] | packed[1] << 8
    word = (word & 0xF00F) | (mib - 1) << 4
    packed[0:2] = struct.pack('<H', word)
    return bytes(packed)


def pack(kind, data, param):
    if kind == 'zstd':
        return zstd(data, param)
    if kind == 'lzma':
        return lzma_zip(data, param)
    if kind == 'xz':
        return xz(data, param)
    if kind == 'bzip2':
        return bz2.compress(data, param)
    if kind == 'ppmd':
        return ppmd(data, param)
    raise SystemExit('unknown kind ' + kind)


def main():
    out, sources, kind, param, count, size = sys.argv[1:7]
    param, count, size = int(param), int(count), int(size)
    method = METHODS[kind]
    os.makedirs(sources, exist_ok=True)
    body, cd = bytearray(), bytearray()
    flags = 0x0002 if kind == 'lzma' else 0  # Python's LZMA puts an end marker
    for k in range(count):
        name = 'e%02d' % k
        plain = text(size, k + 1)
        open(os.path.join(sources, name), 'wb').write(plain)
        data = pack(kind, plain, param)
        crc = zlib.crc32(plain)
        offset = len(body)
        bname = name.encode()
        body += struct.pack('<IHHHHHIIIHH', 0x04034b50, 63, flags, method, 0x6000, 0x5a21,
                            crc, len(data), len(plain), len(bname), 0) + bname + data
        cd += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x033f, 63, flags, method, 0x6000,
                          0x5a21, crc, len(data), len(plain), len(bname), 0, 0, 0, 0,
                          0o100644 << 16, offset) + bname
    cd_off = len(body)
    body += cd
    body += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count, count, len(cd), cd_off, 0)
    open(out, 'wb').write(body)


main()
