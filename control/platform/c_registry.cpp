#include "platform/c_registry.h"

#include <QtEndian>
#include <exception>
#include <vector>

#include "platform/blank_text.h"
#include "platform/environment_expand.h"
#include "platform/settings_store.h"
#include "runtime/ansi_text.h"
#include "runtime/kiv_error.h"
#include "runtime/kiv_log.h"

namespace store = kiv::settings;
using store::Status;

namespace {

// Names and paths go to the store as NUL-terminated 8-bit text: anything
// after an embedded NUL is not part of the name.
QByteArray StoreName(const QString &text) {
    QByteArray bytes = kiv::ToAnsi(text);
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

bool IsRegInteger(const QVariant &v) {
    const int id = v.typeId();
    return id == QMetaType::Short || id == QMetaType::Int;
}

// A value as text: text unchanged, integers in decimal, the empty value as
// the empty text, bytes as 8-bit text up to their first NUL.
QString RegValueText(const QVariant &v) {
    if (!v.isValid())
        return {};
    switch (v.typeId()) {
        case QMetaType::QString:
            return v.toString();
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            return kiv::FromAnsi(bytes.constData(), bytes.size());
        }
        default:
            return v.toString();
    }
}

// Expandable when a "%" is followed, at least two characters further on, by
// a second "%"; checking from the first "%" finds every such pair.
bool LooksExpandable(const QString &text) {
    const qsizetype first = text.indexOf(u'%');
    return first >= 0 && text.indexOf(u'%', first + 2) >= 0;
}

QString Signed(int32_t number) {
    return QString::number(number);
}

[[noreturn]] void Raise(int32_t number, const QString &description) {
    throw kiv::KivError(number, cRegistry::ErrorSource(), description);
}

}  // namespace

QString cRegistry::ErrorSource() {
    return QString::fromUtf16(kiv::kControlBaseName) + QStringLiteral(".cRegistry");
}

bool cRegistry::KeyExists() const {
    store::KeyHandle key;
    return store::OpenKey(m_eClassKey, StoreName(m_sSectionKey), kiv::reg::kAccessQueryValue,
                          key) == Status::Ok;
}

bool cRegistry::CreateKey() {
    store::KeyHandle key;
    if (store::CreateKey(m_eClassKey, StoreName(m_sSectionKey), kiv::reg::kAccessAll, key) !=
        Status::Ok)
        Raise(kErrFailed, "Failed to create registry Key: '" + m_sSectionKey);
    return true;
}

bool cRegistry::DeleteKey() {
    if (store::DeleteKey(m_eClassKey, StoreName(m_sSectionKey)) != Status::Ok)
        Raise(kErrFailed, "Failed to delete registry Key: '" + Signed(m_eClassKey) +
                              "',Section: '" + m_sSectionKey);
    return true;
}

bool cRegistry::DeleteValue() {
    store::KeyHandle key;
    if (store::OpenKey(m_eClassKey, StoreName(m_sSectionKey), kiv::reg::kAccessAll, key) !=
        Status::Ok)
        Raise(kErrFailed, "Failed to open key '" + Signed(m_eClassKey) + "',Section: '" +
                              m_sSectionKey + "' for delete access");
    if (store::DeleteValue(key, StoreName(m_sValueKey)) != Status::Ok)
        Raise(kErrFailed, "Failed to delete registry Key: '" + Signed(m_eClassKey) +
                              "',Section: '" + m_sSectionKey + "',Key: '" + m_sValueKey);
    return true;
}

QVariant cRegistry::Value() {
    store::KeyHandle key;
    // A key that cannot be opened shows in the sizing query below.
    store::OpenKey(m_eClassKey, StoreName(m_sSectionKey), kiv::reg::kAccessQueryValue, key);
    const QByteArray name = StoreName(m_sValueKey);
    uint32_t type = 0;
    uint32_t size = 0;
    const Status sized = store::QueryValue(key, name, type, {}, size);
    if (sized != Status::Ok && sized != Status::MoreData)
        return m_vDefault;
    m_eValueType = static_cast<int32_t>(type);

    // The second query's result is not looked at: when the value changed in
    // between, the prepared (zeroed) buffer is the result.
    uint32_t ignoredType = 0;
    uint32_t ignoredSize = 0;
    switch (m_eValueType) {
        case kiv::reg::kTypeString:
        case kiv::reg::kTypeMultiString:
        case kiv::reg::kTypeExpandString: {
            std::vector<char> data(size);
            store::QueryValue(key, name, ignoredType, data, ignoredSize);
            // The data without its final NUL; a value of no bytes at all is
            // the empty text.
            QString text = size == 0 ? QString() : kiv::FromAnsiBytes(data.data(), size - 1);
            if (m_eValueType == kiv::reg::kTypeExpandString)
                text = ExpandEnvironmentText(text);
            return text;
        }
        case kiv::reg::kTypeDword:
        case kiv::reg::kTypeDwordBigEndian: {
            char data[4] = {};
            // Data longer than 4 bytes does not fit: the result is then 0.
            store::QueryValue(key, name, ignoredType, data, ignoredSize);
            const int32_t number = qFromLittleEndian<int32_t>(data);
            return m_eValueType == kiv::reg::kTypeDword ? number : ReverseByteOrder(number);
        }
        default: {
            QByteArray data(static_cast<qsizetype>(size), '\0');
            store::QueryValue(key, name, ignoredType, std::span<char>(data.data(), data.size()),
                              ignoredSize);
            return data;
        }
    }
}

QString cRegistry::SetValueDescription(const QVariant &vValue) const {
    return "Failed to set registry value Key: '" + Signed(m_eClassKey) + "',Section: '" +
           m_sSectionKey + "',Key: '" + m_sValueKey + "' to value: '" + RegValueText(vValue) + "'";
}

void cRegistry::setValue(const QVariant &vValue) {
    store::KeyHandle key;
    if (store::CreateKey(m_eClassKey, StoreName(m_sSectionKey), kiv::reg::kAccessAll, key) !=
        Status::Ok)
        Raise(kErrFailed, SetValueDescription(vValue));
    const QByteArray name = StoreName(m_sValueKey);

    bool written = false;
    switch (m_eValueType) {
        case kiv::reg::kTypeString:
        case kiv::reg::kTypeExpandString: {
            const QString text = RegValueText(vValue);
            const int32_t type =
                LooksExpandable(text) ? kiv::reg::kTypeExpandString : kiv::reg::kTypeString;
            QByteArray data = kiv::ToAnsi(text);
            data.append('\0');
            written = store::SetValue(key, name, type, data) == Status::Ok;
            break;
        }
        case kiv::reg::kTypeBinary:
            if (vValue.typeId() != QMetaType::QByteArray)
                Raise(kErrFailed, SetValueDescription(vValue));
            written = store::SetValue(key, name, kiv::reg::kTypeBinary, vValue.toByteArray()) ==
                      Status::Ok;
            break;
        case kiv::reg::kTypeDword:
        case kiv::reg::kTypeDwordBigEndian:
            // Stored little-endian under either type. A value that is no
            // integer cannot be stored as a number: that is a failed write,
            // never a silent success.
            if (IsRegInteger(vValue)) {
                char data[4];
                qToLittleEndian<int32_t>(vValue.toInt(), data);
                written = store::SetValue(key, name, kiv::reg::kTypeDword,
                                          QByteArrayView(data, sizeof data)) == Status::Ok;
            }
            break;
        default:  // no other type can be written
            break;
    }
    if (!written)
        Raise(kErrSetValue, SetValueDescription(vValue));
}

bool cRegistry::EnumerateValues(QStringList &sKeyNames, int32_t &iKeyCount) const {
    iKeyCount = 0;
    sKeyNames.clear();
    store::KeyHandle key;
    if (store::OpenKey(m_eClassKey, StoreName(m_sSectionKey), kiv::reg::kAccessQueryValue, key) !=
        Status::Ok)
        return true;
    store::KeyInfo info;
    if (store::QueryKeyInfo(key, info) != Status::Ok)
        return true;
    QByteArray name;
    for (uint32_t index = 0;; ++index) {
        // A name buffer of the longest name's length plus its NUL.
        if (store::EnumValueName(key, index, info.longestValueName, name) != Status::Ok)
            break;
        sKeyNames.append(kiv::FromAnsiBytes(name.constData(), name.size()));
        ++iKeyCount;
    }
    return true;
}

bool cRegistry::EnumerateSections(QStringList &sSect, int32_t &iSectCount) const {
    iSectCount = 0;
    sSect.clear();
    store::KeyHandle key;
    if (store::OpenKey(m_eClassKey, StoreName(m_sSectionKey), kiv::reg::kAccessEnumerateSubKeys,
                       key) != Status::Ok)
        return true;
    try {
        QByteArray name;
        for (uint32_t index = 0;; ++index) {
            if (store::EnumSubKeyName(key, index, kiv::reg::kMaxKeyNameBytes, name) != Status::Ok)
                break;
            sSect.append(kiv::FromAnsiBytes(name.constData(), name.size()));
            ++iSectCount;
        }
    } catch (const std::exception &e) {
        Raise(kErrEnumerate, QString::fromUtf8(e.what()));
    }
    return true;
}

void cRegistry::CreateEXEAssociation(const QString &sExePath, const QString &sClassName,
                                     const QString &sClassDescription, const QString &sAssociation,
                                     const QString &sOpenMenuText, bool bSupportPrint,
                                     const QString &sPrintMenuText, bool bSupportNew,
                                     const QString &sNewMenuText, bool bSupportInstall,
                                     const QString &sInstallMenuText, int32_t lDefaultIconIndex) {
    // Only spaces are trimmed, then the path is put in quotes once.
    QString exe = kiv::TrimBlanks(sExePath);
    if (!exe.startsWith(u'"'))
        exe.prepend(u'"');
    if (!exe.endsWith(u'"'))
        exe.append(u'"');
    const QString fileArgument = QStringLiteral("\"%1\"");

    m_eClassKey = kiv::reg::kClassesRoot;
    m_eValueType = kiv::reg::kTypeString;
    m_sValueKey.clear();
    const auto write = [this](const QString &section, const QString &text) {
        m_sSectionKey = section;
        setValue(text);
    };
    const auto orDefault = [](const QString &text, const QString &fallback) {
        return text.isEmpty() ? fallback : text;
    };
    const QString shell = sClassName + QStringLiteral("\\shell\\");

    write(u'.' + sAssociation, sClassName);
    write(sClassName, sClassDescription);
    write(shell + "open", orDefault(sOpenMenuText, QStringLiteral("&Open")));
    write(shell + "open\\command", exe + ' ' + fileArgument);
    if (bSupportPrint) {
        write(shell + "print", orDefault(sPrintMenuText, QStringLiteral("&Print")));
        write(shell + "print\\command", exe + " /p " + fileArgument);
    }
    if (bSupportInstall) {
        write(shell + "add", orDefault(sInstallMenuText, "&Install " + sAssociation));
        write(shell + "add\\command", exe + " /a " + fileArgument);
    }
    if (bSupportNew) {
        write(shell + "new", orDefault(sNewMenuText, QStringLiteral("&New")));
        write(shell + "new\\command", exe + " /n " + fileArgument);
    }
    if (lDefaultIconIndex >= 0)
        write(sClassName + "\\DefaultIcon", exe + ',' + QString::number(lDefaultIconIndex));
}

void cRegistry::CreateAdditionalEXEAssociations(const QString &sClassName,
                                                const QVariantList &vItems) {
    if (vItems.size() % 3 != 0)
        Raise(kErrItemCount,
              "Invalid parameter list passed to CreateAdditionalEXEAssociations - expected "
              "Name/Text/Command");
    m_sSectionKey = sClassName;
    if (!KeyExists())
        Raise(kErrNoClass,
              "Error - attempt to create additional associations before class "
              "defined.");
    for (qsizetype i = 0; i + 2 < vItems.size(); i += 3) {
        m_eValueType = kiv::reg::kTypeString;
        m_sValueKey.clear();
        const QString verb = sClassName + "\\shell\\" + RegValueText(vItems.at(i));
        try {
            m_sSectionKey = verb;
            setValue(vItems.at(i + 1));
        } catch (const kiv::KivError &) {
            // One verb that cannot be written does not stop the others.
            kiv::WarnCaught("cRegistry::CreateAdditionalEXEAssociations");
        }
        try {
            m_sSectionKey = verb + "\\command";
            setValue(vItems.at(i + 2));
        } catch (const kiv::KivError &) {
            kiv::WarnCaught("cRegistry::CreateAdditionalEXEAssociations");
        }
    }
}

int32_t cRegistry::ReverseByteOrder(int32_t lValue) {
    return static_cast<int32_t>(qbswap(static_cast<uint32_t>(lValue)));
}

QString cRegistry::ExpandEnvironmentText(const QString &sValue) {
    // The expansion sees the text as a NUL-terminated string.
    const qsizetype nul = sValue.indexOf(QChar(0));
    return kiv::ExpandEnvironmentReferences(nul < 0 ? QStringView(sValue)
                                                    : QStringView(sValue).left(nul));
}
