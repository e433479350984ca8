#pragma once
// frmPassword: the modal request for the password of an encrypted entry.
// An empty password is refused with a message; the dialog stays open until
// the user gives one or cancels. The outcome stays readable after it closed.
#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class frmPassword : public QDialog {
    Q_OBJECT

  public:
    // The most the text box takes: characters, and bytes of the 8-bit form
    // that the engine receives, so nothing typed is silently cut later.
    static constexpr int kMaxPasswordLength = 254;

    explicit frmPassword(QWidget *owner = nullptr);
    ~frmPassword() override;

    // The accepted password without leading and trailing blanks; empty unless
    // OK accepted one.
    QString Password() const { return m_sPassword; }
    // False before the dialog is shown; from then on true until OK accepts a
    // password.
    bool Cancelled() const { return m_bCancelled; }

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void cmdOK_Click();

    QString m_sPassword;
    bool m_bCancelled = false;
    bool m_bLoaded = false;

    QLabel *imgIcon;
    QLabel *lblPassword;
    QLineEdit *txtPassword;
    QFrame *fraSep;
    QPushButton *cmdOK;
    QPushButton *cmdCancel;
};
