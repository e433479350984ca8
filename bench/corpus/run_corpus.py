#!/usr/bin/env python3
"""Archives other programs write, read back by every reader on this machine.

    bench/corpus/run_corpus.py [--kivzip PATH] [--scratch DIR] [--only SUBSTRING]

Writes one small tree with every independent ZIP writer installed here (7zz,
Info-ZIP zip, Python's zipfile, bsdtar, jar) in every variant each offers, plus
archives that no tool here writes but older writers leave behind (built byte by
byte below). Each archive is then extracted by `kivzip extract`, `bsdtar -xf`,
`unzip` and `7zz x` into folders of their own, and each extracted tree is
compared with 7zz's and with the tree the writer was given. Prints a Markdown
summary and a table of every archive where a reader differs, with the reader's
exit code and first error line. Not part of CI: it takes a minute or two.
"""
import argparse
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib

# The test support's writer helpers, shared with the engine tests.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests',
                                'support', 'python'))
from unseekable import Unseekable  # noqa: E402

PASSWORD = 'pw'
READERS = ('kivzip', 'bsdtar', 'unzip', '7zz')

# Legacy names without the UTF-8 flag, one tree per code page. `codec` is
# Python's name of the code page, `option` the name the readers are given.
CODE_PAGES = {
    'cp866': dict(codec='cp866', option='CP866', seven='866',
                  names=['Привет/файл.txt', 'Документы/отчёт за год.txt']),
    'cp1251': dict(codec='cp1251', option='CP1251', seven='1251',
                   names=['Документ.txt', 'Папка/Ёлка.txt']),
    'cp932': dict(codec='cp932', option='CP932', seven='932',
                  names=['日本語/ファイル.txt', 'テスト.txt']),
    'cp936': dict(codec='cp936', option='CP936', seven='936', names=['中文/文件.txt']),
    'cp949': dict(codec='cp949', option='CP949', seven='949', names=['한국어/파일.txt']),
    'cp1252': dict(codec='cp1252', option='CP1252', seven='1252',
                   names=['café/naïve ñ.txt', 'Œuvre €.txt']),
}


def text_like(n, seed):
    words = [b'archive', b'entry', b'folder', b'deflate', b'kivzip', b'header',
             b'central', b'record', b'\n', b'data', b'name']
    out, x = bytearray(), seed * 2654435761 & 0xffffffff
    while len(out) < n:
        x = (x * 1103515245 + 12345) & 0x7fffffff
        out += words[x % len(words)] + b' '
    return bytes(out[:n])


def make_trees(root):
    """src: the main tree; links: the same with symbolic links; cpXXX: legacy names."""
    src = os.path.join(root, 'src')
    files = {
        'docs/readme.txt': text_like(50000, 1),
        'docs/empty.txt': b'',
        'data/random.bin': os.urandom(200000),
        'data/zeros.bin': b'\0' * (1 << 20),
        'big/text.txt': text_like(3 << 20, 2),
        'name with spaces.txt': b'spaces\n',
        'ünïcødé €.txt': b'utf-8 name\n',
        'deep/a/b/c/d/leaf.txt': b'leaf\n',
    }
    for rel, data in files.items():
        path = os.path.join(src, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
    os.makedirs(os.path.join(src, 'emptydir'))
    script = os.path.join(src, 'bin/run.sh')
    os.makedirs(os.path.dirname(script))
    with open(script, 'w') as f:
        f.write('#!/bin/sh\necho run\n')
    os.chmod(script, 0o755)
    os.makedirs(os.path.join(root, 'empty'))
    links = os.path.join(root, 'links')
    shutil.copytree(src, links)
    os.symlink('docs/readme.txt', os.path.join(links, 'readme-link'))
    os.symlink('../data', os.path.join(links, 'docs/data-link'))
    for page, info in CODE_PAGES.items():
        for i, name in enumerate(info['names']):
            path = os.path.join(root, page, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'wb') as f:
                f.write(text_like(3000 + i, 7 + i))
    # whole seconds, even: every writer can keep them (DOS times have 2 s steps)
    for dirpath, dirnames, filenames in os.walk(root):
        for name in filenames:
            os.utime(os.path.join(dirpath, name), (1700000000, 1700000000), follow_symlinks=False)
    return src


def snapshot(root):
    """path -> ('d',) | ('f', sha256, owner may read/execute) | ('l', target), below root."""
    tree = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root)
            if os.path.islink(full):
                tree[rel] = ('l', os.readlink(full))
            elif os.path.isdir(full):
                tree[rel] = ('d',)
            else:
                with open(full, 'rb') as f:
                    digest = hashlib.sha256(f.read()).hexdigest()[:12]
                mode = os.stat(full).st_mode
                tree[rel] = ('f', digest, ('r' if mode & 0o400 else '-') +
                             ('x' if mode & 0o100 else '-'))
    return tree


