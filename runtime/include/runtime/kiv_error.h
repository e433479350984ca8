#pragma once
// The error type of the system's internal classes and bridges: a 32-bit
// number, the source that raised it and a description, as hosts of the
// control expect from a raised error. Nothing below the control includes a
// control header, so this lives in the platform layer.
#include <QString>
#include <cstdint>
#include <exception>
#include <utility>

namespace kiv {

// The base name of the control's file; error sources start with it
// ("Kiv_ZipControl.OrvUnzip", "Kiv_ZipControl.cRegistry").
inline constexpr char16_t kControlBaseName[] = u"Kiv_ZipControl";

// Run-time error numbers that hosts of the control know by value.
namespace errors {
inline constexpr int32_t kInvalidArgument = 5;      // invalid procedure call or argument
inline constexpr int32_t kOverflow = 6;             // overflow
inline constexpr int32_t kOutOfMemory = 7;          // out of memory
inline constexpr int32_t kOutOfRange = 9;           // subscript out of range
inline constexpr int32_t kLibraryLoadFailed = 48;   // error in loading a library
inline constexpr int32_t kFileNotFound = 53;        // file not found
inline constexpr int32_t kPathNotFound = 76;        // a folder is missing or cannot be entered
inline constexpr int32_t kEntryPointMissing = 453;  // library entry point not found
}  // namespace errors

class KivError : public std::exception {
  public:
    KivError(int32_t number, QString source, QString description)
        : m_lNumber(number),
          m_sSource(std::move(source)),
          m_sDescription(std::move(description)),
          m_what(m_sDescription.toUtf8()) {}

    int32_t Number() const noexcept { return m_lNumber; }
    const QString &Source() const noexcept { return m_sSource; }
    const QString &Description() const noexcept { return m_sDescription; }
    const char *what() const noexcept override { return m_what.constData(); }

    // The same error, raised on by another component under its own source.
    KivError WithSource(QString source) const {
        return KivError(m_lNumber, std::move(source), m_sDescription);
    }

  private:
    int32_t m_lNumber;
    QString m_sSource;
    QString m_sDescription;
    QByteArray m_what;
};

}  // namespace kiv
