#include "engines/zip/job_plan.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "engines/common/cp437.h"
#include "engines/common/wildcard.h"
#include "engines/common/zip_format.h"

namespace kiv::zipengine {
namespace zf = kiv::zipfmt;
namespace {

std::string BaseOf(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

JobStatus PlanDelete(const PlanInput &in, const JobMessages &msg, Plan &plan) {
    const ZipOptions &s = *in.options;
    const OldArchive &old = *in.old;
    if (!in.haveOld)
        return msg.Fail(KIVZIP_ERR_OPEN, "cannot open " + in.archivePath + ": no such archive");
    kiv::engine::WildcardOptions wo;
    wo.starCrossesSlash = true;
    wo.starDotStarMatchesAll = true;
    for (size_t i = 0; i < old.entries.size(); ++i) {
        std::string name(old.entries[i].name());
        if (!(old.entries[i].header.flags & zf::kFlagUtf8) && !kiv::engine::IsAscii(name))
            name = kiv::engine::Cp437ToUtf8(name);
        bool hit = false;
        for (const std::string &spec : *in.specs)
            hit = hit || kiv::engine::WildcardMatch(spec, name, wo) ||
                  kiv::engine::WildcardMatch(EntryNameFor(spec), name, wo);
        plan.items.push_back({hit ? Action::Delete : Action::CopyOld, kNoFile, i});
        if (hit)
            ++plan.changes;
    }
    if (plan.changes == 0 && !s.comment)
        return msg.Fail(KIVZIP_ERR_NOTHING_TO_DO, "nothing to delete");
    return {};
}

JobStatus PlanAdd(const PlanInput &in, const JobMessages &msg, Plan &plan) {
    const ZipOptions &s = *in.options;
    const OldArchive &old = *in.old;
    ScanOptions so;
    so.root = in.root;
    so.recurse = s.recurse;
    so.hidden = s.system_hidden != 0;
    so.dirEntries = s.no_dir_entries == 0;
    so.junkFolders = s.junk_folders != 0;
    so.linksAsLinks = (s.reserved40 & KIVZIP_SCAN_LINKS_AS_LINKS) != 0;
    so.followFolderLinks = (s.reserved40 & KIVZIP_SCAN_FOLLOW_FOLDER_LINKS) != 0;
    so.skipUnreadable = (s.reserved40 & KIVZIP_SCAN_SKIP_UNREADABLE) != 0;
    so.folderFiles = (s.reserved40 & KIVZIP_SCAN_FOLDER_FILES) != 0;
    so.include = *in.include;
    so.exclude = *in.exclude;
    so.literal = in.literal;
    const std::string &tempPrefix = in.tempPrefix;
    const std::string &lockName = in.lockName;
    const std::string &journalName = in.journalName;
    bool haveOld = in.haveOld;
    struct stat oldStat = in.oldStat;
    auto excluded = [&](const std::string &path, const struct stat &st) {
        if (haveOld && st.st_dev == oldStat.st_dev && st.st_ino == oldStat.st_ino)
            return true;
        std::string name = BaseOf(path);
        return name.compare(0, tempPrefix.size(), tempPrefix) == 0 || name == lockName ||
               name == journalName;
    };
    ScanResult scan = ScanFilePatterns(*in.specs, so, excluded);
    if (!scan.unmatched.empty() && in.skipMissing) {
        for (const std::string &spec : scan.unmatched)
            msg.Warn(spec + ": no such file or folder; skipped",
                     {"", spec, "no such file or folder", ENOENT}, KIVZIP_ERR_READ);
        plan.unreadable += scan.unmatched.size();
    } else if (!scan.unmatched.empty()) {
        for (const std::string &spec : scan.unmatched)
            msg.Error(KIVZIP_ERR_FILE_MISSING, "name not matched: " + spec,
                      {"", spec, "name not matched", ENOENT});
        return msg.Fail(KIVZIP_ERR_FILE_MISSING, "",
                        {"", "", "a name names no file or folder", ENOENT});
    }
    for (const ScanWarning &warning : scan.warnings)
        msg.Warn(warning.text, {warning.entry, warning.path, warning.reason, warning.error},
                 warning.unreadable ? KIVZIP_ERR_READ : 0);
    plan.unreadable += scan.unreadable;
    if (!scan.duplicate.empty())
        return msg.Fail(KIVZIP_ERR_BAD_OPTIONS, "two files would be stored as " + scan.duplicate);
    plan.files = std::move(scan.files);
    if (!in.entryFolder.empty())
        for (FoundFile &file : plan.files) file.entryName = in.entryFolder + '/' + file.entryName;
    if (plan.files.size() >= kNoFile)
        return msg.Fail(KIVZIP_ERR_MEMORY, "too many files for one job");

    // The first old entry of each name a found file would take: one pass
    // over the old entries with a table of the files' names, so the cost
    // beyond that pass follows the files, not the millions of entries an
    // archive may hold.
    std::unordered_map<std::string_view, size_t> firstOld;
    firstOld.reserve(plan.files.size() * 2);
    for (const FoundFile &file : plan.files) {
        firstOld.emplace(file.entryName, SIZE_MAX);
        if (file.isDir)  // a folder may be stored without its slash
            firstOld.emplace(std::string_view(file.entryName).substr(0, file.entryName.size() - 1),
                             SIZE_MAX);
    }
    for (size_t i = 0; i < old.entries.size() && !firstOld.empty(); ++i) {
        auto it = firstOld.find(old.entries[i].name());
        if (it != firstOld.end() && it->second == SIZE_MAX)
            it->second = i;
    }
    auto findOld = [&](std::string_view name) -> std::optional<size_t> {
        auto it = firstOld.find(name);
        if (it == firstOld.end() || it->second == SIZE_MAX)
            return std::nullopt;
        return it->second;
    };
    std::unordered_map<size_t, PlanItem> replacement;  // by old index
    std::vector<PlanItem> additions;
    size_t matched = 0;
    for (size_t f = 0; f < plan.files.size(); ++f) {
        const FoundFile &file = plan.files[f];
        std::optional<size_t> it = findOld(file.entryName);
        if (!it && file.isDir)  // a folder may be stored without its slash
            it = findOld(std::string_view(file.entryName).substr(0, file.entryName.size() - 1));
        bool exists = it.has_value();
        if (s.freshen && !exists)
            continue;
        ++matched;
        if (exists) {
            if (file.isDir || replacement.count(*it))
                continue;
            if (s.update || s.freshen) {
                const OldEntry &e = old.entries[*it];
                int64_t mtime = int64_t(file.st.st_mtime);
                // Without an extended timestamp the entry's time has two-second steps.
                if (!zf::FindExtra(e.extra(), zf::kExtraExtendedTime))
                    mtime &= ~int64_t(1);
                if (mtime <= e.ModifiedTime())
                    continue;
            }
            replacement[*it] = {Action::Replace, uint32_t(f), *it};
            ++plan.changes;
        } else {
            additions.push_back({Action::Add, uint32_t(f), SIZE_MAX});
            ++plan.changes;
        }
    }
    // Sync: an old entry no found file would take (by its name; a found
    // folder is in the table with and without its slash) goes, in this job.
    auto gone = [&](size_t i) { return in.sync && !firstOld.count(old.entries[i].name()); };
    size_t dropped = 0;
    for (size_t i = 0; in.sync && i < old.entries.size(); ++i) dropped += gone(i) ? 1 : 0;
    if (matched == 0 && dropped == 0 && !(s.comment && in.haveOld && in.specs->empty()))
        return msg.Fail(KIVZIP_ERR_NOTHING_TO_DO, "nothing to do");
    plan.items.reserve(old.entries.size() + additions.size());
    for (size_t i = 0; i < old.entries.size(); ++i) {
        auto it = replacement.empty() ? replacement.end() : replacement.find(i);
        if (it == replacement.end() && dropped && gone(i)) {
            plan.items.push_back({Action::Delete, kNoFile, i});
            ++plan.changes;
            continue;
        }
        plan.items.push_back(it != replacement.end() ? it->second
                                                     : PlanItem{Action::CopyOld, kNoFile, i});
    }
    for (const PlanItem &item : additions) plan.items.push_back(item);
    for (const PlanItem &item : plan.items)
        if ((item.action == Action::Add || item.action == Action::Replace) &&
            !plan.files[item.fileIndex].isDir)
            plan.anyNewData = true;
    return {};
}

}  // namespace kiv::zipengine
