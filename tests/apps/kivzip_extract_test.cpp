// The tool's extraction and test as a program: what a round trip keeps
// (modes and times of files and folders, links), which entries the names and
// patterns choose, the progress in bytes, and an interrupted extraction.
// Checked against unzip, 7zz and bsdtar extracting the same archive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {
namespace fs = std::filesystem;

using kivtest::RunPython;

class CliExtract : public testing::Test {
  protected:
    void SetUp() override {
        setenv("KIVZIP_SYSTEM_DIR", (tmp_ / "system").c_str(), 1);
        setenv("KIVZIP_USER_STORE", (tmp_ / "user.db").c_str(), 1);
        setenv("KIVZIP_MACHINE_STORE", (tmp_ / "machine.db").c_str(), 1);
    }

    kivtest::CommandResult python(const char *script, std::vector<std::string> args = {}) {
        args.insert(args.begin(), KIVZIP_CLI);
        return RunPython(script, args, tmp_.path());
    }

    kivtest::TempDir tmp_;
};

// Folders with private, read-only and group modes and old times, stored
// after the files in them (as most writers do) and before (as some do),
// files with setuid and plain modes, a link inside and one leading out.
// kivzip must give back what the archive stores, as the peers do.
TEST_F(CliExtract, RoundTripOfModesTimesFoldersAndLinks) {
    auto r = python(R"(
import os, shutil, stat, subprocess, sys, zipfile
kivzip = sys.argv[1]
T = (2019, 3, 4, 5, 6, 8)
def add(z, name, mode, data=b'', when=T):
    i = zipfile.ZipInfo(name, when)
    i.create_system = 3
    i.external_attr = (mode << 16) | (0x10 if name.endswith('/') else 0)
    z.writestr(i, data)
with zipfile.ZipFile('r.zip', 'w') as z:
    add(z, 'private/secret.txt', 0o100600, b'mine', (2020, 1, 2, 3, 4, 6))
    add(z, 'private/', 0o40700, when=(2018, 7, 8, 9, 10, 12))
    add(z, 'ro/', 0o40555)
    add(z, 'ro/inside.txt', 0o100444, b'read only')
    add(z, 'group/deep/', 0o40750, when=(2017, 1, 1, 0, 0, 0))
    add(z, 'empty/', 0o40711)
    add(z, 'tool', 0o104755, b'#!/bin/sh\n')
    add(z, 'group/deep/link', 0o120777, b'../../tool')
    add(z, 'out', 0o120777, b'../../etc/passwd')
os.umask(0o022)
def extract(name, argv):
    shutil.rmtree(name, ignore_errors=True)
    os.mkdir(name)
    p = subprocess.run(argv, capture_output=True, text=True)
    return p
p = extract('k', [kivzip, 'extract', 'r.zip', '-d', 'k'])
assert p.returncode == 1, (p.returncode, p.stderr)  # the link out: a warning
assert 'out: link leaves the extraction folder' in p.stderr, p.stderr
def look(root):
    seen = {}
    for name in ('private', 'private/secret.txt', 'ro', 'ro/inside.txt', 'group/deep',
                 'empty', 'tool', 'group/deep/link'):
        st = os.lstat(os.path.join(root, name))
        seen[name] = (oct(stat.S_IMODE(st.st_mode)), int(st.st_mtime) // 2 * 2,
                      os.readlink(os.path.join(root, name)) if stat.S_ISLNK(st.st_mode) else None)
    return seen
got = look('k')
want = {
    'private': ('0o700', None), 'private/secret.txt': ('0o600', None), 'ro': ('0o555', None),
    'ro/inside.txt': ('0o444', None), 'group/deep': ('0o750', None), 'empty': ('0o711', None),
    'tool': ('0o755', None),  # setuid dropped
    'group/deep/link': (None, '../../tool'),
}
for name, (mode, link) in want.items():
    if mode:
        assert got[name][0] == mode, (name, got[name])
    assert got[name][2] == link, (name, got[name])
assert os.path.isfile('k/out') and not os.path.islink('k/out'), 'link out kept as a file'
assert open('k/out').read() == '../../etc/passwd'
# Times (local DOS times here): what the peers restore for files and folders.
import time
def local(t): return int(time.mktime(t + (0, 0, -1))) // 2 * 2
assert got['private'][1] == local((2018, 7, 8, 9, 10, 12)), got['private']
assert got['group/deep'][1] == local((2017, 1, 1, 0, 0, 0)), got['group/deep']
assert got['private/secret.txt'][1] == local((2020, 1, 2, 3, 4, 6)), got
# Where a peer differs it is left out: unzip leaves a folder whose entry
# follows its files as made, 7zz keeps read-only folders writable and
# writes a link with ".." in its target as a file.
peers = [('unzip', 'u', ['unzip', '-q', 'r.zip', '-d', 'u'], {'private'}),
         ('7zz', 'o', ['7zz', 'x', '-y', '-oo', 'r.zip'], {'ro', 'link'}),
         ('bsdtar', 'b', ['bsdtar', '-xf', 'r.zip', '-C', 'b'], set())]
for tool, root, argv, differs in peers:
    if not shutil.which(tool):
        continue
    extract(root, argv)
    theirs = look(root)
    for name in ('private', 'ro', 'group/deep', 'empty', 'private/secret.txt', 'ro/inside.txt'):
        if name in differs:
            continue
        # folder and file modes and times as the peer gives them back
        assert theirs[name][0] == got[name][0], (tool, name, theirs[name], got[name])
        assert abs(theirs[name][1] - got[name][1]) <= 2, (tool, name, theirs[name], got[name])
    assert 'link' in differs or theirs['group/deep/link'][2] == '../../tool', (tool, theirs)
for root in ('k', 'u', 'b', 'o'):
    if os.path.isdir(root):
        for d, _, _ in os.walk(root):
            os.chmod(d, 0o755)
print('ok')
)");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

// Which entries the names and patterns choose; folders stay with -x, and
// --strip-components gives what bsdtar's does.
TEST_F(CliExtract, PatternsChooseTheEntries) {
    auto r = python(R"(
import json, os, shutil, subprocess, sys, zipfile
kivzip = sys.argv[1]
with zipfile.ZipFile('p.zip', 'w') as z:
    for name in ('top.txt', 'docs/', 'docs/a.txt', 'old/docs/a.txt', 'Docs/B.TXT', 'empty/',
                 'logs/', 'logs/x.log', 'logs/sub/', 'keep/deep/y.log'):
        z.writestr(name, '' if name.endswith('/') else name)
def tree(root):
    out = []
    for d, dirs, files in os.walk(root):
        rel = os.path.relpath(d, root)
        out += [os.path.normpath(os.path.join(rel, n)) + '/' for n in dirs]
        out += [os.path.normpath(os.path.join(rel, n)) for n in files]
    return sorted(out)
cases = [
    (['docs/a.txt'], 0, ['docs/', 'docs/a.txt']),
    (['a.txt'], 0, ['docs/', 'docs/a.txt', 'old/', 'old/docs/', 'old/docs/a.txt']),
    (['docs/*.txt'], 0, ['docs/', 'docs/a.txt']),
    (['-C', 'DOCS/A.TXT'], 0, ['docs/', 'docs/a.txt']),
    (['DOCS/A.TXT'], 10, []),
    (['-C', 'docs'], 0, ['Docs/', 'Docs/B.TXT', 'docs/', 'docs/a.txt']),
    (['-x', '*.log'], 0, ['Docs/', 'Docs/B.TXT', 'docs/', 'docs/a.txt', 'empty/', 'logs/',
                          'logs/sub/', 'old/', 'old/docs/', 'old/docs/a.txt', 'top.txt']),
    (['-x', 'logs', '*.log'], 0, ['keep/', 'keep/deep/', 'keep/deep/y.log']),
    (['--strip-components', '1', 'docs', 'old', 'logs'], 0,
     ['a.txt', 'docs/', 'docs/a.txt', 'sub/', 'x.log']),
]
failed = []
for args, status, want in cases:
    shutil.rmtree('out', ignore_errors=True)
    p = subprocess.run([kivzip, 'extract', '-q', 'p.zip', '-d', 'out'] + args,
                       capture_output=True, text=True)
    got = tree('out') if os.path.isdir('out') else []
    if p.returncode != status or got != want:
        failed.append((args, p.returncode, got, p.stderr))
# the peers agree where they have the same rule
if shutil.which('bsdtar'):
    shutil.rmtree('b', ignore_errors=True); os.mkdir('b')
    subprocess.run(['bsdtar', '-xf', 'p.zip', '-C', 'b', '--strip-components', '1',
                    'docs', 'old', 'logs'], check=True)
    shutil.rmtree('out', ignore_errors=True)
    subprocess.run([kivzip, 'extract', '-q', 'p.zip', '-d', 'out', '--strip-components', '1',
                    'docs', 'old', 'logs'], check=True)
    if tree('b') != tree('out'):
        failed.append(('bsdtar strip', tree('b'), tree('out')))
if shutil.which('unzip'):
    shutil.rmtree('u', ignore_errors=True)
    subprocess.run(['unzip', '-q', 'p.zip', '-x', '*.log', '-d', 'u'], check=True)
    shutil.rmtree('out', ignore_errors=True)
    subprocess.run([kivzip, 'extract', '-q', 'p.zip', '-d', 'out', '-x', '*.log'], check=True)
    if tree('u') != tree('out'):
        failed.append(('unzip -x', tree('u'), tree('out')))
# list chooses by the same rule
for args, status, want in ((['docs/a.txt'], 0, ['docs/a.txt']),
                           (['-C', 'DOCS/A.TXT'], 0, ['docs/a.txt']),
                           (['DOCS/A.TXT'], 10, [])):
    p = subprocess.run([kivzip, 'list', '--json', 'p.zip'] + args, capture_output=True,
                       text=True)
    got = [json.loads(l)['path'] for l in p.stdout.splitlines() if l.strip()]
    if p.returncode != status or got != want:
        failed.append(('list', args, p.returncode, got))
assert not failed, '\n'.join(map(repr, failed))
print('ok')
)");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

// One stored entry of 3 GiB of zeros (the archive is sparse on disk): the
// bar on a terminal counts its bytes inside the entry, at most about ten
// times a second (the draws counted against the time the run took); nothing
// without a terminal unless --progress; -v a line per entry; SIGINT or
// SIGTERM in the middle of the entry leaves no file of it, under its name or
// another, and ends with 130 or 143, from extract and test alike.
TEST_F(CliExtract, ProgressInBytesAndInterruption) {
    auto r = python(R"(
import os, pty, re, select, signal, struct, subprocess, sys, time, zipfile, zlib
kivzip = sys.argv[1]
size = 3 << 30
crc, block = 0, bytes(64 << 20)
for _ in range(size // len(block)):
    crc = zlib.crc32(block, crc)
n = b'data/zeros.bin'
local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0, 0x21, crc, size, size, len(n), 0) + n
with open('zeros.zip', 'wb') as f:
    f.write(local)
    f.seek(len(local) + size)
    at = f.tell()
    cd = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 0, 0, 0x21, crc, size, size,
                     len(n), 0, 0, 0, 0, 0, 0) + n
    f.write(cd + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(cd), at, 0))
with zipfile.ZipFile('small.zip', 'w') as z:
    z.writestr('a/one.txt', 'one')
    z.writestr('a/two.txt', 'two')

def on_terminal(argv):
    start = time.time()
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(argv[0], argv)
    out = b''
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), out.decode('utf-8', 'replace'), time.time() - start

code, out, took = on_terminal([kivzip, 'test', 'zeros.zip'])
assert code == 0, out
draws = re.findall(r'\] ([0-9.]+) of ([0-9.]+ GiB)', out)
assert draws and draws[-1] == ('3.0', '3.0 GiB'), out[-500:]
assert len({d for d, _ in draws}) >= 3, draws  # inside the one entry
assert len(draws) <= 10 * took + 3, (len(draws), took)
assert re.search(r'[0-9]+ [MG]B/s \u00b7 [0-9]+ (s|min) left', out), out[-500:]

code, out, _ = on_terminal([kivzip, 'extract', '-v', 'small.zip', '-d', 'v'])
assert code == 0 and 'extracted: a/one.txt' in out and 'extracted: a/two.txt' in out, out
p = subprocess.run([kivzip, 'test', 'small.zip'], capture_output=True, text=True)
assert p.returncode == 0 and ' of ' not in p.stderr, p.stderr
p = subprocess.run([kivzip, 'test', '-v', '--progress', 'small.zip'], capture_output=True,
                   text=True)
assert p.returncode == 0 and '6 of 6 bytes' in p.stderr, p.stderr
assert 'tested: a/one.txt  OK' in p.stderr, p.stderr
p = subprocess.run([kivzip, 'test', '-qv', 'small.zip'], capture_output=True, text=True)
assert p.returncode == 0 and p.stderr == '', p.stderr

for command, sig in (('extract', signal.SIGINT), ('extract', signal.SIGTERM),
                     ('test', signal.SIGINT)):
    argv = [kivzip, command, '--progress', 'zeros.zip']
    if command == 'extract':
        argv += ['-d', 'cut']
    p = subprocess.Popen(argv, stderr=subprocess.PIPE)
    seen = b''
    while b' GiB' not in seen:
        if not select.select([p.stderr], [], [], 30)[0]:
            break
        chunk = os.read(p.stderr.fileno(), 4096)
        if not chunk:
            break
        seen += chunk
    p.send_signal(sig)
    err = seen + p.stderr.read()
    p.wait(timeout=60)
    assert p.returncode == 128 + sig, (command, sig, p.returncode, err)
    if command == 'extract':
        left = [os.path.join(d, f) for d, _, fs in os.walk('cut') for f in fs]
        assert not left, left
print('ok')
)");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

