#pragma once
// Qt Designer's view of the Kiv_Zip control: puts it in the widget box (group
// "kivzip") with its emblem, creates the real control on a form so its face
// and properties show there, and tells uic which header declares it.
//
// Designer and QUiLoader find this plugin in the "designer" folder below a
// Qt plugin path: the installed Qt's own, or $QT_PLUGIN_PATH (the build
// folder's "plugins" for work in the tree).
#include <QObject>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

class KivZipDesignerPlugin : public QObject, public QDesignerCustomWidgetInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetInterface")
    Q_INTERFACES(QDesignerCustomWidgetInterface)

  public:
    explicit KivZipDesignerPlugin(QObject *parent = nullptr);

    QString name() const override;
    QString group() const override;
    QString toolTip() const override;
    QString whatsThis() const override;
    QString includeFile() const override;
    QIcon icon() const override;
    bool isContainer() const override;
    QWidget *createWidget(QWidget *parent) override;
    bool isInitialized() const override;
    void initialize(QDesignerFormEditorInterface *core) override;
    QString domXml() const override;

  private:
    bool m_initialized = false;
};
