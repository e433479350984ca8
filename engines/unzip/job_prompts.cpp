#include "engines/unzip/job_prompts.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <vector>

#include "engines/common/secure_wipe.h"
#include "engines/unzip/kivunzip_ext.h"
#include "engines/unzip/unzip_job_p.h"

namespace kiv::unzip {

CipherProbe ProbeCipher(const ArchiveFile &file, const ArchiveEntry &e, const EntryCipher &cipher,
                        std::shared_ptr<const std::string> password) {
    CipherProbe p;
    uint64_t dataOffset = 0;
    if (!LocateEntryData(file, e, dataOffset, p.error, &p.disagreement) ||
        !ReadCipherHeader(file, e, cipher, dataOffset, p.data, p.error))
        return p;
    if (password && (!cipher.refusal || cipher.refusal(p.data).text.empty())) {
        p.opened = cipher.open(p.data, *password);
        p.tried = std::move(password);
    }
    return p;
}

// Settles an entry's password on this thread: the accepted password
// first (unless it was tried already), then up to three answers of the
// password callback. `fits` says whether a password opens the entry and
// keeps its keys. False: no password fits.
bool Job::SettlePassword(const ArchiveEntry &e, const std::function<bool(std::string_view)> &fits,
                         bool acceptedTried) {
    if (havePassword_ && !acceptedTried && fits(*acceptedPassword_))
        return true;
    if (!cb_.password)
        return false;
    for (int tries = 0; tries < 3; ++tries) {
        char buffer[KIVUNZIP_PASSWORD_BUFFER] = {};
        std::string entryName(e.name);
        const int32_t answer =
            cb_.password(buffer, int32_t(sizeof(buffer)), "Enter password: ", entryName.c_str());
        if (answer != KIVUNZIP_PASSWORD_GIVEN) {
            kiv::engine::SecureWipe(buffer, sizeof(buffer));
            return false;
        }
        std::string password(buffer, strnlen(buffer, sizeof(buffer) - 1));
        kiv::engine::SecureWipe(buffer, sizeof(buffer));
        const bool ok = fits(password);
        if (ok) {
            acceptedPassword_ = kiv::engine::ShareSecret(password);
            havePassword_ = true;
        }
        kiv::engine::SecureWipe(password);
        if (ok)
            return true;
    }
    return false;
}

// Starts the probes of the accepted password for the entries from
// `index` on whose keys are costly, so that the workers derive them
// while this thread goes on.
void Job::ProbeAhead(size_t index) {
    if (!havePassword_ || !pool_)
        return;
    const size_t window = kProbesPerWorker * std::max(1u, pool_->workers());
    // Probes of entries behind us (not chosen, skipped) are never used.
    std::erase_if(probes_, [index](const auto &p) { return p.first < index; });
    probedUpTo_ = std::max(probedUpTo_, index);
    if (!probes_.empty() && probes_.size() + kProbeGroup > window)
        return;
    using ProbeTask = std::packaged_task<CipherProbe()>;
    std::vector<std::shared_ptr<ProbeTask>> group;
    auto post = [&] {
        pool_->Post([group = std::move(group)] {
            for (const auto &task : group) (*task)();
        });
        group.clear();
    };
    for (const Held &h : ahead_) {
        if (probes_.size() >= window)
            break;
        if (h->index < probedUpTo_)
            continue;
        probedUpTo_ = h->index + 1;
        const EntryCipher *cipher = CipherOf(h->entry);
        if (!cipher || !cipher->costlyKeys || h->entry.isFolder)
            continue;
        auto task =
            std::make_shared<ProbeTask>([file = &file_, h, cipher, password = acceptedPassword_] {
                return ProbeCipher(*file, h->entry, *cipher, password);
            });
        probes_.emplace(h->index, task->get_future());
        group.push_back(std::move(task));
        if (group.size() == kProbeGroup)
            post();
    }
    if (!group.empty())
        post();
}

// The probe made ahead for the entry at `index`, if any; starts the next.
std::optional<CipherProbe> Job::TakeProbe(size_t index) {
    ProbeAhead(index);
    auto it = probes_.find(index);
    if (it == probes_.end())
        return std::nullopt;
    CipherProbe probe = it->second.get();
    probes_.erase(it);
    ProbeAhead(index + 1);
    return probe;
}

// Opens an enciphered entry: its decipher and data range set in `t`; a
// finished result when the entry cannot be opened.
std::optional<EntryResult> Job::Unlock(const ArchiveEntry &e, const EntryCipher &cipher, Task &t) {
    std::optional<CipherProbe> ahead;
    if (cipher.costlyKeys)
        ahead = TakeProbe(t.held->index);
    CipherProbe probe = ahead ? std::move(*ahead) : ProbeCipher(file_, e, cipher, nullptr);
    if (!probe.disagreement.empty())
        t.before.push_back(LocalHeaderWarning(t.display, probe.disagreement));
    if (!probe.error.empty())
        return Failed(After(t.before), t.display, probe.error, KIVUNZIP_ERR_MINOR);
    if (const CipherRefusal no = cipher.refusal ? cipher.refusal(probe.data) : CipherRefusal{};
        !no.text.empty()) {
        if (no.damaged)
            return Failed(After(t.before), t.display, no.text, KIVUNZIP_ERR_MINOR);
        return Skipped(std::move(t.before), t.display, no.text, KIVUNZIP_ERR_UNSUPPORTED,
                       MessageKind::Error);
    }
    std::shared_ptr<const DataDecipher> opened = std::move(probe.opened);
    if (!opened) {
        auto fits = [&](std::string_view password) {
            opened = cipher.open(probe.data, password);
            return opened != nullptr;
        };
        if (!SettlePassword(e, fits, probe.tried && probe.tried == acceptedPassword_))
            return Skipped(std::move(t.before), t.display, "incorrect password",
                           KIVUNZIP_ERR_BAD_PASSWORD, MessageKind::Error);
    }
    t.located = true;
    t.dataOffset = probe.data.offset;
    t.dataSize = probe.data.size - std::min(probe.data.size, opened->PaddingSize());
    t.cipher = std::move(opened);
    return std::nullopt;
}

std::string Job::FullPath(const std::string &display) const {
    if (s_.folder.empty())
        return display;
    std::string p = s_.folder;
    if (p.back() != '/')
        p += '/';
    return p + display;
}

// Decides about an existing target: true to replace it. Fills `skip`
// with the result to report when the entry is left alone, or `newName`
// (when given and the host answers so) with the name to write it under
// instead: then false and no `skip`.
bool Job::MayReplace(const std::string &display, std::optional<EntryResult> &skip,
                     std::string *newName) {
    auto leave = [&](const char *why, int32_t status) {
        skip = Skipped({}, display, why, status, status ? MessageKind::Warning : MessageKind::Info,
                       EEXIST);
        return false;
    };
    if (s_.overwrite || replaceAll_)
        return true;
    if (replaceNone_)
        return leave("exists", KIVUNZIP_WARNING);
    if (!s_.prompt)
        return leave("exists", KIVUNZIP_WARNING);
    int32_t answer = KIVUNZIP_REPLACE_NO;
    std::string path = FullPath(display);
    if (s_.hooks && s_.hooks->replace) {
        std::string name;
        answer = s_.hooks->replace(path, name);
        if (answer == KIVUNZIP_REPLACE_RENAME && newName) {
            *newName = std::move(name);
            return false;
        }
    } else if (cb_.replace) {
        answer = cb_.replace(path.data());
    }
    switch (answer) {
        case KIVUNZIP_REPLACE_YES:
            return true;
        case KIVUNZIP_REPLACE_ALL:
            replaceAll_ = true;
            return true;
        case KIVUNZIP_REPLACE_NONE:
            replaceNone_ = true;
            return leave("exists", KIVUNZIP_WARNING);
        default:
            return leave("exists", KIVUNZIP_WARNING);
    }
}

}  // namespace kiv::unzip
