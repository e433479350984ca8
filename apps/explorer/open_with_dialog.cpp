/*
 * Finds the desktop applications that can open a type of file, and turns the one chosen, or a
 * typed command, into an argument list for that file. AppsFor() joins two sources that it reads
 * from disk at each call: the .desktop entries and the mimeapps.list files. The dialog keeps the
 * result in apps_, in the same order as the rows of its list, and commandFor() uses the current
 * row as an index into it. Exec lines and typed commands alike go through ExpandExec(). Nothing is
 * started here.
 */
#include "open_with_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace explorer {
namespace {

// The string escapes of .desktop values: \s \n \t \r \\ (and ; in lists).
QString Unescape(const QString &value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has nothing to escape and is kept.
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
            case 's':
                out += u' ';
                break;
            case 'n':
                out += u'\n';
                break;
            case 't':
                out += u'\t';
                break;
            case 'r':
                out += u'\r';
                break;
            default:
                // "\\" and "\;" stand for themselves; the Exec line's own
                // quoting (\" \` \$) is left for ExpandExec.
                if (next != u'\\' && next != u';')
                    out += u'\\';
                out += next;
        }
    }
    return out;
}

// Drops blank pieces, such as the one after the closing semicolon of "text/plain;text/html;".
QStringList ListOf(const QString &value) {
    QStringList out;
    for (const QString &item : value.split(u';', Qt::SkipEmptyParts))
        if (!item.trimmed().isEmpty())
            out.append(item.trimmed());
    return out;
}

