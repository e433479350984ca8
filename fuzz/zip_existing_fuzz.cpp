// Fuzz target for the zip engine's handling of an existing archive: the input
// is taken as the archive a job updates. Each run deletes, freshens, updates
// and appends to a fresh copy of it, then renames its first entry and
// rewrites it with a new comment to a stream (the extension interface's
// edits). A job that fails must leave the archive
// byte for byte as it was; one that succeeds must leave no temporary file and
// an archive that reads back with every old entry (unless deleting); none may
// fail because its new directory does not read back as written.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engines/zip/existing_archive.h"
#include "engines/zip/job_plan.h"
#include "engines/zip/job_request.h"
#include "engines/zip/kivzip.h"
#include "engines/zip/zip_job.h"

namespace {

std::string g_folder;

bool WriteAll(const std::string &path, const uint8_t *data, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += size_t(n);
    }
    close(fd);
    return true;
}

// Entries of the archive at `path`, or -1 when it does not read.
long CountEntries(const std::string &path) {
    kiv::engine::ArchiveFile file;
    if (file.Open(path) != 0)
        return -1;
    kiv::zipengine::OldArchive archive;
    return kiv::zipengine::ReadOldArchive(file, archive).ok() ? long(archive.entries.size()) : -1;
}

std::string ReadAll(const std::string &path) {
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return "<missing>";
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) out.append(buffer, n);
    fclose(f);
    return out;
}

// Only the archive (with the other parts of a split one, which go now) and
// the two input files may be left in the folder.
void CheckNoLeftovers() {
    DIR *dir = opendir(g_folder.c_str());
    if (!dir)
        abort();
    while (dirent *e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() >= 5 && name.compare(0, 3, "a.z") == 0 &&
            name.find_first_not_of("0123456789", 3) == std::string::npos) {
            unlink((g_folder + "/" + name).c_str());
            continue;
        }
        if (name != "." && name != ".." && name != "a.zip" && name != "new.txt" &&
            name != "old.txt") {
            fprintf(stderr, "left behind: %s\n", name.c_str());
            abort();
        }
    }
    closedir(dir);
}

int16_t Password(char *buffer, int32_t size, const char *, const char *) {
    if (size < 3)
        return 1;
    memcpy(buffer, "pw", 3);
    return 0;
}

int16_t Comment(char *buffer) {
    // Read the comment handed over (it must be NUL-terminated) and keep it.
    volatile size_t n = strnlen(buffer, KIVZIP_COMMENT_BUFFER);
    if (n == KIVZIP_COMMENT_BUFFER)
        abort();
    return 1;
}