def mtimes(root):
    """path -> modification time of every file below root."""
    out = {}
    for dirpath, _, filenames in os.walk(root):
        for name in filenames:
            full = os.path.join(dirpath, name)
            if not os.path.islink(full):
                out[os.path.relpath(full, root)] = os.stat(full).st_mtime
    return out


def describe(got, want):
    """A short reason why two trees differ."""
    if got is None:
        return 'nothing extracted'
    missing = sorted(set(want) - set(got))
    extra = sorted(set(got) - set(want))
    changed = sorted(p for p in set(got) & set(want) if got[p] != want[p])
    parts = []
    for label, paths in (('missing', missing), ('extra', extra), ('differs', changed)):
        if paths:
            shown = ', '.join(paths[:3]) + (' ...' if len(paths) > 3 else '')
            kinds = ''
            if label == 'differs':
                kinds = ' (' + ', '.join(sorted({' '.join(got[p]) + ' for ' + ' '.join(want[p])
                                                  for p in paths})) + ')'
            parts.append('%d %s: %s%s' % (len(paths), label, shown, kinds))
    return '; '.join(parts)


# ---------------------------------------------------------------------------
# Archives built byte by byte: what older or careless writers leave.

def raw_zip(path, entries, comment=b''):
    """entries: dicts with name (bytes), data (plain bytes), and optionally
    method (0/8), flags, made_by, cextra, lextra, descriptor ('sig', 'nosig',
    'zip64'), zip64 (extra fields and end records)."""
    body, cd = bytearray(), bytearray()
    for e in entries:
        plain = e['data']
        method = e.get('method', 8)
        packed = plain
        if method == 8:
            c = zlib.compressobj(6, zlib.DEFLATED, -15)
            packed = c.compress(plain) + c.flush()
        crc, csize, usize = zlib.crc32(plain), len(packed), len(plain)
        flags = e.get('flags', 0) | (8 if 'descriptor' in e else 0)
        big = e.get('zip64', False) or e.get('descriptor') == 'zip64'
        need = 45 if big else 20
        lextra = e.get('lextra', b'')
        if big:
            lextra = struct.pack('<HHQQ', 1, 16, usize, csize) + lextra
        l_crc, l_c, l_u = (0, 0, 0) if flags & 8 else (crc, csize, usize)
        if big:
            l_c = l_u = 0xffffffff
        offset = len(body)
        name = e['name']
        body += struct.pack('<IHHHHHIIIHH', 0x04034b50, need, flags, method, 0x6000, 0x5a21,
                            l_crc, l_c, l_u, len(name), len(lextra)) + name + lextra + packed
        d = e.get('descriptor')
        if d == 'sig':
            body += struct.pack('<IIII', 0x08074b50, crc, csize, usize)
        elif d == 'nosig':
            body += struct.pack('<III', crc, csize, usize)
        elif d == 'zip64':
            body += struct.pack('<IIQQ', 0x08074b50, crc, csize, usize)
        cextra = e.get('cextra', b'')
        c_c, c_u, c_off = csize, usize, offset
        if big:
            cextra = struct.pack('<HHQQQ', 1, 24, usize, csize, offset) + cextra
            c_c = c_u = c_off = 0xffffffff
        mode = e.get('mode', 0o100644)
        cd += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, e.get('made_by', 0x031e), need,
                          flags, method, 0x6000, 0x5a21, crc, c_c, c_u, len(name), len(cextra),
                          0, 0, 0, (mode << 16) | e.get('dos_attr', 0), c_off) + name + cextra
    cd_off, n = len(body), len(entries)
    body += cd
    if any(e.get('zip64') or e.get('descriptor') == 'zip64' for e in entries):
        z64 = len(body)
        body += struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 0x031e, 45, 0, 0, n, n, len(cd), cd_off)
        body += struct.pack('<IIQI', 0x07064b50, 0, z64, 1)
        body += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xffff, 0xffff, 0xffffffff,
                            0xffffffff, len(comment)) + comment
    else:
        body += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, n, n, len(cd), cd_off,
                            len(comment)) + comment
    with open(path, 'wb') as f:
        f.write(body)