// The keys of one group of a .desktop or mimeapps.list file.
QHash<QString, QString> ReadGroup(const QString &path, const QString &group) {
    QHash<QString, QString> keys;
    QFile file(path);
    // A file that cannot be opened looks like one without keys. ReadAssociations() relies on this,
    // as it tries mimeapps.list in folders that may have none.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    QTextStream in(&file);
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Any other header ends the group, so an Exec key of one of the entry's extra actions
            // is not taken for the main one.
            inGroup = line == u'[' + group + u']';
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Only the first "=" splits, so "A=b=c" gives the key "A" and the value "b=c". Of repeated
        // keys the first wins.
        if (inGroup && equals > 0 && !keys.contains(line.left(equals).trimmed()))
            keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

// A localized key: Name[de_DE], Name[de], Name.
QString Localized(const QHash<QString, QString> &keys, const QString &key) {
    // For the locale de_AT this tries Name[de_AT], then Name[de], then Name.
    const QString locale = QLocale().name();
    for (const QString &name :
         {key + u'[' + locale + u']', key + u'[' + locale.section(u'_', 0, 0) + u']', key})
        if (keys.contains(name))
            return Unescape(keys.value(name));
    return {};
}

// One argument quoted as an Exec line quotes it: a path may hold spaces.
QString Quoted(QString argument) {
    // The backslash has to come first; later it would double the backslashes just put before the
    // other characters. ExpandExec() undoes this quoting.
    for (const QChar c : {u'\\', u'"', u'`', u'$'}) argument.replace(c, QStringLiteral("\\") + c);
    return u'"' + argument + u'"';
}

// An empty name counts as found because an entry without TryExec sets no such condition. An
// absolute path is tested itself, and other names are looked up in PATH.
bool Found(const QString &program) {
    if (program.isEmpty())
        return true;
    if (QDir::isAbsolutePath(program))
        return QFileInfo(program).isExecutable();
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// Every application's desktop entry by id, the first folder of the search
// path winning; with the MIME types each opens.
struct Catalogue {
    QHash<QString, DesktopApp> apps;
    QHash<QString, QStringList> types;
};

// Both tables get the same ids, so AppsFor() can look up in apps whatever it finds in types.
Catalogue ReadCatalogue() {
    Catalogue catalogue;
    QSet<QString> seen;  // ids decided (also those hidden)
    for (const QString &folder :
         QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext()) {
            const QString path = it.next();
            // The id of apps/sub/x.desktop is "sub-x.desktop".
            const QString id = QDir(folder).relativeFilePath(path).replace(u'/', u'-');
            if (seen.contains(id))
                continue;
            // Marked before the entry is checked, so that one that is hidden or unusable still
            // masks the same id in later folders. A user's own copy with Hidden=true thus takes a
            // system-wide application off the list.
            seen.insert(id);
            const QHash<QString, QString> keys = ReadGroup(path, QStringLiteral("Desktop Entry"));
            if (keys.value(QStringLiteral("Type")) != QStringLiteral("Application") ||
                keys.value(QStringLiteral("Hidden")) == QStringLiteral("true") ||
                keys.value(QStringLiteral("Exec")).isEmpty() ||
                !Found(Unescape(keys.value(QStringLiteral("TryExec")))))
                continue;
            DesktopApp app;
            app.id = id;
            app.file = path;
            app.name = Localized(keys, QStringLiteral("Name"));
            app.icon = Unescape(keys.value(QStringLiteral("Icon")));
            // Takes off only the outer layer of escapes: \\$ in the file becomes \$ here, and
            // ExpandExec() makes it $ within quotes.
            app.exec = Unescape(keys.value(QStringLiteral("Exec")));
            app.terminal = keys.value(QStringLiteral("Terminal")) == QStringLiteral("true");
            if (app.name.isEmpty())
                app.name = QFileInfo(path).completeBaseName();
            catalogue.apps.insert(id, app);
            catalogue.types.insert(id, ListOf(keys.value(QStringLiteral("MimeType"))));
        }
    }
    return catalogue;
}

// The user's choices: mimeapps.list in the config folders, then in the
// applications folders, the first that names a type deciding its default.
struct Associations {
    QHash<QString, QStringList> defaults, added, removed;
};

Associations ReadAssociations() {
    // The order of this list is the precedence, since the reader below keeps what it finds first.
    QStringList files;
    for (const QString &folder :
         QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        files.append(folder + QStringLiteral("/mimeapps.list"));
    for (const QString &folder :
         QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        files.append(folder + QStringLiteral("/mimeapps.list"));
    Associations out;
    for (const QString &file : std::as_const(files)) {
        const auto read = [&](const char *group, QHash<QString, QStringList> &into) {
            const QHash<QString, QString> keys = ReadGroup(file, QLatin1String(group));
            // Lists for one type are not merged across files: if the first file gives a.desktop
            // for text/plain and the second b.desktop, only a.desktop counts. Each of the three
            // groups is decided by itself.
            for (auto it = keys.cbegin(); it != keys.cend(); ++it)
                if (!into.contains(it.key()))
                    into.insert(it.key(), ListOf(it.value()));
        };
        read("Default Applications", out.defaults);
        read("Added Associations", out.added);
        read("Removed Associations", out.removed);
    }
    return out;
}

}  // namespace

// Puts the likeliest applications first: the defaults for the type and its ancestors, then, type
// by type, the others sorted by name. An editor known only for text/plain thus comes after those
// that declare the more exact type, unless it is a default.
QList<DesktopApp> AppsFor(const QString &mimeType) {
    const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(mimeType);
    // The type itself first, then what it inherits from ("text/plain" for
    // source code), without the catch-all of every file.
    QStringList types{type.isValid() ? type.name() : mimeType};
    if (type.isValid())
        for (const QString &parent : type.allAncestors())
            if (parent != QStringLiteral("application/octet-stream"))
                types.append(parent);
    const Catalogue catalogue = ReadCatalogue();
    const Associations associations = ReadAssociations();
    QList<DesktopApp> out;
    QSet<QString> taken;
    // Adds an application once, at the first place it earns. Ids missing from the catalogue are
    // passed over, as mimeapps.list may still name programs that are gone.
    const auto take = [&](const QString &id) {
        if (taken.contains(id) || !catalogue.apps.contains(id))
            return;
        taken.insert(id);
        out.append(catalogue.apps.value(id));
    };
    for (const QString &name : std::as_const(types))
        for (const QString &id : associations.defaults.value(name)) take(id);
    for (const QString &name : std::as_const(types)) {
        // A removal holds only for the type it is listed under; the application can still come in
        // through an ancestor type.
        const QStringList removed = associations.removed.value(name);
        QList<DesktopApp> level;
        for (const QString &id : associations.added.value(name))
            if (!removed.contains(id) && catalogue.apps.contains(id) && !taken.contains(id))
                level.append(catalogue.apps.value(id));
        // The hash has no fixed order, so the sort below is needed for a steady list. An
        // application may be both added by the user and declare the type itself, hence the look
        // through level.
        for (auto it = catalogue.types.cbegin(); it != catalogue.types.cend(); ++it)
            if (it.value().contains(name) && !removed.contains(it.key()) &&
                !taken.contains(it.key()) &&
                std::none_of(level.cbegin(), level.cend(),
                             [&](const DesktopApp &a) { return a.id == it.key(); }))
                level.append(catalogue.apps.value(it.key()));
        std::sort(level.begin(), level.end(), [](const DesktopApp &a, const DesktopApp &b) {
            return QString::localeAwareCompare(a.name, b.name) < 0;
        });
        for (const DesktopApp &app : std::as_const(level)) take(app.id);
    }
    return out;
}

// Splits the command into arguments and fills in the file while doing so, not before, so that
// spaces in a path do not break it up: viewer --title="My file" %f with /tmp/a b.txt gives viewer,
// --title=My file and /tmp/a b.txt. On failure the list is empty and why, unless null, gets the
// reason.
QStringList ExpandExec(const DesktopApp &app, const QString &file, QString *why) {
    const QString exec = app.exec;
    QStringList args;
    QString current;
    // hasArg tells an empty argument from none: a pair of quotes with nothing in it yields an
    // empty argument, a run of blanks yields nothing.
    bool hasArg = false, quoted = false, namedFile = false;
    const auto push = [&] {
        if (hasArg)
            args.append(current);
        current.clear();
        hasArg = false;
    };
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        // Within quotes, blanks and percent codes are plain text. A backslash escapes only the
        // four characters listed and is otherwise kept.
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\' && i + 1 < exec.size() &&
                       QStringView(u"\"`$\\").contains(exec[i + 1])) {
                current += exec[++i];
            } else {
                current += c;
            }
            continue;
        }
        if (c == u' ' || c == u'\t') {
            push();
        } else if (c == u'"') {
            quoted = true;
            hasArg = true;
        } else if (c == u'%' && i + 1 < exec.size()) {
            const QChar code = exec[++i];
            switch (code.unicode()) {
                // There is a single file, so the list forms %F and %U act like %f and %u.
                case 'f':
                case 'F':
                    current += file;
                    hasArg = namedFile = true;
                    break;
                case 'u':
                case 'U':
                    current += QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
                    hasArg = namedFile = true;
                    break;
                case 'i':
                    // Its own two arguments, and none without an icon.
                    if (!app.icon.isEmpty() && !hasArg)
                        args.append({QStringLiteral("--icon"), app.icon});
                    break;
                case 'c':
                    current += app.name;
                    hasArg = true;
                    break;
                case 'k':
                    current += app.file;
                    hasArg = true;
                    break;
                case '%':
                    current += u'%';
                    hasArg = true;
                    break;
                default:
                    break;  // the deprecated codes (%d %n %m ...) stand for nothing
            }
        } else {
            current += c;
            hasArg = true;
        }
    }
    if (quoted) {
        if (why)
            *why = OpenWithDialog::tr("The command has a quote that is not closed.");
        return {};
    }
    // The last argument has no blank after it to end it.
    push();
    if (args.isEmpty()) {
        if (why)
            *why = OpenWithDialog::tr("The command names no program.");
        return {};
    }
    // A command without a code for the file, such as a bare program name, gets it as the last
    // argument.
    if (!namedFile)
        args.append(file);
    if (app.terminal) {
        // A program for a terminal runs in the desktop's terminal.
        const QString terminal =
            QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
        if (!terminal.isEmpty())
            args = QStringList{terminal, QStringLiteral("-e")} + args;
    }
    return args;
}

