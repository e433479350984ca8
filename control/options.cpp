// The two extraction options that the control remembers between runs, kept
// under one key of the per-machine and of the per-user settings root.
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QVariant>

#include "bridges/unzip/c_unzip.h"
#include "kiv_zip_p.h"
#include "platform/c_registry.h"
#include "platform/settings_store.h"
#include "runtime/kiv_error.h"
#include "runtime/kiv_log.h"

namespace {

const QString kUseFolderNames = QStringLiteral("UseFolderNames");
const QString kOverwritePrompt = QStringLiteral("OverwritePrompt");

// A stored option as read back: on for a non-zero number, off for zero or a
// missing value (the empty default). A text or bytes typed in by hand is no
// number and leaves the option as it was.
void ApplyStored(const QVariant &vValue, bool &bOption) {
    if (!vValue.isValid()) {
        bOption = false;
        return;
    }
    const int id = vValue.typeId();
    if (id == QMetaType::Int || id == QMetaType::Short)
        bOption = vValue.toInt() != 0;
}

// Whether this user may write the store file of the root (or make it, when
// it does not exist yet). The per-machine store is the administrator's: for
// anyone else its save is meant to fail, and that is no news worth a warning.
bool MayWriteStore(int32_t eRoot) {
    const QString file = kiv::settings::StoreFile(eRoot);
    if (file.isEmpty())
        return false;
    QFileInfo info(file);
    if (!info.exists() && !info.isSymLink()) {
        // A new file: made in the nearest folder that exists.
        do {
            const QString parent = info.absolutePath();
            if (parent == info.absoluteFilePath())
                return false;
            info = QFileInfo(parent);
        } while (!info.exists());
        if (!info.isDir())
            return false;
    }
    return ::access(QFile::encodeName(info.absoluteFilePath()).constData(), W_OK) == 0;
}

}  // namespace

void Kiv_ZipPrivate::LoadRememberedOptions() {
    m_sSettingsKey = QStringLiteral("SOFTWARE\\Quenby\\OrvUnZip");
    LoadOptions(kiv::reg::kLocalMachine);
    LoadOptions(kiv::reg::kCurrentUser);
}

void Kiv_ZipPrivate::SaveRememberedOptions() {
    for (const int32_t eRoot : {kiv::reg::kCurrentUser, kiv::reg::kLocalMachine}) {
        if (eRoot == kiv::reg::kLocalMachine && !MayWriteStore(eRoot))
            continue;
        try {
            SaveOptions(eRoot);
        } catch (const std::exception &) {
            // A root this user may not write keeps its earlier values.
            kiv::WarnCaught("saving the remembered options");
        }
    }
}

void Kiv_ZipPrivate::LoadOptions(int32_t eRoot) {
    if (!m_cUnzip)
        return;
    // Each step on its own: one that fails leaves its option as it was.
    cRegistry registry;
    registry.setClassKey(eRoot);
    registry.setSectionKey(m_sSettingsKey);
    if (!registry.KeyExists())
        return;
    registry.setValueType(kiv::reg::kTypeDword);
    try {
        registry.setValueKey(kUseFolderNames);
        bool bOption = m_cUnzip->UseFolderNames();
        ApplyStored(registry.Value(), bOption);
        m_cUnzip->setUseFolderNames(bOption);
    } catch (const std::exception &) {
        kiv::WarnCaught("reading the remembered option UseFolderNames");
    }
    try {
        registry.setValueKey(kOverwritePrompt);
        bool bOption = m_cUnzip->PromptToOverwrite();
        ApplyStored(registry.Value(), bOption);
        m_cUnzip->setPromptToOverwrite(bOption);
    } catch (const std::exception &) {
        kiv::WarnCaught("reading the remembered option OverwritePrompt");
    }
}

void Kiv_ZipPrivate::SaveOptions(int32_t eRoot) {
    if (!m_cUnzip)
        return;
    cRegistry registry;
    registry.setClassKey(eRoot);
    registry.setValueType(kiv::reg::kTypeDword);
    registry.setSectionKey(m_sSettingsKey);
    registry.setValueKey(kUseFolderNames);
    registry.setValue(QVariant::fromValue<short>(m_cUnzip->UseFolderNames() ? 1 : 0));
    registry.setValueKey(kOverwritePrompt);
    registry.setValue(QVariant::fromValue<short>(m_cUnzip->PromptToOverwrite() ? 1 : 0));
}