UT = struct.pack('<HHBI', 0x5455, 5, 1, 1700000000)
HELLO = b'hello, tolerant reader\n' * 40


def fixture_cases():
    """name -> (entries, expected tree as {path: bytes or None for a folder}, raw_zip kwargs)."""
    two = lambda **kw: [dict(name=b'a.txt', data=HELLO, **kw),
                        dict(name=b'sub/b.txt', data=b'second\n', **kw)]
    want = {'a.txt': HELLO, 'sub': None, 'sub/b.txt': b'second\n'}
    cases = {
        'extra-zero-padded': (two(cextra=UT + b'\0' * 3, lextra=UT + b'\0' * 4), want, {}),
        'extra-cut-short': (two(cextra=UT + struct.pack('<HH', 0x7875, 11) + b'\1\4',
                                lextra=struct.pack('<HH', 0x000a, 32) + b'\0' * 7), want, {}),
        'local-extra-differs': (two(lextra=struct.pack('<HH', 0xcafe, 600) + b'x' * 600,
                                    cextra=UT), want, {}),
        'descriptor-signature': (two(descriptor='sig'), want, {}),
        'descriptor-no-signature': (two(descriptor='nosig'), want, {}),
        'descriptor-zip64': (two(descriptor='zip64'), want, {}),
        'descriptor-stored-signature': (two(descriptor='sig', method=0), want, {}),
        'zip64-small-entries': (two(zip64=True), want, {}),
        'backslash-msdos': ([dict(name=b'dir\\sub\\a.txt', data=HELLO, made_by=0x0014),
                             dict(name=b'dir\\b.txt', data=b'second\n', made_by=0x0014)],
                            {'dir': None, 'dir/sub': None, 'dir/sub/a.txt': HELLO,
                             'dir/b.txt': b'second\n'}, {}),
        'backslash-ntfs': ([dict(name=b'dir\\a.txt', data=HELLO, made_by=0x0a3f)],
                           {'dir': None, 'dir/a.txt': HELLO}, {}),
        'comment-archive': (two(), want, dict(comment=b'archive comment written by a tool')),
        'absolute-names': ([dict(name=b'/abs/a.txt', data=HELLO)], {'abs': None, 'abs/a.txt': HELLO},
                           {}),
        'duplicate-names': ([dict(name=b'a.txt', data=b'first\n'), dict(name=b'a.txt', data=HELLO)],
                            {'a.txt': HELLO}, {}),
        'dos-folder-attribute': ([dict(name=b'folder', data=b'', method=0, made_by=0x0014,
                                       mode=0, dos_attr=0x10),
                                  dict(name=b'folder/a.txt', data=HELLO, made_by=0x0014, mode=0)],
                                 {'folder': None, 'folder/a.txt': HELLO}, {}),
        'unix-mode-zero': ([dict(name=b'a.txt', data=HELLO, mode=0)], {'a.txt': HELLO}, {}),
    }
    for page, info in CODE_PAGES.items():
        entries, tree = [], {}
        for i, name in enumerate(info['names']):
            data = text_like(3000 + i, 7 + i)
            entries.append(dict(name=name.encode(info['codec']), data=data, made_by=0x0014))
            parts = name.split('/')
            for k in range(1, len(parts)):
                tree['/'.join(parts[:k])] = None
            tree[name] = data
        cases['names-' + page] = (entries, tree, {})
    return cases


def expected_snapshot(tree):
    out = {}
    for path, data in tree.items():
        out[path] = ('d',) if data is None else ('f', hashlib.sha256(data).hexdigest()[:12], 'r-')
    return out


# ---------------------------------------------------------------------------
# Writers. Each makes OUT from the tree in CWD; returns nothing, raises on failure.

def sh(cmd, cwd, stdin=None, out=None):
    subprocess.run(cmd, cwd=cwd, shell=True, check=True, stdin=stdin,
                   stdout=out or subprocess.DEVNULL, stderr=subprocess.PIPE)


