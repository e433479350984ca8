/*
 * Builds a modal password prompt and keeps its outcome in two members that the caller reads after
 * it closes. The constructor lays out the child widgets and wires the buttons. The first show
 * event marks the outcome as cancelled, and only an OK click with a non-blank password reverses
 * that. Cancelling therefore needs no code of its own beyond the plain reject.
 */
#include "dialogs/frm_password.h"

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QValidator>

#include "dialogs/component_title.h"
#include "dialogs/dialog_style.h"
#include "platform/blank_text.h"

namespace {

// Refuses an edit that would make the password longer than the engine's
// 254-byte slot in its UTF-8 form.
class PasswordBytesValidator : public QValidator {
  public:
    using QValidator::QValidator;
    // Length is counted in bytes, not characters: 127 two-byte letters such as é give 254 and
    // pass, one more gives 256 and is Invalid, so the line edit keeps its previous text.
    State validate(QString &input, int &) const override {
        return input.toUtf8().size() <= frmPassword::kMaxPasswordLength ? Acceptable : Invalid;
    }
};

}  // namespace

frmPassword::frmPassword(QWidget *owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmPassword"));
    kiv::MakeFixedDialog(this, 4410, 1995);
    setWindowTitle(tr("Enter Password"));

    imgIcon = new QLabel(this);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setGeometry(kiv::TwipsRect(360, 510, 480, 480));
    imgIcon->setPixmap(QIcon(QStringLiteral(":/kivzip/dialogs/keys.svg"))
                           .pixmap(QSize(32, 32), devicePixelRatioF()));

    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setGeometry(kiv::TwipsRect(1110, 675, 2850, 285));
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    // This limit counts UTF-16 units, so by itself it bounds only ASCII text to 254 bytes; the
    // validator set next covers everything else.
    txtPassword->setMaxLength(kMaxPasswordLength);
    txtPassword->setValidator(new PasswordBytesValidator(txtPassword));

    lblPassword = new QLabel(tr("Password:"), this);
    lblPassword->setObjectName(QStringLiteral("lblPassword"));
    lblPassword->move(kiv::TwipsToPixels(1110), kiv::TwipsToPixels(435));
    lblPassword->adjustSize();  // sized to its text
    lblPassword->setBuddy(txtPassword);

    fraSep = new QFrame(this);
    fraSep->setObjectName(QStringLiteral("fraSep"));
    // Starts left of the dialog and ends at -840 + 5595 = 4755, past its width of 4410, so the
    // line runs from edge to edge.
    fraSep->setGeometry(kiv::TwipsRect(-840, 1320, 5595, 120));
    fraSep->setFrameShape(QFrame::HLine);
    fraSep->setFrameShadow(QFrame::Sunken);

    cmdOK = new QPushButton(tr("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(kiv::TwipsRect(2010, 1500, 1095, 375));
    cmdOK->setAutoDefault(true);
    cmdOK->setDefault(true);

    cmdCancel = new QPushButton(tr("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(kiv::TwipsRect(3150, 1500, 1095, 375));
    cmdCancel->setAutoDefault(true);

    setTabOrder(txtPassword, cmdOK);
    setTabOrder(cmdOK, cmdCancel);

    connect(cmdOK, &QPushButton::clicked, this, &frmPassword::cmdOK_Click);
    // Cancel, Escape and the title bar's close box all reject: Cancelled stays
    // true and Password empty.
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

frmPassword::~frmPassword() = default;

void frmPassword::showEvent(QShowEvent *event) {
    // Runs for the first show only; later show events leave the stored outcome and the focus
    // alone.
    if (!m_bLoaded) {
        m_bLoaded = true;
        m_bCancelled = true;
        setWindowIcon(QIcon(imgIcon->pixmap()));
        txtPassword->setFocus(Qt::OtherFocusReason);
    }
    QDialog::showEvent(event);
}

void frmPassword::cmdOK_Click() {
    // The trimmed copy is both tested and stored, so input of blanks only counts as empty.
    const QString password = kiv::TrimBlanks(txtPassword->text());
    if (password.isEmpty()) {
        // On the heap and watched: an owner destroyed while the box is open
        // takes this dialog and the box with it, and exec() then returns
        // into an object that is gone.
        const QPointer<frmPassword> self(this);
        const QPointer<QMessageBox> box =
            new QMessageBox(QMessageBox::Information, kiv::ComponentTitle(),
                            tr("Please enter a password."), QMessageBox::Ok, this);
        box->exec();
        // Must come before any use of a member, since this object may no longer exist.
        if (!self)
            return;
        // Without this, each refused attempt would leave another box owned by the dialog until it
        // is destroyed.
        delete box.data();
        txtPassword->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Both results are set before accept(), whose signals may run slots that read them.
    m_sPassword = password;
    m_bCancelled = false;
    accept();
}
