#include "dialogs/dialog_style.h"

#include <QStringList>
#include <QWidget>

// Outside any namespace, as the resource compiler's initializer expects.
static void InitDialogResources() {
    Q_INIT_RESOURCE(dialogs);
}

namespace kiv {

void LoadDialogResources() {
    static const bool loaded = (InitDialogResources(), true);
    (void)loaded;
}

QFont DialogFont() {
    QFont font;
    // Faces with Tahoma's metrics come first, then the common desktop faces.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Verdana"),
                      QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Noto Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    return font;
}

void MakeFixedDialog(QWidget *dialog, int clientWidthTwips, int clientHeightTwips) {
    LoadDialogResources();
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint);
    dialog->setFixedSize(TwipsToPixels(clientWidthTwips), TwipsToPixels(clientHeightTwips));
    dialog->setFont(DialogFont());
}

}  // namespace kiv
