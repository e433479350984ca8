#include "engine_versions.h"

#include "kivzip/archive.h"

namespace kivcli {

QString VersionText(bool &complete) {
    complete = true;
    QString text = QStringLiteral("kivzip %1\n").arg(QStringLiteral(KIVZIP_VERSION));
    // Each engine by its own version record, loaded as the jobs load it.
    const QList<KivZip::EngineInfo> engines = KivZip::engines();
    for (const KivZip::EngineInfo &e : engines) {
        const QString kind =
            &e == &engines.front() ? QStringLiteral("unzip engine") : QStringLiteral("zip engine");
        if (!e.loaded) {
            complete = false;
            text += QStringLiteral("%1 %2: not available (%3)\n").arg(kind, e.name, e.error);
            continue;
        }
        if (!e.versionKnown) {
            // An engine from before the version entry point.
            text += QStringLiteral("%1 %2: version unknown (%3)\n").arg(kind, e.name, e.path);
            continue;
        }
        text += QStringLiteral("%1 %2 %3.%4.%5")
                    .arg(kind, e.name)
                    .arg(e.major)
                    .arg(e.minor)
                    .arg(e.patch);
        if (!e.beta.isEmpty())
            text += QStringLiteral(" (%1)").arg(e.beta);
        if (e.released.isValid())
            text += QStringLiteral(", %1").arg(e.released.toString(Qt::ISODate));
        text += u'\n';
    }
    return text;
}

}  // namespace kivcli