// create -m: the sources go only once the archive is written and reads back
// whole (checked by unzip -t and zipfile too), folders only when left
// empty; whenever anything failed, nothing is removed.
TEST_F(CliExtract, MoveRemovesSourcesOnlyAfterAWholeArchive) {
    if (!fs::exists(kivtest::EngineDir() / "kivzip.dll"))
        GTEST_SKIP() << "no zip engine";
    auto r = python(R"(
import os, shutil, subprocess, sys, zipfile
kivzip = sys.argv[1]
os.mkdir('w')
os.chdir('w')
def tree():
    shutil.rmtree('t', ignore_errors=True)
    for name, data in (('t/a.txt', 'a'), ('t/sub/b.txt', 'b' * 3000), ('t/keep.log', 'log'),
                       ('t/empty/', None), ('one.txt', '1')):
        os.makedirs(os.path.dirname(name) or '.', exist_ok=True)
        if data is not None:
            open(name, 'w').write(data)
def files():
    return sorted(os.path.join(d, n) for d, ds, fs in os.walk('.') for n in fs + ds
                  if not n.endswith('.zip') and not n.startswith('.'))
cases = [
    # args, status, what stays
    (['-rm', 'm.zip', 't', 'one.txt'], 0, []),
    (['-rm', '-x', '*.log', 'm.zip', 't'], 0, ['./one.txt', './t', './t/keep.log']),
    (['-m', 'm.zip', 't'], 0, ['./one.txt', './t', './t/empty', './t/sub', './t/sub/b.txt']),
    (['-rm', 'm.zip', 't', 'gone.txt'], 18, None),       # a path missing: all stays
    (['-rm', 'nowhere/m.zip', 't'], 15, None),           # the archive cannot be written
    (['-rmj', 'm.zip', 't/a.txt', 'one.txt', 'a.txt'], 16, None),  # twins: the job fails
]
failed = []
for args, status, stays in cases:
    for f in os.listdir('.'):
        if f.endswith('.zip'):
            os.remove(f)
    tree()
    open('a.txt', 'w').write('twin')
    before = files()
    p = subprocess.run([kivzip, 'create'] + args, capture_output=True, text=True)
    os.remove('a.txt')
    after = [f for f in files() if f != './a.txt']
    want = [f for f in before if f != './a.txt'] if stays is None else stays
    if p.returncode != status or after != want:
        failed.append((args, p.returncode, after, p.stderr))
        continue
    if status == 0:
        assert zipfile.ZipFile('m.zip').testzip() is None
        if shutil.which('unzip'):
            subprocess.run(['unzip', '-tqq', 'm.zip'], check=True)
    elif status != 15:  # the job ran: it says why nothing went
        assert '-m: nothing was removed' in p.stderr, p.stderr
assert not failed, '\n'.join(map(repr, failed))
print('ok')
)");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

// create's writer options: each method read back by 7zz (and zstd by bsdtar
// where it can), AES key lengths as 7zz names them, -f replacing newer files
// only, --sync dropping the entries whose files are gone.
TEST_F(CliExtract, CreateMethodsCiphersFreshenAndSync) {
    if (!fs::exists(kivtest::EngineDir() / "kivzip.dll"))
        GTEST_SKIP() << "no zip engine";
    auto r = python(R"(
import os, shutil, subprocess, sys, time, zipfile
kivzip = sys.argv[1]
def run(*args):
    return subprocess.run([kivzip, 'create', '-q'] + list(args), capture_output=True, text=True)
open('a.txt', 'w').write('compressible text ' * 4000)
failed = []
for name, number in (('store', 0), ('deflate', 8), ('bzip2', 12), ('lzma', 14), ('xz', 95),
                     ('zstd', 93)):
    p = run('-Z', name, name + '.zip', 'a.txt')
    if p.returncode != 0 or zipfile.ZipFile(name + '.zip').infolist()[0].compress_type != number:
        failed.append((name, p.returncode, p.stderr))
        continue
    if shutil.which('7zz'):
        t = subprocess.run(['7zz', 't', name + '.zip'], capture_output=True, text=True)
        if t.returncode != 0:
            failed.append((name, '7zz', t.stdout[-300:]))
    if name == 'zstd' and shutil.which('bsdtar'):
        t = subprocess.run(['bsdtar', '-xOf', name + '.zip'], capture_output=True)
        if t.returncode == 0 and t.stdout != open('a.txt', 'rb').read():
            failed.append((name, 'bsdtar', len(t.stdout)))
for bits in (128, 192, 256):
    p = subprocess.run([kivzip, 'create', '-q', '--aes=%d' % bits, '--password-stdin',
                        'aes%d.zip' % bits, 'a.txt'], input='pw\n', capture_output=True,
                       text=True)
    if p.returncode != 0:
        failed.append((bits, p.stderr))
    elif shutil.which('7zz'):
        t = subprocess.run(['7zz', 'l', '-slt', '-ppw', 'aes%d.zip' % bits],
                           capture_output=True, text=True)
        if 'Method = AES-%d' % bits not in t.stdout:
            failed.append((bits, t.stdout[-300:]))
p = run('--aes=512', '-P', 'x', 'bad.zip', 'a.txt')
if p.returncode != 100:
    failed.append(('aes=512', p.returncode))
# -f: the newer file replaces its entry, a new one is not added
os.makedirs('t', exist_ok=True)
for n in ('b', 'c'):
    open('t/%s.txt' % n, 'w').write(n)
old = time.time() - 100
for n in ('b', 'c'):
    os.utime('t/%s.txt' % n, (old, old))
assert run('-r', 'f.zip', 't').returncode == 0
open('t/b.txt', 'w').write('newer b')
open('t/new.txt', 'w').write('new')
p = run('-rf', 'f.zip', 't')
z = zipfile.ZipFile('f.zip')
if p.returncode != 0 or z.read('t/b.txt') != b'newer b' or 't/new.txt' in z.namelist():
    failed.append(('-f', p.returncode, z.namelist(), p.stderr))
# --sync: the entry of a file removed goes, the rest stays
os.remove('t/c.txt')
p = run('-r', '--sync', 'f.zip', 't')
names = sorted(zipfile.ZipFile('f.zip').namelist())
if p.returncode != 0 or names != ['t/', 't/b.txt', 't/new.txt']:
    failed.append(('--sync', p.returncode, names, p.stderr))
if shutil.which('unzip'):
    subprocess.run(['unzip', '-tqq', 'f.zip'], check=True)
assert not failed, '\n'.join(map(repr, failed))
print('ok')
)");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace
