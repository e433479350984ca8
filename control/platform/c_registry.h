#pragma once
// cRegistry: reads and writes one place of the settings store, addressed by a
// root (ClassKey), a key path (SectionKey), a value name (ValueKey) and a
// value type (ValueType). Every operation opens what it needs and closes it
// before it returns; setting a selector never touches the store.
//
// Values are QVariants of these kinds: empty (invalid), 16-bit integer
// (short), 32-bit integer (int), text (QString), bytes (QByteArray).
//
// Errors are thrown as kiv::KivError with source "Kiv_ZipControl.cRegistry".
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <cstdint>

#include "platform/registry_types.h"

class cRegistry {
  public:
    // Error numbers (32-bit, signed).
    static constexpr int32_t kErrFailed = 26001;
    static constexpr int32_t kErrSetValue = static_cast<int32_t>(0x800469A9u);
    static constexpr int32_t kErrEnumerate = static_cast<int32_t>(0x800469AAu);
    static constexpr int32_t kErrItemCount = static_cast<int32_t>(0x800469ACu);
    static constexpr int32_t kErrNoClass = static_cast<int32_t>(0x800469ADu);

    // "Kiv_ZipControl.cRegistry"
    static QString ErrorSource();

    int32_t ClassKey() const { return m_eClassKey; }
    void setClassKey(int32_t eKey) { m_eClassKey = eKey; }
    QString SectionKey() const { return m_sSectionKey; }
    void setSectionKey(const QString &sSectionKey) { m_sSectionKey = sSectionKey; }
    QString ValueKey() const { return m_sValueKey; }
    void setValueKey(const QString &sValueKey) { m_sValueKey = sValueKey; }
    int32_t ValueType() const { return m_eValueType; }
    void setValueType(int32_t eValueType) { m_eValueType = eValueType; }
    QVariant Default() const { return m_vDefault; }
    void setDefault(const QVariant &vDefault) { m_vDefault = vDefault; }

    // True when the key can be opened for querying values. Never throws.
    bool KeyExists() const;

    // Creates the key and any missing keys on its path, or opens it. True, or
    // throws.
    bool CreateKey();
    // Deletes the key (it must have no subkeys). True, or throws.
    bool DeleteKey();
    // Deletes the value ValueKey. True, or throws.
    bool DeleteValue();

    // Reads the value: text, 32-bit integer or bytes by the stored type, which
    // replaces ValueType. Default when the value cannot be read. Never throws.
    QVariant Value();
    // Writes the value under ValueType, creating the key when missing. Text
    // types choose between plain and expandable text by the text itself.
    void setValue(const QVariant &vValue);

    // The names of the key's values / direct subkeys, in the store's order.
    // True also when the key cannot be opened (nothing listed then).
    bool EnumerateValues(QStringList &sKeyNames, int32_t &iKeyCount) const;
    bool EnumerateSections(QStringList &sSect, int32_t &iSectCount) const;

    // Associates the extension sAssociation (without its dot) with the class
    // sClassName and the executable sExePath under the file classes root.
    void CreateEXEAssociation(const QString &sExePath, const QString &sClassName,
                              const QString &sClassDescription, const QString &sAssociation,
                              const QString &sOpenMenuText = QString(), bool bSupportPrint = false,
                              const QString &sPrintMenuText = QString(), bool bSupportNew = false,
                              const QString &sNewMenuText = QString(), bool bSupportInstall = false,
                              const QString &sInstallMenuText = QString(),
                              int32_t lDefaultIconIndex = -1);
    // Adds shell verbs to an existing class: vItems holds groups of verb key
    // name, menu text and command. Failed writes of single verbs are skipped.
    void CreateAdditionalEXEAssociations(const QString &sClassName, const QVariantList &vItems);

  private:
    static int32_t ReverseByteOrder(int32_t lValue);
    static QString ExpandEnvironmentText(const QString &sValue);
    QString SetValueDescription(const QVariant &vValue) const;

    int32_t m_eClassKey = 0;
    QString m_sSectionKey;
    QString m_sValueKey;
    int32_t m_eValueType = kiv::reg::kTypeNone;
    QVariant m_vDefault;
};
