// The overwrite and password dialogs, driven by keyboard and mouse inside
// their own modal loops, and the factory the control gets them from.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <functional>

#include "dialogs/component_title.h"
#include "dialogs/dialog_factory.h"
#include "dialogs/frm_overwrite.h"
#include "dialogs/frm_password.h"
#include "modal_driver.h"

namespace {

using kivtest::WhenShown;

// Looks a child up by its object name. A missing name is reported as a failure but null is still
// returned, since gtest's ASSERT macros only work in functions that return void.
template <class T>
T *Child(QWidget *parent, const char *name) {
    T *child = parent->findChild<T *>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Keys go where a user's keys go: to the widget that has the focus.
void Key(QWidget *dialog, Qt::Key key) {
    // focusWidget() gives the child that holds, or would get, the focus within this dialog, so the
    // result does not depend on the window being activated. The dialog itself gets the key only if
    // no child has the focus.
    QWidget *target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    QTest::keyClick(target, key);
}

// Types text as key presses carrying the characters (QTest's own typing
// knows only ASCII keys).
void Type(QWidget *target, const QString &text) {
    for (QChar c : text) {
        // Key code 0 leaves the text as the only content of the event, and a line edit inserts
        // that text. sendEvent delivers at once, so the characters are in place when Type returns.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

// The names of the widgets Tab visits, starting at start.
QStringList TabOrder(QWidget *start, int count) {
    // The focus chain is a ring that also holds widgets Tab skips, so those are filtered out by
    // policy. The loop ends only at count names, so the ring needs at least one Tab stop; asking
    // for one more than there are stops shows the wrap back to start.
    QStringList order;
    for (QWidget *w = start; order.size() < count; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            order << w->objectName();
    return order;
}

const QString kFourLines =
    QStringLiteral("/home/user/report.txt\r\ncurrently exists.\r\n\r\nOverwrite File?");

// --- overwrite dialog ---------------------------------------------------------

struct OverwriteCase {
    // The name becomes part of the gtest test name, so it may hold only letters, digits and
    // underscores.
    const char *name;
    std::function<void(frmOverwrite *)> act;
    int32_t response;
    bool applyToAll;
};

void Click(frmOverwrite *d, const char *button) {
    QTest::mouseClick(Child<QPushButton>(d, button), Qt::LeftButton);
}

class OverwriteAnswer : public testing::TestWithParam<OverwriteCase> {};

TEST_P(OverwriteAnswer, SetsResponseAndApplyToAll) {
    frmOverwrite dialog;
    dialog.setTheCaption(kFourLines);
    // The watcher must be set up before exec(), which blocks until the dialog closes. Its timer
    // fires inside that modal loop, and the answers are read once the loop has ended.
    WhenShown<frmOverwrite>(GetParam().act);
    dialog.exec();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.Response(), GetParam().response);
    EXPECT_EQ(dialog.ApplyToAll(), GetParam().applyToAll);
}

// The responses are 6 for yes, 7 for no and 2 for cancel. Two pairs are easy to mix up: Escape
// answers like "No to All", not like Cancel, and the Cancel button sets the apply-to-all flag
// while closing from the title bar leaves it false.
INSTANTIATE_TEST_SUITE_P(
    Dialog, OverwriteAnswer,
    testing::Values(
        OverwriteCase{"EnterAtOnceIsNo", [](frmOverwrite *d) { Key(d, Qt::Key_Return); }, 7, false},
        OverwriteCase{"EscapeIsNoToAll", [](frmOverwrite *d) { Key(d, Qt::Key_Escape); }, 7, true},
        OverwriteCase{"Yes", [](frmOverwrite *d) { Click(d, "cmdYes"); }, 6, false},
        OverwriteCase{"YesToAll", [](frmOverwrite *d) { Click(d, "Command1"); }, 6, true},
        OverwriteCase{"No", [](frmOverwrite *d) { Click(d, "cmdNo"); }, 7, false},
        OverwriteCase{"NoToAll", [](frmOverwrite *d) { Click(d, "Command2"); }, 7, true},
        OverwriteCase{"Cancel", [](frmOverwrite *d) { Click(d, "cmdCancel"); }, 2, true},
        OverwriteCase{"TitleBarClose", [](frmOverwrite *d) { d->close(); }, 2, false},
        // Enter presses the button that has the focus: Tab moves it from
        // "No" through the tab order to "No to All".
        OverwriteCase{"TabThenEnterIsNoToAll",
                      [](frmOverwrite *d) {
                          Key(d, Qt::Key_Tab);
                          // Key looks the focus up again on each call, so this Return goes to the
                          // button the Tab has just reached.
                          Key(d, Qt::Key_Return);
                      },
                      7, true}),
    [](const auto &info) { return std::string(info.param.name); });

// Three states can be told apart: 0 before showing, 2 once the dialog is up, and then whatever the
// user answers.
TEST(OverwriteDialog, AnswersAreUnsetBeforeItIsShown) {
    frmOverwrite dialog;
    EXPECT_EQ(dialog.Response(), 0);
    EXPECT_FALSE(dialog.ApplyToAll());
}

TEST(OverwriteDialog, ShowsEveryLineOfTheMessage) {
    frmOverwrite dialog;
    dialog.setTheCaption(kFourLines);
    QString shown;
    int lineHeight = 0;
    QSize needed;
    // Capturing locals by reference is fine here because exec() runs the action before this
    // function returns.
    WhenShown<frmOverwrite>([&](frmOverwrite *d) {
        auto *label = Child<QLabel>(d, "lblCaption");
        shown = label->text();
        // The height check below allows a spacing of up to 13 pixels: 4 * 13 = 52 fits into 53,
        // while 4 * 14 = 56 does not.
        lineHeight = label->fontMetrics().lineSpacing();
        needed = label->sizeHint();
        EXPECT_EQ(d->Response(), 2);  // loaded, not yet answered
        Key(d, Qt::Key_Return);
    });
    dialog.exec();
    // The caption was set with CR LF line ends. Splitting on LF alone would leave a CR at the end
    // of a line, so this comparison also checks that the label text has none.
    EXPECT_EQ(shown.split(u'\n'),
              QStringList({"/home/user/report.txt", "currently exists.", "", "Overwrite File?"}));
    // The four lines fit into the label's height.
    EXPECT_LE(4 * lineHeight, 53);
}

TEST(OverwriteDialog, LongPathKeepsItsEndAndTheOtherLines) {
    // 148 characters in all, made of three 40-character names between a known start and a known
    // end, so that the line has to be shortened.
    const QString path = "/home/user/" + QString(40, u'x') + "/" + QString(40, u'y') + "/" +
                         QString(40, u'z') + "/final-name.txt";
    frmOverwrite dialog;
    dialog.setTheCaption(path + "\r\ncurrently exists.\r\n\r\nOverwrite File?");
    QStringList lines;
    WhenShown<frmOverwrite>([&](frmOverwrite *d) {
        auto *label = Child<QLabel>(d, "lblCaption");
        lines = label->text().split(u'\n');
        // Measured with the label's own font, so the check holds whatever font the test machine
        // picks.
        for (const QString &line : lines)
            EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->width());
        // The tooltip must begin with the unshortened path; left() ignores whatever follows it.
        EXPECT_EQ(label->toolTip().left(path.size()), path);
        Key(d, Qt::Key_Return);
    });
    dialog.exec();
    // An ASSERT, because the lines are indexed up to 3 below and a shorter list would be read out
    // of range.
    ASSERT_EQ(lines.size(), 4);
    // Start and end must both survive, so the cut has to fall in the middle of the path.
    EXPECT_TRUE(lines[0].startsWith("/home/user/"));
    EXPECT_TRUE(lines[0].endsWith("final-name.txt"));
    EXPECT_EQ(lines[1], "currently exists.");
    EXPECT_EQ(lines[3], "Overwrite File?");
}

TEST(OverwriteDialog, LayoutAndTabOrder) {
    frmOverwrite dialog;
    EXPECT_EQ(dialog.windowTitle(), "File Exists");
    // At 15 twips to the pixel, 7095 / 15 = 473 and 1845 / 15 = 123.
    EXPECT_EQ(dialog.size(), QSize(473, 123));  // 7095 x 1845 twips
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(Child<QLabel>(&dialog, "lblCaption")->text(), "x");
    EXPECT_FALSE(dialog.windowIcon().isNull());

    // The two arrays run in parallel. Command1 is "Yes to All" and Command2 is "No to All", which
    // their object names do not tell.
    const char *leftToRight[] = {"cmdYes", "Command1", "cmdNo", "Command2", "cmdCancel"};
    const char *captions[] = {"&Yes", "Yes to &All", "&No", "No to All", "&Cancel"};
    for (int i = 0; i < 5; ++i) {
        auto *b = Child<QPushButton>(&dialog, leftToRight[i]);
        EXPECT_EQ(b->text(), captions[i]);
        // The buttons start every 85 pixels, at x = 45, 130, 215, 300 and 385, which leaves gaps
        // of 7; the last one ends at 463, inside the width of 473.
        EXPECT_EQ(b->geometry(), QRect(45 + 85 * i, 85, 78, 26)) << leftToRight[i];
        EXPECT_EQ(b->isDefault(), i == 2) << leftToRight[i];
    }

    // The Tab order starts at "No" rather than at the leftmost button. Six names for five buttons
    // show that the chain closes on itself.
    EXPECT_EQ(TabOrder(Child<QPushButton>(&dialog, "cmdNo"), 6),
              QStringList({"cmdNo", "Command2", "cmdCancel", "cmdYes", "Command1", "cmdNo"}));
}

// --- password dialog ----------------------------------------------------------

struct PasswordCase {
    // The expected password is UTF-8 and is converted before comparing. It is empty for the
    // cancelled cases even though they type something first.
    const char *name;
    std::function<void(frmPassword *)> act;
    bool cancelled;
    const char *password;
};

// Relies on the text box having the focus. With an empty text no character is sent, only the
// Return.
void TypeAndEnter(frmPassword *d, const QString &text) {
    QTest::keyClicks(d->focusWidget(), text);
    Key(d, Qt::Key_Return);
}

class PasswordAnswer : public testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordAnswer, SetsCancelledAndPassword) {
    frmPassword dialog;
    WhenShown<frmPassword>(GetParam().act);
    dialog.exec();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.Cancelled(), GetParam().cancelled);
    EXPECT_EQ(dialog.Password(), QString::fromUtf8(GetParam().password));
}

// Blanks are trimmed at both ends only: "  two  words  " comes back as "two  words", with the
// double blank inside kept.
INSTANTIATE_TEST_SUITE_P(
    Dialog, PasswordAnswer,
    testing::Values(
        // The focus starts in the text box, and Enter there presses OK.
        PasswordCase{"TypedThenEnter", [](frmPassword *d) { TypeAndEnter(d, "s3cret"); }, false,
                     "s3cret"},
        PasswordCase{"PaddedKeepsInnerBlanks",
                     [](frmPassword *d) { TypeAndEnter(d, "  two  words  "); }, false,
                     "two  words"},
        PasswordCase{"OkButton",
                     [](frmPassword *d) {
                         QTest::keyClicks(d->focusWidget(), "pw");
                         QTest::mouseClick(Child<QPushButton>(d, "cmdOK"), Qt::LeftButton);
                     },
                     false, "pw"},
        PasswordCase{"Escape",
                     [](frmPassword *d) {
                         // Typing before cancelling makes the empty result meaningful: it shows
                         // that typed text is not handed out after a cancel.
                         QTest::keyClicks(d->focusWidget(), "typed");
                         Key(d, Qt::Key_Escape);
                     },
                     true, ""},
        PasswordCase{"CancelButton",
                     [](frmPassword *d) {
                         QTest::keyClicks(d->focusWidget(), "typed");
                         QTest::mouseClick(Child<QPushButton>(d, "cmdCancel"), Qt::LeftButton);
                     },
                     true, ""},
        PasswordCase{"TitleBarClose",
                     [](frmPassword *d) {
                         QTest::keyClicks(d->focusWidget(), "typed");
                         d->close();
                     },
                     true, ""}),
    [](const auto &info) { return std::string(info.param.name); });

class BlankPassword : public testing::TestWithParam<const char *> {};

TEST_P(BlankPassword, IsRefusedWithAMessageAndTheDialogStaysOpen) {
    frmPassword dialog;
    QString boxTitle, boxText;
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    bool stayedOpen = false, focusBack = false, stillCancelled = false;
    WhenShown<frmPassword>([&](frmPassword *d) {
        // The inner watcher has to be armed before Enter is pressed: the message box is answered
        // from its timer while that key press is still being handled.
        WhenShown<QMessageBox>([&](QMessageBox *box) {
            boxTitle = box->windowTitle();
            boxText = box->text();
            boxIcon = box->icon();
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
            Key(box, Qt::Key_Return);
        });
        TypeAndEnter(d, GetParam());
        // These three are recorded between the refusal and the second attempt, because the
        // accepted password then closes the dialog and clears the cancelled state.
        stayedOpen = d->isVisible();
        focusBack = d->focusWidget() == Child<QLineEdit>(d, "txtPassword");
        stillCancelled = d->Cancelled();
        // A real password afterwards is still accepted.
        TypeAndEnter(d, "late");
    });
    dialog.exec();
    EXPECT_EQ(boxTitle, kiv::ComponentTitle());
    EXPECT_EQ(boxText, "Please enter a password.");
    EXPECT_EQ(boxIcon, QMessageBox::Information);
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(focusBack);
    EXPECT_TRUE(stillCancelled);
    EXPECT_FALSE(dialog.Cancelled());
    EXPECT_EQ(dialog.Password(), "late");  // the blanks typed first were trimmed away
}

// The names come from the index because an empty or blank parameter cannot serve as a test name.
INSTANTIATE_TEST_SUITE_P(Dialog, BlankPassword, testing::Values("", "    "), [](const auto &info) {
    return info.index == 0 ? std::string("Empty") : std::string("OnlyBlanks");
});

TEST(PasswordDialog, TakesAtMost254CharactersAndBytes) {
    frmPassword dialog;
    int ascii = 0, twoByte = 0;
    WhenShown<frmPassword>([&](frmPassword *d) {
        auto *box = Child<QLineEdit>(d, "txtPassword");
        // Types past the limit on purpose. The surplus keys are dropped and the first 254
        // characters stay, rather than the whole input being refused.
        QTest::keyClicks(box, QString(300, u'a'));
        ascii = box->text().size();
        box->clear();
        // Each of these takes two bytes in the 8-bit form the engine gets.
        Type(box, QString(200, QChar(0x00E9)));
        twoByte = box->text().size();
        Key(d, Qt::Key_Return);
    });
    dialog.exec();
    EXPECT_EQ(ascii, 254);
    // The byte limit decides here: 127 characters of two bytes each make 254 bytes, although 127
    // is well below the character limit.
    EXPECT_EQ(twoByte, 127);
    EXPECT_EQ(dialog.Password(), QString(127, QChar(0x00E9)));
}

// Cancelled() is false on a fresh dialog and turns true once it is shown, so it says something
// about the user's choice only after the dialog has run.
TEST(PasswordDialog, StateBeforeShowingLayoutAndMasking) {
    frmPassword dialog;
    EXPECT_FALSE(dialog.Cancelled());
    EXPECT_TRUE(dialog.Password().isEmpty());
    EXPECT_EQ(dialog.windowTitle(), "Enter Password");
    // The same 15 twips to the pixel: 4410 / 15 = 294 and 1995 / 15 = 133.
    EXPECT_EQ(dialog.size(), QSize(294, 133));  // 4410 x 1995 twips

    auto *box = Child<QLineEdit>(&dialog, "txtPassword");
    EXPECT_EQ(box->geometry(), QRect(74, 45, 190, 19));
    EXPECT_EQ(box->echoMode(), QLineEdit::Password);
    // The masking character is a style hint, not a property of the line edit, so the style is
    // asked for it with an option filled from this widget.
    QStyleOptionFrame option;
    option.initFrom(box);
    EXPECT_EQ(box->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, box), '*');
    EXPECT_TRUE(Child<QPushButton>(&dialog, "cmdOK")->isDefault());
    EXPECT_EQ(Child<QPushButton>(&dialog, "cmdOK")->geometry(), QRect(134, 100, 73, 25));
    EXPECT_EQ(Child<QPushButton>(&dialog, "cmdCancel")->geometry(), QRect(210, 100, 73, 25));
    EXPECT_EQ(TabOrder(box, 4), QStringList({"txtPassword", "cmdOK", "cmdCancel", "txtPassword"}));

