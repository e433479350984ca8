#include "kiv_zip_designer_plugin.h"

#include <QIcon>

#include "control/kiv_zip.h"

KivZipDesignerPlugin::KivZipDesignerPlugin(QObject *parent) : QObject(parent) {}

QString KivZipDesignerPlugin::name() const {
    return QStringLiteral("Kiv_Zip");
}

QString KivZipDesignerPlugin::group() const {
    return QStringLiteral("kivzip");
}

QString KivZipDesignerPlugin::toolTip() const {
    return QStringLiteral("Zip and unzip control");
}

QString KivZipDesignerPlugin::whatsThis() const {
    return QStringLiteral(
        "Lists, extracts and creates ZIP archives. Call its methods from code "
        "(OpenZipFile, UnzipFile, ZipSingleFile, ZipDirectory) and connect to its "
        "signals for entries, progress and results.");
}

// The path hosts include, the same in the tree and after installation.
QString KivZipDesignerPlugin::includeFile() const {
    return QStringLiteral("control/kiv_zip.h");
}

QIcon KivZipDesignerPlugin::icon() const {
    return QIcon(QStringLiteral(":/kivzip/designer/kivzip.svg"));
}

bool KivZipDesignerPlugin::isContainer() const {
    return false;
}

// The real control, so the form shows its face at its fixed size and the
// property editor lists its own properties.
QWidget *KivZipDesignerPlugin::createWidget(QWidget *parent) {
    return new Kiv_Zip(parent);
}

bool KivZipDesignerPlugin::isInitialized() const {
    return m_initialized;
}

void KivZipDesignerPlugin::initialize(QDesignerFormEditorInterface *) {
    m_initialized = true;
}

// What a new form gets when the control is dropped on it: the object name
// zip (then zip_2, ...), as code written by hand would call it.
QString KivZipDesignerPlugin::domXml() const {
    return QStringLiteral(
        "<ui language=\"c++\">\n"
        " <widget class=\"Kiv_Zip\" name=\"zip\"/>\n"
        " <customwidgets>\n"
        "  <customwidget>\n"
        "   <class>Kiv_Zip</class>\n"
        "   <extends>QWidget</extends>\n"
        "   <header>control/kiv_zip.h</header>\n"
        "  </customwidget>\n"
        " </customwidgets>\n"
        "</ui>\n");
}