class LegacyNameInfo(zipfile.ZipInfo):
    """A ZipInfo that writes its name in a legacy code page without the UTF-8 flag."""
    codec = None

    def _encodeFilenameFlags(self):
        return self.filename.encode(self.codec), self.flag_bits & ~0x800


def python_writer(method, force_zip64=False, unseekable=False, level=None, comment=None,
                  codec=None):
    def write(out, cwd):
        Info = zipfile.ZipInfo
        if codec:
            Info = type('Info', (LegacyNameInfo,), dict(codec=codec))
        target = open(out, 'wb')
        with target:
            sink = Unseekable(target) if unseekable else target
            with zipfile.ZipFile(sink, 'w', method, compresslevel=level) as z:
                for dirpath, dirnames, filenames in sorted(os.walk(cwd)):
                    for name in sorted(dirnames + filenames):
                        full = os.path.join(dirpath, name)
                        rel = os.path.relpath(full, cwd)
                        info = Info.from_file(full, rel)
                        if os.path.isdir(full):
                            z.writestr(info, b"")
                            continue
                        info.compress_type = method
                        with z.open(info, 'w', force_zip64=force_zip64) as w, \
                                open(full, 'rb') as r:
                            w.write(r.read())
                if comment:
                    z.comment = comment
    return write


def cmd_writer(template):
    def write(out, cwd):
        sh(template.format(out=out, pw=PASSWORD), cwd)
    return write


def sfx_writer(adjust):
    def write(out, cwd):
        tmp = out + '.inner.zip'
        sh('zip -q -r {} .'.format(tmp), cwd)
        with open(out, 'wb') as f:
            f.write(b'#!/bin/sh\necho self-extractor stub\nexit 0\n' + os.urandom(8000))
            with open(tmp, 'rb') as z:
                f.write(z.read())
        os.remove(tmp)
        if adjust:
            sh('zip -q -A {}'.format(out), cwd)
    return write


def only(*paths):
    return lambda tree, archive: {p: v for p, v in tree.items() if p in paths}


def without(*paths):
    return lambda tree, archive: {p: v for p, v in tree.items() if p not in paths}


def with_manifest(tree, archive):
    with zipfile.ZipFile(archive) as z:
        data = z.read('META-INF/MANIFEST.MF')
    return dict(tree, **{'META-INF': ('d',), 'META-INF/MANIFEST.MF':
                         ('f', hashlib.sha256(data).hexdigest()[:12], 'r-')})


def no_modes(adjust):
    """jar keeps no Unix modes: nothing comes out executable."""
    def strip(tree, archive):
        tree = adjust(tree, archive)
        return {p: (v[:2] + ('r-',) if v[0] == 'f' else v) for p, v in tree.items()}
    return strip


def stdin_entry(tree, archive):
    return {'-': tree['big/text.txt']}


# What a writer stores when it is not the tree it was given.
EXPECTED = {
    '7zz-stdin': only('big', 'big/text.txt'),
    'zip-stdin-entry': stdin_entry,
    'zip-D': without('emptydir'),
    'jar': no_modes(with_manifest),
    'jar-stored': no_modes(lambda tree, archive: tree),
}


