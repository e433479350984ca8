#include "explorer_icons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

namespace explorer {
namespace {

QPixmap DrawnLock() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The shackle, then the body with a keyhole.
    p.setPen(QPen(QColor(0x55, 0x5a, 0x63), 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(4.5, 1.5, 7, 9), 3.5, 3.5);
    p.setPen(QPen(QColor(0x7a, 0x4b, 0x0c), 1));
    p.setBrush(QColor(0xf2, 0xb1, 0x3a));
    p.drawRoundedRect(QRectF(2.5, 7, 11, 8), 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x30, 0x30, 0x38));
    p.drawEllipse(QRectF(7, 9.5, 2, 2));
    p.drawRect(QRectF(7.5, 11, 1, 2.5));
    return pixmap;
}

QIcon Themed(const char *name, const QIcon &fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name), fallback);
}

}  // namespace

QIcon AppIcon() {
    static const QIcon icon = Themed("kivzip", QIcon(QStringLiteral(":/explorer/kivzip.svg")));
    return icon;
}

QIcon LockIcon() {
    static const QIcon icon = Themed("object-locked", QIcon(DrawnLock()));
    return icon;
}

QIcon FolderIcon() {
    static const QIcon icon = Themed("folder", qApp->style()->standardIcon(QStyle::SP_DirIcon));
    return icon;
}

QIcon FileIcon() {
    static const QIcon icon =
        Themed("text-x-generic", qApp->style()->standardIcon(QStyle::SP_FileIcon));
    return icon;
}

}  // namespace explorer