int RemoveScratch(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

// The scratch folder goes when the process ends normally.
void RemoveScratchFolder() {
    nftw(g_folder.c_str(), RemoveScratch, 16, FTW_DEPTH | FTW_PHYS);
}

void Setup() {
    char folder[] = "/tmp/kivzip-zipfuzz-XXXXXX";
    if (!mkdtemp(folder))
        abort();
    g_folder = folder;
    atexit(RemoveScratchFolder);
    const char text[] = "new text, new text, new text\n";
    WriteAll(g_folder + "/new.txt", reinterpret_cast<const uint8_t *>(text), sizeof(text) - 1);
    WriteAll(g_folder + "/old.txt", reinterpret_cast<const uint8_t *>(text), sizeof(text) - 1);
    // old.txt is older than anything an archive can claim; new.txt is newer.
    struct timespec times[2] = {{0, 0}, {0, 0}};
    utimensat(AT_FDCWD, (g_folder + "/old.txt").c_str(), times, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (g_folder.empty())
        Setup();
    const std::string archive = g_folder + "/a.zip";

    struct Job {
        const char *spec;
        int del, update, freshen, append, encrypt, comment;
        int split;  // the part size of a split archive written instead, or 0
    };
    // The split job writes the archive again as the first part of a set
    // (inputs this small fit one part): its stub and spanning signature,
    // its disk fields and its read-back.
    static const Job jobs[] = {
        {"*", 1, 0, 0, 0, 0, 0, 0},           {"*", 0, 0, 1, 0, 0, 0, 0},
        {"*.txt", 0, 1, 0, 0, 1, 1, 0},       {"new.txt", 0, 0, 0, 1, 0, 0, 0},
        {"new.txt", 0, 0, 0, 0, 0, 0, 65536},
    };
    ZipCallbackTable cb{};
    cb.password = Password;
    cb.comment = Comment;
    for (const Job &job : jobs) {
        if (!WriteAll(archive, data, size))
            return 0;
        ZipOptions o{};
        o.root_folder = g_folder.data();
        o.delete_entries = job.del;
        o.update = job.update;
        o.freshen = job.freshen;
        o.allow_append = job.append;
        o.encrypt = job.encrypt;
        o.comment = job.comment;
        o.reserved104 = job.split;
        o.quiet = 1;
        o.level = '1';
        kiv::zipengine::JobSettings settings;
        settings.Assign(o);
        char spec[32];
        snprintf(spec, sizeof(spec), "%s", job.spec);
        char empty[1] = "";
        char *table[2] = {spec, empty};
        const long before = CountEntries(archive);
        const int32_t status = kiv::zipengine::RunZipJob(settings, cb, 1, archive.data(), table);
        // Writes to the scratch folder do not fail: a write failure here is the
        // read-back of the new directory finding the writer at fault.
        if (status == KIVZIP_ERR_WRITE) {
            fprintf(stderr, "the new archive did not read back as written\n");
            abort();
        }
        if (status != KIVZIP_OK && status != KIVZIP_ERR_NOTHING_TO_DO) {
            const std::string after = ReadAll(archive);
            if (after.size() != size || (size && memcmp(after.data(), data, size) != 0)) {
                fprintf(stderr, "status %d changed the archive\n", int(status));
                abort();
            }
        }
        if (status == KIVZIP_OK && !job.del && before >= 0) {
            const long after = CountEntries(archive);
            if (after < before) {
                fprintf(stderr, "%ld entries before, %ld after\n", before, after);
                abort();
            }
        }
        CheckNoLeftovers();
    }

    // Edits of the extension interface: every old entry must stay.
    for (int edit = 0; edit < 2; ++edit) {
        if (!WriteAll(archive, data, size))
            return 0;
        std::string first;
        {
            kiv::engine::ArchiveFile file;
            kiv::zipengine::OldArchive old;
            if (file.Open(archive) == 0 && ReadOldArchive(file, old).ok() && !old.entries.empty())
                first = kiv::zipengine::DecodedName(old.entries[0]);
        }
        kiv::zipengine::JobRequest request;
        request.structured = true;
        request.options.quiet = 1;
        request.options.level = '1';
        std::string streamed;
        if (edit == 0) {
            request.kind = kiv::zipengine::JobKind::Rename;
            request.renameFrom = first.empty() ? "a" : first;
            request.renameTo = "renamed/entry";
        } else {
            request.kind = kiv::zipengine::JobKind::Comment;
            request.comment = "a new comment";
            request.options.comment = 1;
            request.stream = true;
            request.sink.context = &streamed;
            request.sink.write = [](void *context, const void *bytes, size_t n) -> int32_t {
                static_cast<std::string *>(context)->append(static_cast<const char *>(bytes), n);
                return 0;
            };
        }
        const long before = CountEntries(archive);
        const int32_t status = kiv::zipengine::RunExtJob(request, archive, {});
        const std::string after = ReadAll(archive);
        const bool same = after.size() == size && (!size || memcmp(after.data(), data, size) == 0);
        if ((status != KIVZIP_OK || request.stream) && !same) {
            fprintf(stderr, "edit %d (status %d) changed the archive\n", edit, int(status));
            abort();
        }
        if (status == KIVZIP_OK && before >= 0) {
            if (request.stream &&
                !WriteAll(archive, reinterpret_cast<const uint8_t *>(streamed.data()),
                          streamed.size()))
                abort();
            const long now = CountEntries(archive);
            if (now != before) {
                fprintf(stderr, "edit %d: %ld entries before, %ld after\n", edit, before, now);
                abort();
            }
        }
        CheckNoLeftovers();
    }
    return 0;
}