def writers():
    """(name, tree, writer, code page or None, what it exercises)."""
    seven = '7zz a -tzip -bso0 -bsp0 '
    w = []
    for m in ('Copy', 'Deflate', 'Deflate64', 'BZip2', 'LZMA', 'PPMd', 'XZ'):
        w.append(('7zz-' + m.lower(), 'src', cmd_writer(seven + '-mm=%s {out} .' % m), None,
                  '7zz -mm=' + m))
    for x in ('1', '9'):
        w.append(('7zz-deflate-mx' + x, 'src', cmd_writer(seven + '-mx=%s {out} .' % x), None,
                  '7zz -mx=' + x))
    w += [
        ('7zz-lzma-eos', 'src', cmd_writer(seven + '-mm=LZMA:eos=on {out} .'), None,
         'LZMA with end marker'),
        ('7zz-bzip2-mmt1', 'src', cmd_writer(seven + '-mm=BZip2 -mmt=1 {out} .'), None,
         'one thread'),
        ('7zz-deflate-mmt8', 'src', cmd_writer(seven + '-mmt=8 {out} .'), None, 'eight threads'),
        ('7zz-tc-utf8', 'src', cmd_writer(seven + '-mtc=on -mcu=on {out} .'), None,
         'NTFS times, UTF-8 names forced'),
        ('7zz-links', 'links', cmd_writer(seven + '-snl {out} .'), None, 'symbolic links stored'),
        ('7zz-stdin', 'src', cmd_writer('7zz a -tzip -bso0 -bsp0 -sibig/text.txt {out} '
                                        '< big/text.txt'), None, 'one entry from a pipe'),
    ]
    for e in ('ZipCrypto', 'AES128', 'AES192', 'AES256'):
        w.append(('7zz-' + e.lower(), 'src', cmd_writer(seven + '-p{pw} -mem=%s {out} .' % e),
                  None, 'encrypted ' + e))
    w.append(('7zz-aes256-lzma', 'src', cmd_writer(seven + '-p{pw} -mem=AES256 -mm=LZMA {out} .'),
              None, 'AES-256 over LZMA'))
    w.append(('7zz-aes256-bzip2', 'src', cmd_writer(seven + '-p{pw} -mem=AES256 -mm=BZip2 {out} .'),
              None, 'AES-256 over bzip2'))
    # 7zz on Linux sets the UTF-8 flag even with -mcu=off -mcp=N, and with
    # -mcl=on writes the locale's bytes (UTF-8 here) without the flag.
    w.append(('7zz-names-mcp866', 'cp866', cmd_writer(seven + '-mcu=off -mcp=866 {out} .'),
              None, '7zz -mcu=off -mcp=866 (flags UTF-8 anyway)'))
    w.append(('7zz-names-mcl', 'cp866', cmd_writer(seven + '-mcl=on {out} .'), None,
              'UTF-8 bytes without the flag'))
    for page, info in CODE_PAGES.items():
        w.append(('python-names-' + page, page, python_writer(zipfile.ZIP_DEFLATED,
                                                              codec=info['codec']), page,
                  'zipfile, names in ' + page + ' without the UTF-8 flag'))
    for level in ('0', '1', '6', '9'):
        w.append(('zip-' + level, 'src', cmd_writer('zip -q -r -%s {out} .' % level), None,
                  'zip -' + level))
    w += [
        ('zip-bzip2', 'src', cmd_writer('zip -q -r -Z bzip2 {out} .'), None, 'zip -Z bzip2'),
        ('zip-encrypted', 'src', cmd_writer('zip -q -r -P {pw} {out} .'), None, 'zip -e/-P'),
        ('zip-fz', 'src', cmd_writer('zip -q -r -fz {out} .'), None, 'ZIP64 forced'),
        ('zip-fd', 'src', cmd_writer('zip -q -r -fd {out} .'), None, 'descriptors forced'),
        ('zip-X', 'src', cmd_writer('zip -q -r -X {out} .'), None, 'no extra attributes'),
        ('zip-D', 'src', cmd_writer('zip -q -r -D {out} .'), None, 'no folder entries'),
        ('zip-stream', 'src', cmd_writer('zip -q -r - . | cat > {out}'), None,
         'written to a pipe'),
        ('zip-stream-encrypted', 'src', cmd_writer('zip -q -r -P {pw} - . | cat > {out}'), None,
         'encrypted, to a pipe'),
        ('zip-stream-fz', 'src', cmd_writer('zip -q -r -fz - . | cat > {out}'), None,
         'to a pipe with ZIP64'),
        ('zip-stdin-entry', 'src', cmd_writer('zip -q - - < big/text.txt > {out}'), None,
         'data from a pipe (entry "-")'),
        ('zip-links', 'links', cmd_writer('zip -q -r -y {out} .'), None, 'symbolic links stored'),
        ('zip-comments', 'src', cmd_writer('zip -q -r {out} . && echo "archive comment" | '
                                           'zip -q -z {out}'), None, 'archive comment'),
        ('zip-sfx-adjusted', 'src', sfx_writer(True), None, 'stub in front, zip -A'),
        ('zip-sfx-unadjusted', 'src', sfx_writer(False), None, 'stub in front, offsets as written'),
        ('python-stored', 'src', python_writer(zipfile.ZIP_STORED), None, 'zipfile stored'),
        ('python-deflated', 'src', python_writer(zipfile.ZIP_DEFLATED), None, 'zipfile deflated'),
        ('python-deflated-9', 'src', python_writer(zipfile.ZIP_DEFLATED, level=9,
                                                   comment=b'made by zipfile'), None,
         'level 9, comment'),
        ('python-bzip2', 'src', python_writer(zipfile.ZIP_BZIP2), None, 'zipfile bzip2'),
        ('python-lzma', 'src', python_writer(zipfile.ZIP_LZMA), None, 'zipfile LZMA'),
        ('python-zip64', 'src', python_writer(zipfile.ZIP_DEFLATED, force_zip64=True), None,
         'ZIP64 forced'),
        ('python-stream', 'src', python_writer(zipfile.ZIP_DEFLATED, unseekable=True), None,
         'unseekable output: descriptors'),
        ('python-stream-bzip2-zip64', 'src', python_writer(zipfile.ZIP_BZIP2, force_zip64=True,
                                                           unseekable=True), None,
         'bzip2, ZIP64 descriptors'),
        ('python-stream-stored', 'src', python_writer(zipfile.ZIP_STORED, unseekable=True), None,
         'stored behind descriptors'),
        ('python-empty', 'empty', python_writer(zipfile.ZIP_DEFLATED), None, 'no entries'),
        ('python-stream-lzma', 'src', python_writer(zipfile.ZIP_LZMA, unseekable=True), None,
         'LZMA behind descriptors'),
    ]
    bsd = 'bsdtar --format zip -cf {out} '
    for name, opts in (('bsdtar', ''), ('bsdtar-store', '--options zip:compression=store '),
                       ('bsdtar-deflate-9', '--options zip:compression-level=9 '),
                       ('bsdtar-zip64', '--options zip:zip64 '),
                       ('bsdtar-zipcrypt', '--options zip:encryption=zipcrypt --passphrase {pw} '),
                       ('bsdtar-aes128', '--options zip:encryption=aes128 --passphrase {pw} '),
                       ('bsdtar-aes256', '--options zip:encryption=aes256 --passphrase {pw} ')):
        w.append((name, 'src', cmd_writer(bsd + opts + '.'), None, 'bsdtar ' + (opts or 'default')))
    w.append(('bsdtar-links', 'links', cmd_writer(bsd + '.'), None, 'symbolic links'))
    w.append(('bsdtar-stream', 'src', cmd_writer('bsdtar --format zip -cf - . | cat > {out}'),
              None, 'written to a pipe'))
    w.append(('bsdtar-stream-aes256', 'src', cmd_writer('bsdtar --format zip --options '
                                                        'zip:encryption=aes256 --passphrase {pw} '
                                                        '-cf - . | cat > {out}'),
              None, 'AES-256, to a pipe'))
    w.append(('bsdtar-stream-zipcrypt', 'src', cmd_writer('bsdtar --format zip --options '
                                                          'zip:encryption=zipcrypt --passphrase '
                                                          '{pw} -cf - . | cat > {out}'),
              None, 'traditional cipher, to a pipe'))
    w.append(('bsdtar-stream-store', 'src', cmd_writer('bsdtar --format zip --options '
                                                       'zip:compression=store -cf - . | cat > {out}'),
              None, 'stored, to a pipe'))
    for page, info in CODE_PAGES.items():
        w.append(('bsdtar-names-' + page, page,
                  cmd_writer(bsd + '--options zip:hdrcharset=%s .' % info['option']), page,
                  'names in ' + page))
    if shutil.which('jar'):
        w.append(('jar', 'src', cmd_writer('jar cf {out} .'), None, 'jar with manifest'))
        w.append(('jar-stored', 'src', cmd_writer('jar cf0M {out} .'), None, 'jar stored, no manifest'))
    if shutil.which('fastjar'):
        w.append(('fastjar', 'src', cmd_writer('fastjar cf {out} .'), None, 'fastjar'))
    return w