    WhenShown<frmPassword>([](frmPassword *d) {
        EXPECT_TRUE(d->Cancelled());  // from loading on
        EXPECT_FALSE(d->windowIcon().isNull());
        Key(d, Qt::Key_Escape);
    });
    dialog.exec();
}

// --- factory ------------------------------------------------------------------

class FixedAnswers : public kiv::DialogFactory {
  public:
    // Answers without any window. The caption is written through a pointer into the factory, so
    // the factory must outlive every use of SetTheCaption.
    struct Overwrite : kiv::OverwriteQuestion {
        QString *seen;
        void SetTheCaption(const QString &c) override { *seen = c; }
        void Ask(QWidget *) override {}
        int32_t Response() const override { return 6; }
        bool ApplyToAll() const override { return true; }
    };
    struct Secret : kiv::PasswordQuestion {
        void Ask(QWidget *) override {}
        bool Cancelled() const override { return false; }
        QString Password() const override { return "from-terminal"; }
    };
    // Kept in the factory rather than in the question, so that a test can read it without knowing
    // the question's concrete type.
    QString caption;
    std::unique_ptr<kiv::OverwriteQuestion> NewOverwriteDialog() override {
        // Held as the concrete type until seen is set, since the interface has no such member; the
        // return converts it to the base pointer.
        auto q = std::make_unique<Overwrite>();
        q->seen = &caption;
        return q;
    }
    std::unique_ptr<kiv::PasswordQuestion> NewPasswordDialog() override {
        return std::make_unique<Secret>();
    }
};

