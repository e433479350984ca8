#include "dialogs/frm_overwrite.h"

#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include "dialogs/dialog_factory.h"
#include "dialogs/dialog_style.h"

namespace {

// The caption as the label shows it: carriage-return line breaks become line
// feeds, and a line too wide for the label (a long path) loses its middle
// rather than its end, since the label's size is fixed.
QString DisplayText(const QString &caption, const QLabel &label) {
    QString text = caption;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    const QFontMetrics metrics = label.fontMetrics();
    for (QString &line : lines) {
        if (metrics.horizontalAdvance(line) > label.width())
            line = metrics.elidedText(line, Qt::ElideMiddle, label.width());
    }
    return lines.join(u'\n');
}

}  // namespace

frmOverwrite::frmOverwrite(QWidget *owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmOverwrite"));
    kiv::MakeFixedDialog(this, 7095, 1845);
    setWindowTitle(tr("File Exists"));
    setWindowIcon(QIcon(QStringLiteral(":/kivzip/dialogs/question.svg")));

    imgIcon = new QLabel(this);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setGeometry(kiv::TwipsRect(195, 420, 480, 480));
    imgIcon->setPixmap(QIcon(QStringLiteral(":/kivzip/dialogs/question.svg"))
                           .pixmap(QSize(32, 32), devicePixelRatioF()));

    lblCaption = new QLabel(QStringLiteral("x"), this);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblCaption->setGeometry(kiv::TwipsRect(900, 225, 5865, 795));
    lblCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblCaption->setTextFormat(Qt::PlainText);

    auto makeButton = [this](const char *name, const QString &caption, int left) {
        auto *button = new QPushButton(caption, this);
        button->setObjectName(QLatin1String(name));
        button->setGeometry(kiv::TwipsRect(left, 1275, 1170, 390));
        button->setAutoDefault(true);
        return button;
    };
    cmdYes = makeButton("cmdYes", tr("&Yes"), 675);
    Command1 = makeButton("Command1", tr("Yes to &All"), 1950);
    cmdNo = makeButton("cmdNo", tr("&No"), 3225);
    Command2 = makeButton("Command2", tr("No to All"), 4500);
    cmdCancel = makeButton("cmdCancel", tr("&Cancel"), 5775);
    cmdNo->setDefault(true);

    setTabOrder(cmdNo, Command2);
    setTabOrder(Command2, cmdCancel);
    setTabOrder(cmdCancel, cmdYes);
    setTabOrder(cmdYes, Command1);

    connect(cmdYes, &QPushButton::clicked, this,
            [this] { Answer(kiv::OverwriteQuestion::kYes, false); });
    connect(Command1, &QPushButton::clicked, this,
            [this] { Answer(kiv::OverwriteQuestion::kYes, true); });
    connect(cmdNo, &QPushButton::clicked, this,
            [this] { Answer(kiv::OverwriteQuestion::kNo, false); });
    connect(Command2, &QPushButton::clicked, this,
            [this] { Answer(kiv::OverwriteQuestion::kNo, true); });
    // Cancel only marks the answer as final; Response stays 2 from loading.
    connect(cmdCancel, &QPushButton::clicked, this, [this] { Answer(m_lResponse, true); });
}

frmOverwrite::~frmOverwrite() = default;

void frmOverwrite::setTheCaption(const QString &caption) {
    m_sTheCaption = caption;
    if (m_bLoaded)
        ShowCaption();
}

void frmOverwrite::ShowCaption() {
    lblCaption->setText(DisplayText(m_sTheCaption, *lblCaption));
    lblCaption->setToolTip(m_sTheCaption);  // the whole message, however long
}

void frmOverwrite::showEvent(QShowEvent *event) {
    if (!m_bLoaded) {
        m_bLoaded = true;
        m_lResponse = kiv::OverwriteQuestion::kCancel;
        ShowCaption();
        cmdNo->setFocus(Qt::OtherFocusReason);
    }
    QDialog::showEvent(event);
}

void frmOverwrite::keyPressEvent(QKeyEvent *event) {
    // Escape presses the cancel button, "No to All"; closing the window from
    // its title bar instead leaves the answer as loaded (2, not for all).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        Command2->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmOverwrite::Answer(int32_t response, bool applyToAll) {
    m_lResponse = response;
    m_bApplyToAll = applyToAll;
    done(response);
}
