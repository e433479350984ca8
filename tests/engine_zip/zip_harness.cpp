#include "zip_harness.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "engines/zip/kivzip_ext.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace kivtest {
namespace {

void *Library() {
    static void *lib = [] {
        void *h = dlopen(ZipEngineFile().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h)
            throw std::runtime_error(std::string("cannot load the zip engine: ") + dlerror());
        return h;
    }();
    return lib;
}

template <class Fn>
Fn Entry(const char *name) {
    auto fn = reinterpret_cast<Fn>(dlsym(Library(), name));
    if (!fn)
        throw std::runtime_error(std::string("missing entry point ") + name);
    return fn;
}

// The callbacks carry no context: the running job's record lives here.
struct Active {
    const ZipJob *job = nullptr;
    ZipRecord *record = nullptr;
    size_t passwordIndex = 0;
};
thread_local Active g_active;

int32_t OnPrint(char *text, uint32_t length) {
    g_active.record->pieces.emplace_back(text, length);
    if (g_active.job->onPrint)
        g_active.job->onPrint(g_active.record->pieces.back());
    return 0;
}

int16_t OnComment(char *buffer) {
    ++g_active.record->commentRequests;
    if (!g_active.job->comment)
        return 1;
    const std::string &c = *g_active.job->comment;
    std::memcpy(buffer, c.data(), c.size());
    buffer[c.size()] = '\0';
    return 0;
}

int16_t OnPassword(char *buffer, int32_t size, const char *, const char *) {
    g_active.record->passwordSizes.push_back(size);
    if (g_active.passwordIndex >= g_active.job->passwords.size())
        return 1;
    const std::string &p = g_active.job->passwords[g_active.passwordIndex++];
    size_t n = std::min(p.size(), size_t(size - 1));
    std::memcpy(buffer, p.data(), n);
    std::memset(buffer + n, 0, size_t(size) - n);
    return 0;
}

int32_t OnService(const char *name, uint32_t) {
    g_active.record->serviced.emplace_back(name);
    if (g_active.job->onService && g_active.job->onService(name))
        return 1;
    return 0;
}

std::string Hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Unhex(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

}  // namespace

std::string ZipRecord::Text() const {
    std::string all;
    for (const std::string &p : pieces) all += p;
    return all;
}

ZipJob NewJob(const fs::path &archive, const fs::path &root, std::vector<std::string> specs) {
    ZipJob job;
    job.archive = archive.string();
    job.root = root.string();
    job.specs = std::move(specs);
    job.options.recurse = 2;
    job.options.level = '6';
    return job;
}

ZipRecord RunBasicArchive(const ZipJob &job) {
    ZipRecord record;
    void *engine = dlopen(ZipEngineFile().c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto get =
        reinterpret_cast<ZpExtensionFn>(engine ? dlsym(engine, "ZpExtension") : nullptr);
    const ZipExtInterface *ext = get ? get(KIVZIP_EXT_VERSION) : nullptr;
    if (!ext || ext->size < offsetof(ZipExtInterface, basic_archive) + sizeof(void *))
        throw std::runtime_error("the zip engine has no basic_archive");
    g_active = Active{&job, &record, 0};
    ZipCallbackTable callbacks{OnPrint, OnComment, OnPassword, OnService};
    ZipOptions options = job.options;
    std::string root = job.root.value_or("");
    options.root_folder = job.root ? root.data() : nullptr;
    std::vector<std::string> specs = job.specs;
    std::vector<char *> table(std::max<size_t>(KIVZIP_MAX_SPECS, specs.size() + 1), nullptr);
    std::string empty;
    for (size_t i = 0; i < specs.size(); ++i) table[i] = specs[i].data();
    table[specs.size()] = empty.data();
    std::string archive = job.archive;
    ZipExtBasicHooks hooks{};
    hooks.size = sizeof hooks;
    hooks.context = &record;
    hooks.planned = [](void *context, uint64_t entries) {
        static_cast<ZipRecord *>(context)->pieces.push_back("<planned " + std::to_string(entries) +
                                                            ">");
    };
    record.status = ext->basic_archive(&options, &callbacks, int32_t(specs.size()), archive.data(),
                                       table.data(), &hooks);
    g_active = Active{};
    dlclose(engine);
    return record;
}

ZipRecord RunZip(const ZipJob &job) {
    ZipRecord record;
    g_active = Active{&job, &record, 0};
    ZipCallbackTable callbacks{OnPrint, OnComment, OnPassword, OnService};
    ZipInitEntry()(&callbacks);
    ZipOptions options = job.options;
    std::string root = job.root.value_or("");
    options.root_folder = job.root ? root.data() : nullptr;
    ZipSetOptionsEntry()(&options);
    std::vector<std::string> specs = job.specs;
    // The basic table, or one of the job's length (KIVZIP_LONG_FILE_TABLE).
    std::vector<char *> table(std::max<size_t>(KIVZIP_MAX_SPECS, specs.size() + 1), nullptr);
    std::string empty;
    for (size_t i = 0; i < specs.size(); ++i) table[i] = specs[i].data();
    table[specs.size()] = empty.data();
    std::string archive = job.archive;
    record.status = ZipArchiveEntry()(int32_t(specs.size()), archive.data(), table.data());
    g_active = Active{};
    return record;
}

ZpInitFn ZipInitEntry() {
    return Entry<ZpInitFn>("ZpInit");
}
ZpSetOptionsFn ZipSetOptionsEntry() {
    return Entry<ZpSetOptionsFn>("ZpSetOptions");
}
ZpGetOptionsFn ZipGetOptionsEntry() {
    return Entry<ZpGetOptionsFn>("ZpGetOptions");
}
ZpArchiveFn ZipArchiveEntry() {
    return Entry<ZpArchiveFn>("ZpArchive");
}
ZpVersionFn ZipVersionEntry() {
    return Entry<ZpVersionFn>("ZpVersion");
}
fs::path ZipEngineFile() {
    return EngineDir() / "kivzip.dll";
}

std::map<std::string, std::string> ArchiveContents(const fs::path &archive,
                                                   const std::string &password) {
    static const char *script = R"(
import sys, zipfile
pwd = bytes.fromhex(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2] else None
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip() if pwd is None else None
    if bad is not None:
        sys.exit('bad entry ' + bad)
    for info in z.infolist():
        data = b'/' if info.is_dir() else z.read(info, pwd=pwd)
        print(info.filename.encode().hex(), data.hex())
)";
    CommandResult r = RunPython(script, {archive.string(), Hex(password)});
    if (r.exitCode != 0)
        throw std::runtime_error("zipfile cannot read " + archive.string() + ": " + r.output);
    std::map<std::string, std::string> entries;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        entries[Unhex(line.substr(0, space))] = Unhex(line.substr(space + 1));
    }
    return entries;
}

