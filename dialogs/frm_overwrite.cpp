#include "dialogs/frm_overwrite.h"

#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "dialogs/dialog_style.h"

namespace {

// The caption as the label shows it: carriage-return line breaks become line
// feeds, and a long path may wrap at its separators instead of running out of
// the label.
QString DisplayText(const QString &text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                continue;
            out += u'\n';
            continue;
        }
        out += c;
        if (c == u'/' || c == u'\\')
            out += QChar(0x200B);  // zero-width space
    }
    return out;
}

}  // namespace

frmOverwrite::frmOverwrite(QWidget *owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmOverwrite"));
    kiv::MakeFixedDialog(this, 7095, 1845);
    setWindowTitle(QStringLiteral("File Exists"));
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
    lblCaption->setWordWrap(true);
    lblCaption->setTextFormat(Qt::PlainText);

    auto makeButton = [this](const char *name, const QString &caption, int left) {
        auto *button = new QPushButton(caption, this);
        button->setObjectName(QLatin1String(name));
        button->setGeometry(kiv::TwipsRect(left, 1275, 1170, 390));
        button->setAutoDefault(true);
        return button;
    };
    cmdYes = makeButton("cmdYes", QStringLiteral("&Yes"), 675);
    Command1 = makeButton("Command1", QStringLiteral("Yes to &All"), 1950);
    cmdNo = makeButton("cmdNo", QStringLiteral("&No"), 3225);
    Command2 = makeButton("Command2", QStringLiteral("No to All"), 4500);
    cmdCancel = makeButton("cmdCancel", QStringLiteral("&Cancel"), 5775);
    cmdNo->setDefault(true);

    setTabOrder(cmdNo, Command2);
    setTabOrder(Command2, cmdCancel);
    setTabOrder(cmdCancel, cmdYes);
    setTabOrder(cmdYes, Command1);

    connect(cmdYes, &QPushButton::clicked, this, [this] { Answer(kYes, false); });
    connect(Command1, &QPushButton::clicked, this, [this] { Answer(kYes, true); });
    connect(cmdNo, &QPushButton::clicked, this, [this] { Answer(kNo, false); });
    connect(Command2, &QPushButton::clicked, this, [this] { Answer(kNo, true); });
    // Cancel only marks the answer as final; Response stays 2 from loading.
    connect(cmdCancel, &QPushButton::clicked, this, [this] { Answer(m_lResponse, true); });
}

frmOverwrite::~frmOverwrite() = default;

void frmOverwrite::setTheCaption(const QString &caption) {
    m_sTheCaption = caption;
    if (m_bLoaded)
        lblCaption->setText(DisplayText(caption));
}

void frmOverwrite::showEvent(QShowEvent *event) {
    if (!m_bLoaded) {
        m_bLoaded = true;
        m_lResponse = kCancel;
        lblCaption->setText(DisplayText(m_sTheCaption));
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
