#include "engine_versions.h"

#include <QFileInfo>
#include <memory>

#include "control/kiv_zip.h"
#include "platform/kiv_error.h"
#include "platform/ole_date.h"
#include "platform/path_names.h"
#include "platform/system_folders.h"
#include "unzip/c_unzip.h"

namespace kivcli {

QString VersionText() {
    QString text = QStringLiteral("kivzip %1\n").arg(QStringLiteral(KIVZIP_VERSION));
    // Creating a control installs the engines and sets the folder they load from.
    Kiv_Zip control;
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
        text += QStringLiteral("unzip engine kivunzip.dll: not available (%1)\n")
                    .arg(error.Description());
    }
    // The zip engine has no version entry point; it is built with the tool,
    // so its file is what there is to name.
    const QFileInfo zipEngine(kiv::JoinPath(kiv::SystemDirectory(), QStringLiteral("kivzip.dll")));
    if (zipEngine.isFile())
        text += QStringLiteral("zip engine kivzip.dll %1 (%2)\n")
                    .arg(QStringLiteral(KIVZIP_VERSION), zipEngine.absoluteFilePath());
    else
        text += QStringLiteral("zip engine kivzip.dll: not available\n");
    return text;
}

}  // namespace kivcli
