#include "control/kiv_zip.h"

#include <QMetaEnum>
#include <QPainter>
#include <QResizeEvent>

#include "control/kiv_zip_p.h"

namespace {
constexpr int kFaceSize = 35;  // 525 twips at 15 twips per pixel
}

Kiv_Zip::Kiv_Zip(QWidget *parent) : QWidget(parent), d(std::make_unique<Kiv_ZipPrivate>(this)) {
    setFixedSize(kFaceSize, kFaceSize);
    d->CreateZipWrapper();
    d->LoadRememberedOptions();
}

Kiv_Zip::~Kiv_Zip() { d->SaveRememberedOptions(); }

QString Kiv_Zip::UnzipStatusText(int code) {
    const char *key = QMetaEnum::fromType<kiv_UnzipErrorCodes>().valueToKey(code);
    return key ? QString::fromLatin1(key) : QString();
}

QString Kiv_Zip::ZipStatusText(int code) {
    const char *key = QMetaEnum::fromType<kiv_ZipErrorCodes>().valueToKey(code);
    return key ? QString::fromLatin1(key) : QString();
}

QSize Kiv_Zip::sizeHint() const { return {kFaceSize, kFaceSize}; }
QSize Kiv_Zip::minimumSizeHint() const { return sizeHint(); }

void Kiv_Zip::paintEvent(QPaintEvent *) {}

void Kiv_Zip::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (size() != QSize(kFaceSize, kFaceSize)) resize(kFaceSize, kFaceSize);
}