TEST(DialogFactory, InstalledFactoryAnswersUntilTheDefaultIsBack) {
    auto mine = std::make_unique<FixedAnswers>();
    // Ownership moves into Install, so a plain pointer is kept for comparing and for reading the
    // caption.
    FixedAnswers *raw = mine.get();
    // Install hands back the factory it replaces, and null means that the built-in default was in
    // use.
    EXPECT_EQ(kiv::DialogFactory::Install(std::move(mine)), nullptr);
    EXPECT_EQ(&kiv::DialogFactory::Current(), raw);
    auto q = kiv::DialogFactory::Current().NewOverwriteDialog();
    q->SetTheCaption("c");
    q->Ask(nullptr);
    EXPECT_EQ(raw->caption, "c");
    EXPECT_EQ(kiv::DialogFactory::Current().NewPasswordDialog()->Password(), "from-terminal");

    // Null brings the default back, which also matters to later tests because the current factory
    // is shared by the whole process. Holding the returned pointer keeps the factory alive while
    // it is compared.
    auto previous = kiv::DialogFactory::Install(nullptr);
    EXPECT_EQ(previous.get(), raw);
    EXPECT_NE(dynamic_cast<kiv::DefaultDialogFactory *>(&kiv::DialogFactory::Current()), nullptr);
}