bool EntryMatchesFile(const fs::path &archive, const std::string &name, const fs::path &file,
                      const std::string &password) {
    static const char *script = R"(
import sys, zipfile
pwd = sys.argv[4].encode() if len(sys.argv) > 4 else None
with zipfile.ZipFile(sys.argv[1]) as z, open(sys.argv[3], 'rb') as f:
    sys.exit(0 if z.read(sys.argv[2], pwd=pwd) == f.read() else 1)
)";
    std::vector<std::string> args{archive.string(), name, file.string()};
    if (!password.empty())
        args.push_back(password);
    return RunPython(script, args).exitCode == 0;
}

std::string IndependentReadersReject(const fs::path &archive, const std::string &password) {
    std::string failures;
    auto check = [&](const std::vector<std::string> &argv) {
        if (!HaveTool(argv[0]))
            return;
        CommandResult r = Run(argv);
        if (r.exitCode != 0)
            failures += argv[0] + " (" + std::to_string(r.exitCode) + "): " + r.output + "\n";
    };
    if (password.empty()) {
        check({"unzip", "-tqq", archive.string()});
        check({"7zz", "t", "-p", archive.string()});
        check({"bsdtar", "-tf", archive.string()});
        CommandResult r = RunPython(
            "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\nb=z.testzip()\nsys.exit(0 if b is "
            "None else 'bad '+b)",
            {archive.string()});
        if (r.exitCode != 0)
            failures += "zipfile: " + r.output + "\n";
    } else {
        check({"unzip", "-tqq", "-P", password, archive.string()});
        check({"7zz", "t", "-p" + password, archive.string()});
        check({"bsdtar", "-tf", archive.string()});
    }
    return failures;
}

std::map<std::string, std::string> TreeContents(const fs::path &root, bool withFolders) {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        std::string rel = fs::relative(it->path(), root).generic_string();
        if (it->is_directory()) {
            if (withFolders)
                tree[rel + "/"] = "/";
        } else if (it->is_regular_file()) {
            tree[rel] = ReadFile(it->path());
        }
    }
    return tree;
}

}  // namespace kivtest