# ---------------------------------------------------------------------------
# Readers.

def reader_command(reader, kivzip, archive, out, page):
    info = CODE_PAGES.get(page) if page else None
    if reader == 'kivzip':
        cmd = [kivzip, 'extract', '-o', '-P', PASSWORD, '-d', out]
        if info:
            cmd += ['-O', info['option']]
        return cmd + [archive]
    if reader == 'bsdtar':
        cmd = ['bsdtar', '-xf', archive, '-C', out, '--passphrase', PASSWORD]
        if info:
            cmd += ['--options', 'hdrcharset=' + info['option']]
        return cmd
    if reader == 'unzip':  # Debian's unzip 6.0 has no code-page option
        return ['unzip', '-q', '-o', '-P', PASSWORD, archive, '-d', out]
    cmd = ['7zz', 'x', '-y', '-bso0', '-bsp0', '-p' + PASSWORD, '-o' + out]
    if info:
        cmd.append('-mcp=' + info['seven'])
    return cmd + [archive]


def first_error(text):
    for line in text.splitlines():
        line = line.strip()
        if line and not line.startswith(('Archive:', '7-Zip', 'Scanning', '64-bit')):
            return line[:110]
    return ''


def extract(reader, kivzip, archive, out, page):
    os.makedirs(out)
    env = dict(os.environ, LANG='C.UTF-8', LC_ALL='C.UTF-8', QT_QPA_PLATFORM='offscreen')
    try:
        r = subprocess.run(reader_command(reader, kivzip, archive, out, page), env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=300)
        code, text = r.returncode, r.stdout.decode('utf-8', 'replace')
    except subprocess.TimeoutExpired:
        code, text = 'timeout', ''
    return code, text, snapshot(out), mtimes(out)


