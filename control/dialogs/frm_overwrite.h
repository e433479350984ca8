#pragma once
// frmOverwrite: the modal question whether an existing file may be
// overwritten during an extraction. Five answers: yes, yes to all, no, no to
// all, cancel. The answer stays readable after the dialog has closed.
#include <QDialog>
#include <QString>
#include <cstdint>

class QLabel;
class QPushButton;

class frmOverwrite : public QDialog {
    Q_OBJECT

  public:
    explicit frmOverwrite(QWidget *owner = nullptr);
    ~frmOverwrite() override;

    // The message shown; set it before showing the dialog.
    void setTheCaption(const QString &caption);

    // 0 before the dialog is shown, kiv::OverwriteQuestion::kCancel from then
    // on until a yes or no button sets kYes or kNo.
    int32_t Response() const { return m_lResponse; }
    // True when the answer is meant for every remaining file.
    bool ApplyToAll() const { return m_bApplyToAll; }

  protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    void Answer(int32_t response, bool applyToAll);
    void ShowCaption();

    QString m_sTheCaption;
    int32_t m_lResponse = 0;
    bool m_bApplyToAll = false;
    bool m_bLoaded = false;

    QLabel *imgIcon;
    QLabel *lblCaption;
    QPushButton *cmdYes;
    QPushButton *Command1;  // Yes to All
    QPushButton *cmdNo;
    QPushButton *Command2;  // No to All
    QPushButton *cmdCancel;
};
