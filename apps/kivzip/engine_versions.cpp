#include "engine_versions.h"

#include <dlfcn.h>

#include <QDate>
#include <QFileInfo>
#include <climits>
#include <cstdlib>
#include <memory>

#include "bridges/unzip/c_unzip.h"
#include "bridges/zip/m_zip.h"
#include "bridges/zip/zip_engine_library.h"
#include "control/kiv_zip.h"
#include "platform/ole_date.h"
#include "runtime/control_globals.h"
#include "runtime/extract_dll.h"
#include "runtime/kiv_error.h"
#include "runtime/path_names.h"

namespace kivcli {

QString VersionText(bool &complete) {
    complete = true;
    QString text = QStringLiteral("kivzip %1\n").arg(QStringLiteral(KIVZIP_VERSION));
    // Creating a control installs the engines and sets the folder they load from.
    Kiv_Zip control;
    // This tool holds its own copy of the layers below the control, with its
    // own module-wide values: pointed at the control's file, its engine
    // installation finds the folder the control found (and why an engine is
    // missing), writing nothing the control did not.
    Dl_info info{};
    char resolved[PATH_MAX];
    if (::dladdr(static_cast<const void *>(&Kiv_Zip::staticMetaObject), &info) != 0 &&
        info.dli_fname != nullptr && ::realpath(info.dli_fname, resolved) != nullptr) {
        kiv::g_sControlFolder =
            kiv::WithTrailingSeparator(QFileInfo(QString::fromLocal8Bit(resolved)).absolutePath());
        kiv::InstallEngines();
    }
    auto unzip = std::make_shared<cUnzip>();
    try {
        int32_t major = 0, minor = 0, revision = 0;
        double date = 0;
        QString extra;
        unzip->GetVersion(major, minor, revision, date, extra);
        text += QStringLiteral("unzip engine kivunzip.dll %1.%2.%3")
                    .arg(major)
                    .arg(minor)
                    .arg(revision);
        if (!extra.isEmpty())
            text += QStringLiteral(" (%1)").arg(extra);
        if (date != 0)
            text +=
                QStringLiteral(", %1").arg(kiv::DateTimeFromOle(date).date().toString(Qt::ISODate));
        text += u'\n';
    } catch (const kiv::KivError &error) {
        complete = false;
        text += QStringLiteral("unzip engine kivunzip.dll: not available (%1)\n")
                    .arg(error.Description());
    }
    try {
        const mZip::EngineVersion zipVersion = mZip::GetEngineVersion();
        if (zipVersion.known) {
            text += QStringLiteral("zip engine kivzip.dll %1.%2.%3")
                        .arg(zipVersion.major)
                        .arg(zipVersion.minor)
                        .arg(zipVersion.patch);
            if (!zipVersion.beta.isEmpty())
                text += QStringLiteral(" (%1)").arg(zipVersion.beta);
            const QDate released = QDate::fromString(zipVersion.date, QStringLiteral("d MMM yyyy"));
            if (released.isValid())
                text += QStringLiteral(", %1").arg(released.toString(Qt::ISODate));
            text += u'\n';
        } else {
            // An engine from before the version entry point.
            text += QStringLiteral("zip engine kivzip.dll: version unknown (%1)\n")
                        .arg(mZip::ZipEngineLibrary::DefaultPath());
        }
    } catch (const kiv::KivError &error) {
        complete = false;
        text +=
            QStringLiteral("zip engine kivzip.dll: not available (%1)\n").arg(error.Description());
    }
    return text;
}

}  // namespace kivcli