// Goes through the interfaces only, to check that the caption, the owner window and the answers
// are passed on to and from the real dialogs. It needs the default factory to be current.
TEST(DialogFactory, DefaultQuestionsAreTheDesktopDialogs) {
    QWidget owner;
    auto overwrite = kiv::DialogFactory::Current().NewOverwriteDialog();
    overwrite->SetTheCaption(kFourLines);
    QString shown;
    WhenShown<frmOverwrite>([&](frmOverwrite *d) {
        EXPECT_EQ(d->parentWidget(), &owner);
        shown = Child<QLabel>(d, "lblCaption")->text();
        Click(d, "Command1");
    });
    // Returns only after the dialog has been answered, so the results can be read straight away.
    overwrite->Ask(&owner);
    EXPECT_TRUE(shown.startsWith("/home/user/report.txt\ncurrently exists."));
    EXPECT_EQ(overwrite->Response(), 6);
    EXPECT_TRUE(overwrite->ApplyToAll());

    auto password = kiv::DialogFactory::Current().NewPasswordDialog();
    WhenShown<frmPassword>([](frmPassword *d) { TypeAndEnter(d, " pw "); });
    password->Ask(&owner);
    EXPECT_FALSE(password->Cancelled());
    EXPECT_EQ(password->Password(), "pw");
}

}  // namespace