def listed_names(kivzip, archive, page):
    """The file paths `kivzip list --json -O PAGE` shows, or None when it fails."""
    import json
    r = subprocess.run([kivzip, 'list', '--json', '-O', CODE_PAGES[page]['option'], archive],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                       env=dict(os.environ, QT_QPA_PLATFORM='offscreen', LANG='C.UTF-8'))
    if r.returncode != 0:
        return None
    names = set()
    for line in r.stdout.decode().splitlines():
        e = json.loads(line)
        path = (e['folder'] + '/' if e['folder'] else '') + e['name']
        names.add(path[2:] if path.startswith('./') else path)
    return names


def listing_differences(kivzip, archive):
    """Where `kivzip list --json` and Python's zipfile disagree on a file's
    path, size or CRC (zipfile's CRC 0 of AE-2 entries not compared)."""
    import json
    r = subprocess.run([kivzip, 'list', '--json', archive], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL,
                       env=dict(os.environ, QT_QPA_PLATFORM='offscreen', LANG='C.UTF-8'))
    if r.returncode != 0:
        return 'kivzip list: exit %d' % r.returncode
    def normal(path):
        path = path.replace('\\', '/').lstrip('/')
        return path[2:] if path.startswith('./') else path

    ours = {}
    for line in r.stdout.decode().splitlines():
        e = json.loads(line)
        path = (e['folder'] + '/' if e['folder'] else '') + e['name']
        ours[normal(path)] = (e['size'], int(e['crc'], 16))
    try:
        with zipfile.ZipFile(archive) as z:
            infos = z.infolist()
    except Exception:  # zipfile refuses some archives that others read
        return None
    theirs = {}
    for i in infos:
        # zipfile knows folders by the slash only, not by the MS-DOS attribute
        if i.is_dir() or (i.external_attr & 0x10 and i.file_size == 0):
            continue
        path = i.filename
        if not i.flag_bits & 0x800:  # zipfile reads every unflagged name as CP437
            try:
                path = path.encode('cp437').decode('utf-8')
            except UnicodeError:
                pass
        theirs[normal(path)] = (i.file_size, i.CRC)
    diff = []
    for path in sorted(set(ours) | set(theirs)):
        a, b = ours.get(path), theirs.get(path)
        if a is None or b is None or a[0] != b[0] or (b[1] and a[1] != b[1]):
            diff.append('%s: kivzip %s, zipfile %s' % (path, a, b))
    return '; '.join(diff[:3])


