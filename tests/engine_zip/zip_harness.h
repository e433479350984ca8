#pragma once
// Drives the real kivzip.dll (loaded from the build's engine folder), records
// every callback it makes, and checks archives with the independent readers.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engines/zip/kivzip.h"

namespace kivtest {

struct ZipJob {
    std::string archive;
    std::optional<std::string> root;  // the root folder option; unset: null
    std::vector<std::string> specs;
    ZipOptions options{};                // text fields are filled from `root`
    std::vector<std::string> passwords;  // one answer per request; then "cancel"
    std::optional<std::string> comment;  // unset: the comment callback answers 1
    // Called for every service call with the entry name; true cancels.
    std::function<bool(const std::string &)> onService;
    // Called for every printed piece, as it is printed.
    std::function<void(const std::string &)> onPrint;
};

struct ZipRecord {
    int32_t status = -1;
    std::vector<std::string> pieces;    // every printed piece, as printed
    std::vector<std::string> serviced;  // names of service calls
    std::vector<int32_t> passwordSizes;
    int commentRequests = 0;
    std::string Text() const;  // the pieces joined
};

// Recursion over every level, folder entries and folder names on, level 6.
ZipJob NewJob(const std::filesystem::path &archive, const std::filesystem::path &root,
              std::vector<std::string> specs = {"*.*"});

ZipRecord RunZip(const ZipJob &job);
// The same job through the extension interface's basic_archive (the job's
// own records, not the process's); each planned-count call is recorded as
// the piece "<planned N>" among the printed ones.
ZipRecord RunBasicArchive(const ZipJob &job);

// The engine's entry points and file, for tests that call them directly.
ZpInitFn ZipInitEntry();
ZpSetOptionsFn ZipSetOptionsEntry();
ZpGetOptionsFn ZipGetOptionsEntry();
ZpArchiveFn ZipArchiveEntry();
ZpVersionFn ZipVersionEntry();
std::filesystem::path ZipEngineFile();

// Every entry of the archive, read by Python's zipfile (which checks each
// CRC): name -> content; folders map to "/". Throws with the reader's output
// when the archive cannot be read.
std::map<std::string, std::string> ArchiveContents(const std::filesystem::path &archive,
                                                   const std::string &password = {});

// True when Python's zipfile reads the entry with exactly the bytes of the
// file (for large entries, where ArchiveContents would be slow).
bool EntryMatchesFile(const std::filesystem::path &archive, const std::string &name,
                      const std::filesystem::path &file, const std::string &password = {});

// Runs unzip -t, Python's testzip(), 7zz t and bsdtar -tf (the tools that are
// installed). Returns what failed; empty when all accept the archive.
std::string IndependentReadersReject(const std::filesystem::path &archive,
                                     const std::string &password = {});

// The files below a folder as entry name -> content (folders as name/ -> "/").
std::map<std::string, std::string> TreeContents(const std::filesystem::path &root,
                                                bool withFolders = true);

}  // namespace kivtest