OpenWithDialog::OpenWithDialog(const QString &fileName, QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("openWithDialog"));
    setWindowTitle(tr("Open With"));
    // Goes by the name alone, so the file need not exist on disk and its content is not read.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    apps_ = AppsFor(type.name());

    auto *layout = new QVBoxLayout(this);
    // One arg() call fills in both values, so a "%2" within the file name is not taken for a place
    // marker.
    auto *label = new QLabel(tr("Open %1 (%2) with:").arg(fileName, type.comment()), this);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("applications"));
    list_->setIconSize(QSize(24, 24));
    for (const DesktopApp &app : std::as_const(apps_)) {
        // An entry's icon is either a full path or a name to look up in the icon theme.
        const QIcon icon =
            QDir::isAbsolutePath(app.icon) ? QIcon(app.icon) : QIcon::fromTheme(app.icon);
        auto *item = new QListWidgetItem(icon, app.name, list_);
        item->setToolTip(app.exec);
    }
    if (apps_.isEmpty()) {
        // This row has no counterpart in apps_. Without flags it cannot be selected, and
        // commandFor() also checks the row against the size of apps_.
        auto *none = new QListWidgetItem(tr("No application is known for this type."), list_);
        none->setFlags(Qt::NoItemFlags);
    } else {
        list_->setCurrentRow(0);
    }
    label->setBuddy(list_);
    layout->addWidget(list_, 1);

    auto *otherLabel = new QLabel(tr("&Other program or command:"), this);
    layout->addWidget(otherLabel);
    auto *otherRow = new QHBoxLayout;
    command_ = new QLineEdit(this);
    command_->setObjectName(QStringLiteral("command"));
    command_->setPlaceholderText(tr("A program, or a command line with %f for the file"));
    otherLabel->setBuddy(command_);
    auto *browse = new QPushButton(tr("&Browse…"), this);
    otherRow->addWidget(command_, 1);
    otherRow->addWidget(browse);
    layout->addLayout(otherRow);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
    QPushButton *open = buttons->button(QDialogButtonBox::Open);
    layout->addWidget(buttons);
    const auto update = [this, open] {
        open->setEnabled(!command_->text().trimmed().isEmpty() || list_->currentRow() >= 0);
    };
    // The text and the list exclude each other without calling back and forth: setCurrentRow(-1)
    // reaches the handler below with a negative row, which clears nothing, and clear() there does
    // not raise textEdited.
    connect(command_, &QLineEdit::textEdited, this, [this, update] {
        // What is typed is the choice, not the application marked.
        if (!command_->text().isEmpty())
            list_->setCurrentRow(-1);
        update();
    });
    connect(list_, &QListWidget::currentRowChanged, this, [this, update](int row) {
        if (row >= 0)
            command_->clear();
        update();
    });
    connect(list_, &QListWidget::itemActivated, this, [this] {
        if (list_->currentRow() >= 0)
            accept();
    });
    connect(browse, &QPushButton::clicked, this, &OpenWithDialog::chooseProgram);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The first row was marked before the signals were connected, so the button's first state is
    // set here.
    update();
    resize(420, 420);
}