def main():
    top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap = argparse.ArgumentParser()
    ap.add_argument('--kivzip', default=os.path.join(top, 'build/bin/kivzip'))
    ap.add_argument('--scratch', default='/tmp/kivzip-corpus')
    ap.add_argument('--only', default='')
    args = ap.parse_args()
    kivzip = os.path.abspath(args.kivzip)
    if not os.access(kivzip, os.X_OK):
        sys.exit('no kivzip at %s: build it or pass --kivzip' % kivzip)
    shutil.rmtree(args.scratch, ignore_errors=True)
    trees = os.path.join(args.scratch, 'trees')
    archives = os.path.join(args.scratch, 'archives')
    outs = os.path.join(args.scratch, 'out')
    os.makedirs(archives)
    make_trees(trees)

    corpus = []  # (name, archive, want snapshot, page, note)
    for name, tree, write, page, note in writers():
        if args.only not in name:
            continue
        out = os.path.join(archives, name + '.zip')
        cwd = os.path.join(trees, tree)
        try:
            write(out, cwd)
        except subprocess.CalledProcessError as e:
            print('writer %s failed: %s' % (name, e.stderr.decode(errors='replace').strip()),
                  file=sys.stderr)
            continue
        want = snapshot(cwd)
        if name in EXPECTED:
            want = EXPECTED[name](want, out)
        corpus.append((name, out, want, page, note, mtimes(cwd)))
    for name, (entries, tree, kw) in fixture_cases().items():
        name = 'fixture-' + name
        if args.only not in name:
            continue
        out = os.path.join(archives, name + '.zip')
        raw_zip(out, entries, **kw)
        page = name[len('fixture-names-'):] if name.startswith('fixture-names-') else None
        corpus.append((name, out, expected_snapshot(tree), page, 'byte-by-byte writer', None))

    same_as_7zz = {r: 0 for r in READERS}
    same_as_source = {r: 0 for r in READERS}
    times_kept = {r: 0 for r in READERS}
    timed = 0
    listed_right, paged = 0, 0
    listing_agrees, listing_compared, tested_ok = 0, 0, 0
    rows = []
    for name, archive, want, page, note, times in corpus:
        timed += times is not None
        results = {r: extract(r, kivzip, archive, os.path.join(outs, name, r), page)
                   for r in READERS}
        ref = results['7zz'][2]
        if not page:
            listed = listing_differences(kivzip, archive)
            listing_compared += listed is not None
            listing_agrees += listed == ''
            if listed:
                rows.append((name, note, 'kivzip list', listed))
            tested = subprocess.run([kivzip, 'test', '-P', PASSWORD, archive],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    stdin=subprocess.DEVNULL,
                                    env=dict(os.environ, QT_QPA_PLATFORM='offscreen'))
            tested_ok += tested.returncode == 0
            if tested.returncode != 0:
                rows.append((name, note, 'kivzip test', 'exit %d: %s' % (
                    tested.returncode, first_error(tested.stdout.decode(errors='replace')))))
        if page:
            paged += 1
            files = {p for p, v in want.items() if v[0] == 'f'}
            names = listed_names(kivzip, archive, page)
            listed_right += names == files
            if names != files:
                rows.append((name, note, 'kivzip list', 'listed %s' % sorted(names or [])))
        for r in READERS:
            code, text, got, got_times = results[r]
            same_as_7zz[r] += got == ref
            same_as_source[r] += got == want
            late = sorted(p for p, t in (times or {}).items()
                          if p in got_times and abs(got_times[p] - t) > 2)
            times_kept[r] += times is not None and not late
            why = []
            if got != want or got != ref or code != 0:
                if code != 0:
                    why.append('exit %s: %s' % (code, first_error(text)))
                if got != want:
                    why.append('vs source: ' + describe(got, want))
                if got != ref and r != '7zz':
                    why.append('vs 7zz: ' + describe(got, ref))
            if late:
                why.append('%d times not kept: %s' % (len(late), ', '.join(late[:2])))
            if why:
                rows.append((name, note, r, '; '.join(why)))
        print('.', end='', file=sys.stderr, flush=True)
    print(file=sys.stderr)

    m = len(corpus)
    print('%d archives; load average %s' % (m, ' '.join(open('/proc/loadavg').read().split()[:3])))
    print()
    print('| reader | same tree as 7zz x | same tree as the writer was given | file times kept |')
    print('|---|---|---|---|')
    for r in READERS:
        print('| %s | %d of %d | %d of %d | %d of %d |' % (r, same_as_7zz[r], m, same_as_source[r],
                                                        m, times_kept[r], timed))
    print()
    print('`kivzip list -O`: every name right in %d of %d archives with legacy names' %
          (listed_right, paged))
    print()
    print('`kivzip list --json` agrees with zipfile on every path, size and CRC in %d of %d '
          'archives zipfile opens; `kivzip test` passes %d of %d' %
          (listing_agrees, listing_compared, tested_ok, m - paged))
    print()
    print('| archive | written with | reader | how it differs |')
    print('|---|---|---|---|')
    for name, note, r, why in rows:
        print('| %s | %s | %s | %s |' % (name, note, r, why.replace('|', '\\|')))


if __name__ == '__main__':
    main()
