#include "control/kiv_zip.h"

#include <QEvent>
#include <QFileInfo>
#include <QMetaEnum>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include "bridges/unzip/c_unzip.h"
#include "kiv_zip_p.h"
#include "platform/file_icons.h"
#include "runtime/control_globals.h"
#include "runtime/extract_dll.h"
#include "runtime/kiv_log.h"
#include "runtime/path_names.h"
#include "runtime/system_folders.h"

namespace {

constexpr int kFaceSize = 35;  // 525 twips at 15 twips per pixel
constexpr int kEmblemSize = 32;

// The control's emblem: a closed folder held shut by a zipper.
QPixmap DrawEmblem() {
    QPixmap pixmap(kEmblemSize, kEmblemSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath folder;
    folder.moveTo(2, 8);
    folder.lineTo(12, 8);
    folder.lineTo(15, 5);
    folder.lineTo(29, 5);
    folder.lineTo(29, 28);
    folder.lineTo(2, 28);
    folder.closeSubpath();
    p.setPen(QPen(QColor(0x7a, 0x4b, 0x0c), 1.2));
    p.setBrush(QColor(0xf2, 0xb1, 0x3a));
    p.drawPath(folder);
    // The zipper: a dark band down the middle with alternating teeth.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4a, 0x4a, 0x52));
    p.drawRect(QRectF(14.5, 6, 2.5, 22));
    p.setBrush(QColor(0xd8, 0xd8, 0xe0));
    for (int y = 7; y < 27; y += 3) {
        p.drawRect(QRectF(y % 2 ? 12.5 : 17, y, 2, 1.5));
    }
    // The slider.
    p.setBrush(QColor(0x30, 0x30, 0x38));
    p.drawRoundedRect(QRectF(12.5, 16, 7, 5), 1.5, 1.5);
    return pixmap;
}

const QPixmap &Emblem() {
    static const QPixmap emblem = DrawEmblem();
    return emblem;
}

}  // namespace

Kiv_ZipPrivate::~Kiv_ZipPrivate() = default;

const QPixmap &Kiv_ZipPrivate::DefaultIcon() {
    if (Picture2.isNull())
        Picture2 = kiv::mFileIcons::DefaultDocumentPicture();
    return Picture2;
}

Kiv_ZipCallGuard::Kiv_ZipCallGuard(const std::shared_ptr<Kiv_ZipPrivate> &d) : m_d(d) {
    ++m_d->m_lCallDepth;
}

Kiv_ZipCallGuard::~Kiv_ZipCallGuard() {
    if (--m_d->m_lCallDepth == 0 && m_d->m_bDeleteLaterPending && m_d->q) {
        m_d->m_bDeleteLaterPending = false;
        m_d->q->deleteLater();
    }
    // When the host deleted the control meanwhile, the last guard to go
    // releases the private state (and with it both wrappers) here.
}

Kiv_Zip::Kiv_Zip(QWidget *parent) : QWidget(parent), d(std::make_shared<Kiv_ZipPrivate>(this)) {
    setFixedSize(kFaceSize, kFaceSize);

    // 1. The folder of the control's own file, ending in one separator.
    const QString ownFile = kiv::ControlModuleFile();
    kiv::g_sControlFolder = ownFile.isEmpty()
                                ? QString()
                                : kiv::WithTrailingSeparator(QFileInfo(ownFile).absolutePath());

    // 2. Engine installation: determine the system folder and write out each
    //    engine library missing there.
    kiv::InstallEngines();

    // 3. The unzip wrapper; its Cancel event answers the host's CancelJob.
    d->m_cUnzip = std::make_shared<cUnzip>();
    Kiv_ZipPrivate *p = d.get();
    connect(
        d->m_cUnzip.get(), &cUnzip::Cancel, this,
        [p](const QString &, bool &bCancel) { bCancel = bCancel || p->m_bCancelRequested; },
        Qt::DirectConnection);
    connect(
        d->m_cUnzip.get(), &cUnzip::OverwritePrompt, this,
        [p](const QString &sFile, int32_t &eResponse) {
            p->m_cUnzip_OverWritePrompt(sFile, eResponse);
        },
        Qt::DirectConnection);
    connect(
        d->m_cUnzip.get(), &cUnzip::PasswordRequest, this,
        [p](QString &sPassword, bool &bCancel) { p->m_cUnzip_PasswordRequest(sPassword, bCancel); },
        Qt::DirectConnection);
    connect(
        d->m_cUnzip.get(), &cUnzip::Progress, this,
        [p](int32_t lCount, const QString &StatusMessage) {
            p->m_cUnzip_Progress(lCount, StatusMessage);
        },
        Qt::DirectConnection);

    // 4. The zip wrapper and its events.
    d->CreateZipWrapper();

    // 5. The remembered options: per-machine root first, then per-user root.
    d->LoadRememberedOptions();
}

Kiv_Zip::~Kiv_Zip() {
    // 1. Save the remembered options; nothing may stop the control closing.
    try {
        d->SaveRememberedOptions();
    } catch (...) {
        kiv::WarnCaught("Kiv_Zip termination");
    }
    // 2. Stop receiving the unzip wrapper's events and release it. A method
    //    still running (the host destroyed the control from inside one of its
    //    events) holds the private state; the wrapper goes when it returns.
    if (d->m_cUnzip)
        QObject::disconnect(d->m_cUnzip.get(), nullptr, this, nullptr);
    d->q = nullptr;
    if (d->m_lCallDepth == 0)
        d->m_cUnzip.reset();
}

void Kiv_Zip::CancelJob() {
    Kiv_ZipCallGuard guard(d);
    // Jobs run on the caller's thread, so a job is in progress exactly when
    // this call comes from inside another method of the control.
    if (guard->m_lCallDepth > 1)
        guard->m_bCancelRequested = true;
}

QString Kiv_Zip::UnzipStatusText(int code) {
    const char *key = QMetaEnum::fromType<kiv_UnzipErrorCodes>().valueToKey(code);
    return key ? QString::fromLatin1(key) : QString();
}

QString Kiv_Zip::ZipStatusText(int code) {
    const char *key = QMetaEnum::fromType<kiv_ZipErrorCodes>().valueToKey(code);
    return key ? QString::fromLatin1(key) : QString();
}

QSize Kiv_Zip::sizeHint() const {
    return {kFaceSize, kFaceSize};
}
QSize Kiv_Zip::minimumSizeHint() const {
    return sizeHint();
}

bool Kiv_Zip::event(QEvent *event) {
    // A deleteLater() that arrives while a method runs (during one of its
    // message pauses) waits until the outermost method returns.
    if (event->type() == QEvent::DeferredDelete && d->m_lCallDepth > 0) {
        d->m_bDeleteLaterPending = true;
        return true;
    }
    return QWidget::event(event);
}

void Kiv_Zip::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QPixmap &emblem = Emblem();
    painter.drawPixmap((width() - emblem.width()) / 2, (height() - emblem.height()) / 2, emblem);
}

void Kiv_Zip::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (size() != QSize(kFaceSize, kFaceSize))
        resize(kFaceSize, kFaceSize);
}