void OpenWithDialog::chooseProgram() {
    const QString program =
        QFileDialog::getOpenFileName(this, tr("Choose a Program"), QStringLiteral("/usr/bin"));
    if (program.isEmpty())
        return;
    list_->setCurrentRow(-1);
    // Quoted because ExpandExec() splits at blanks: /opt/My App/run has to stay one argument.
    command_->setText(Quoted(program));
}

// Typed text goes before the marked row. With neither, the result is empty and why is left
// untouched.
QStringList OpenWithDialog::commandFor(const QString &file, QString *why) const {
    const QString typed = command_->text().trimmed();
    if (!typed.isEmpty()) {
        // A folder can pass isExecutable() as well, hence the isFile() test. Text that names no
        // such file, for instance viewer --new %f, is parsed as a command line.
        DesktopApp other;
        // An existing program named whole (spaces and all) is that program.
        other.exec =
            QFileInfo(typed).isExecutable() && QFileInfo(typed).isFile() ? Quoted(typed) : typed;
        QStringList command = ExpandExec(other, file, why);
        // Looks for the program only after parsing, when the first argument is free of quotes and
        // options.
        if (!command.isEmpty() && !Found(command.first())) {
            if (why)
                *why = tr("No program %1 was found.").arg(command.first());
            return {};
        }
        return command;
    }
    const int row = list_->currentRow();
    if (row < 0 || row >= apps_.size())
        return {};
    return ExpandExec(apps_[row], file, why);
}

}  // namespace explorer
