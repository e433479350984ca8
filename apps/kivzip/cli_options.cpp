/*
 * Turns the command line into Options and writes the help texts. Each command has a row in the
 * Commands() table, which names a function that builds its option rows; those rows drive both the
 * parser and the help, so an option is declared in one place. ParseCommandLine finds the command,
 * lets Qt parse the rest, applies the rows in the order typed and then has CheckArguments judge
 * the combination. Setters don't report errors themselves: they store a value out of range, such
 * as -1, which CheckArguments turns into a message. ArchiveName runs last, on an accepted command
 * line.
 */
#include "cli_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstring>
#include <functional>
#include <vector>

namespace kivcli {
namespace {

// The texts of this file, in the translations' context "kivzip".
class Texts {
    // The context here has to be the one in the QT_TRANSLATE_NOOP marks below. Those only mark a
    // literal for extraction; the lookup happens later, when Texts::tr is given the stored
    // pointer.
    Q_DECLARE_TR_FUNCTIONS(kivzip)
};

// One option of a command: its names (one letter first when it has one), the
// name of its value (none: a flag), its help, and what it sets.
struct OptionRow {
    // The first name also serves as the key under which ParseCommandLine counts the values already
    // used, so it must be unique within a command.
    QStringList names;
    const char *valueName;
    // A null help hides the option from the help text, yet the parser still accepts it.
    const char *help;
    // Runs once for each time the option is given. A flag gets an empty value.
    std::function<void(Options &, const QString &value)> apply;
};

using Rows = std::vector<OptionRow>;

// Wraps a setter without a value into the two-argument form, so that ParseCommandLine can call
// flags and valued options alike. The null value name is what makes the row a flag.
OptionRow Flag(QStringList names, const char *help, std::function<void(Options &)> set) {
    return {std::move(names), nullptr, help,
            [set = std::move(set)](Options &o, const QString &) { set(o); }};
}

// The value name must not be null, or the parser would treat the option as a flag and leave its
// value among the positional arguments.
OptionRow Valued(QStringList names, const char *valueName, const char *help,
                 std::function<void(Options &, const QString &)> set) {
    return {std::move(names), valueName, help, std::move(set)};
}

// What every command takes.
void AddCommonRows(Rows &rows) {
    rows.push_back(Flag({QStringLiteral("q"), QStringLiteral("quiet")},
                        QT_TRANSLATE_NOOP("kivzip",
                                          "No progress and no success lines; warnings and errors "
                                          "still show."),
                        [](Options &o) { o.quiet = true; }));
}

// Both ways to give a password may be parsed together; CheckArguments refuses the pair, and also
// the other options that would read standard input at the same time.
void AddPasswordRows(Rows &rows) {
    rows.push_back(Valued({QStringLiteral("P"), QStringLiteral("password")},
                          QT_TRANSLATE_NOOP("kivzip", "PASSWORD"),
                          QT_TRANSLATE_NOOP("kivzip",
                                            "The password (visible to other users of this "
                                            "machine; prefer --password-stdin)."),
                          [](Options &o, const QString &v) { o.password = v; }));
    rows.push_back(Flag({QStringLiteral("password-stdin")},
                        QT_TRANSLATE_NOOP("kivzip",
                                          "Read the password from the first line of standard "
                                          "input."),
                        [](Options &o) { o.passwordFromStdin = true; }));
}

// A code page as people name it: CP866, 866, IBM866, WINDOWS-1251, or one of
// the usual names below; -1 for anything else. Whether this system can
// convert it is the engine's to say.
int ParseCodePage(const QString &text) {
    // Upper case on this side means the names and prefixes below have to be written in capitals. "
    // cp866 " becomes "CP866", matches no full name, loses "CP" and gives 866.
    const QString t = text.trimmed().toUpper();
    static const std::pair<const char *, int> kNames[] = {
        {"KOI8-R", 20866}, {"KOI8-U", 21866}, {"SHIFT_JIS", 932}, {"SHIFT-JIS", 932},
        {"SJIS", 932},     {"GBK", 936},      {"GB2312", 936},    {"EUC-KR", 949},
        {"BIG5", 950},     {"UTF-8", 65001},  {"UTF8", 65001},
    };
    for (const auto &[name, number] : kNames)
        if (t == QLatin1StringView(name))
            return number;
    QStringView digits(t);
    // The order matters: "WINDOWS-" must be tried before "WINDOWS", or "WINDOWS-1251" would leave
    // "-1251", a negative number that is refused. At most one prefix is taken off, and a bare
    // "866" passes through untouched.
    for (const char *prefix : {"WINDOWS-", "WINDOWS", "CP", "IBM", "MS"}) {
        if (digits.startsWith(QLatin1StringView(prefix))) {
            digits = digits.mid(qsizetype(strlen(prefix)));
            break;
        }
    }
    bool ok = false;
    const int number = digits.toInt(&ok);
    // Text that is no number, zero, and numbers above 65535 all become -1, which CheckArguments
    // reports together with the text as typed.
    return ok && number > 0 && number <= 65535 ? number : -1;
}

// A method as -Z names it; -2 for none the writer has.
int MethodIdOf(const QString &name) {
    // The names are compared in any case. The failure value is -2 because CheckArguments tests for
    // exactly that number; a different one would let an unknown method through as if -Z had not
    // been given.
    static const std::pair<const char *, int> kMethods[] = {
        {"store", 0}, {"deflate", 8}, {"bzip2", 12}, {"lzma", 14}, {"xz", 95}, {"zstd", 93}};
    for (const auto &[n, id] : kMethods)
        if (name.compare(QLatin1StringView(n), Qt::CaseInsensitive) == 0)
            return id;
    return -2;
}

void AddCodePageRow(Rows &rows) {
    rows.push_back(Valued({QStringLiteral("O"), QStringLiteral("name-code-page")},
                          QT_TRANSLATE_NOOP("kivzip", "CODEPAGE"),
                          QT_TRANSLATE_NOOP("kivzip",
                                            "Read names stored without the UTF-8 flag in "
                                            "CODEPAGE (CP866, CP1251, CP932, CP936, CP949, "
                                            "CP1252, ... or its number) instead of CP437."),
                          [](Options &o, const QString &v) {
                              // The number alone could not tell the user what was wrong, since
                              // each failure is -1; the text is kept for the message.
                              o.codePage = ParseCodePage(v);
                              o.codePageName = v;
                          }));
}

// A part size as zip -s takes it: digits and a unit, k, m or g (m when
// none); -1 for anything else or a size outside 64 KiB to 4 GiB - 1.
qint64 SplitSizeOf(const QString &text) {
    // The unit defaults to MiB, so "100" is 104,857,600 bytes and "64k" is 65,536, the smallest
    // size accepted. A plain byte count cannot be given: "65536" means that many MiB and is
    // refused.
    QString digits = text.trimmed().toLower();
    qint64 unit = qint64(1) << 20;
    if (digits.endsWith(u'k') || digits.endsWith(u'm') || digits.endsWith(u'g')) {
        // Shifts of 10, 20 and 30 bits are KiB, MiB and GiB. Only one letter is removed, so "10mb"
        // has no unit at its end, fails as a number and gives -1.
        unit = qint64(1) << (digits.endsWith(u'k') ? 10 : digits.endsWith(u'm') ? 20 : 30);
        digits.chop(1);
    }
    bool ok = false;
    const qint64 count = digits.toLongLong(&ok);
    // Checked before the multiplication, so the product cannot overflow. For "g" the limit is 4:
    // "5g" stops here, while "4g" passes and is refused below, being one byte over the largest
    // size.
    if (!ok || count <= 0 || count > (qint64(1) << 32) / unit)
        return -1;
    const qint64 size = count * unit;
    // "63k" is 64,512 bytes and falls below the lower bound; "4095m" is 4,293,918,720 and is still
    // accepted.
    return size >= 65536 && size <= qint64(0xFFFFFFFF) ? size : -1;
}

// Each command brings its own help text, because the patterns select entries in one case and files
// on disk in the other. The values are appended, so several -x add up instead of replacing each
// other.
void AddExcludeRow(Rows &rows, const char *help) {
    rows.push_back(Valued({QStringLiteral("x"), QStringLiteral("exclude")},
                          QT_TRANSLATE_NOOP("kivzip", "PATTERN"), help,
                          [](Options &o, const QString &v) { o.excludes.append(v); }));
}

// What extract and test share: choosing entries, telling what was done.
void AddReadJobRows(Rows &rows) {
    // Rows appear in the help in the order they are added, so a command that adds its own rows
    // before calling this shows them first.
    AddExcludeRow(rows, QT_TRANSLATE_NOOP("kivzip",
                                          "Leave out the entries matching PATTERN; folders "
                                          "stay unless PATTERN names the folder itself."));
    rows.push_back(
        Flag({QStringLiteral("C"), QStringLiteral("ignore-case")},
             QT_TRANSLATE_NOOP("kivzip", "ENTRYs and -x patterns match letters in any case."),
             [](Options &o) { o.ignoreCase = true; }));
    rows.push_back(Flag({QStringLiteral("v"), QStringLiteral("verbose")},
                        QT_TRANSLATE_NOOP("kivzip", "Print a line for each entry done."),
                        [](Options &o) { o.verbose = true; }));
    rows.push_back(Flag({QStringLiteral("progress")},
                        QT_TRANSLATE_NOOP("kivzip",
                                          "Show the progress in bytes on standard error even "
                                          "when it is no terminal."),
                        [](Options &o) { o.progress = true; }));
}

// List declares -v and -C itself instead of taking the shared read rows: its -v adds columns, and
// it offers neither -x nor --progress.
Rows ListRows() {
    Rows rows;
    rows.push_back(Flag({QStringLiteral("json")},
                        QT_TRANSLATE_NOOP("kivzip", "One JSON object per entry and line."),
                        [](Options &o) { o.json = true; }));
    rows.push_back(Flag({QStringLiteral("v"), QStringLiteral("verbose")},
                        QT_TRANSLATE_NOOP("kivzip", "Show each entry's method and CRC-32 too."),
                        [](Options &o) { o.verbose = true; }));
    rows.push_back(
        Flag({QStringLiteral("C"), QStringLiteral("ignore-case")},
             QT_TRANSLATE_NOOP("kivzip", "ENTRYs and -x patterns match letters in any case."),
             [](Options &o) { o.ignoreCase = true; }));
    AddCodePageRow(rows);
    return rows;
}

Rows TestRows() {
    Rows rows;
    AddReadJobRows(rows);
    AddPasswordRows(rows);
    AddCodePageRow(rows);
    return rows;
}

Rows ExtractRows() {
    Rows rows;
    rows.push_back(
        Valued({QStringLiteral("d"), QStringLiteral("dir")}, QT_TRANSLATE_NOOP("kivzip", "DIR"),
               QT_TRANSLATE_NOOP("kivzip", "Extract into DIR (default: the current folder)."),
               [](Options &o, const QString &v) { o.folder = v; }));
    rows.push_back(Flag({QStringLiteral("j"), QStringLiteral("junk-paths")},
                        QT_TRANSLATE_NOOP("kivzip", "Drop folder names: every file lands in DIR."),
                        [](Options &o) { o.junkPaths = true; }));
    rows.push_back(Flag({QStringLiteral("p"), QStringLiteral("stdout")},
                        QT_TRANSLATE_NOOP("kivzip",
                                          "Write the entries' bytes to standard output, one "
                                          "after the other, and nothing else there; messages "
                                          "go to standard error."),
                        [](Options &o) { o.toStdout = true; }));
    // This option and the next set the same field, so the one typed last decides: -o -n ends as
    // Never, -n -o as Always.
    rows.push_back(Flag({QStringLiteral("o"), QStringLiteral("overwrite")},
                        QT_TRANSLATE_NOOP("kivzip", "Overwrite existing files without asking."),
                        [](Options &o) { o.overwrite = OverwriteMode::Always; }));
    rows.push_back(Flag({QStringLiteral("n"), QStringLiteral("never-overwrite")},
                        QT_TRANSLATE_NOOP("kivzip", "Never overwrite existing files."),
                        [](Options &o) { o.overwrite = OverwriteMode::Never; }));
    rows.push_back(Valued({QStringLiteral("strip-components")}, QT_TRANSLATE_NOOP("kivzip", "N"),
                          QT_TRANSLATE_NOOP("kivzip",
                                            "Leave out the first N folders of every path "
                                            "(entries with no more are not extracted)."),
                          [](Options &o, const QString &v) {
                              // Zero is valid and strips nothing. Anything that is not a number of
                              // 0 or more becomes -1, which CheckArguments refuses.
                              bool ok = false;
                              const int n = v.toInt(&ok);
                              o.stripComponents = ok && n >= 0 ? n : -1;
                          }));
    AddReadJobRows(rows);
    AddPasswordRows(rows);
    AddCodePageRow(rows);
    return rows;
}

// Several rows here depend on each other, such as --null on -@, or -f against -u. The setters only
// record what was given; the rules for the pairs are in CheckArguments.
Rows CreateRows() {
    Rows rows;
    rows.push_back(Flag({QStringLiteral("r"), QStringLiteral("recurse-paths")},
                        QT_TRANSLATE_NOOP("kivzip", "Include the subfolders of every folder."),
                        [](Options &o) { o.recurse = true; }));
    rows.push_back(Flag({QStringLiteral("u"), QStringLiteral("update")},
                        QT_TRANSLATE_NOOP("kivzip", "Replace entries only by newer files."),
                        [](Options &o) { o.update = true; }));
    rows.push_back(Flag({QStringLiteral("m"), QStringLiteral("move")},
                        QT_TRANSLATE_NOOP("kivzip",
                                          "Remove the files added once the archive is written "
                                          "and read back whole; nothing when anything failed; "
                                          "folders only when left empty."),
                        [](Options &o) { o.move = true; }));
    rows.push_back(
        Flag({QStringLiteral("v"), QStringLiteral("verbose")},
             QT_TRANSLATE_NOOP("kivzip", "Print a line for each entry added or updated."),
             [](Options &o) { o.verbose = true; }));
    rows.push_back(Flag({QStringLiteral("@"), QStringLiteral("names-from-stdin")},
                        QT_TRANSLATE_NOOP("kivzip",
                                          "Read the paths to add from standard input, one a "
                                          "line (after those given)."),
                        [](Options &o) { o.namesFromStdin = true; }));
    rows.push_back(
        Flag({QStringLiteral("null")},
             QT_TRANSLATE_NOOP("kivzip", "With -@: the paths end with NUL bytes (find -print0)."),
             [](Options &o) { o.nullSeparated = true; }));
    rows.push_back(Flag({QStringLiteral("j"), QStringLiteral("junk-paths")},
                        QT_TRANSLATE_NOOP("kivzip", "Store bare file names, without folders."),
                        [](Options &o) { o.junkPaths = true; }));
    // Ten flags named by a digit each make -0 to -9 work. Only 0 and 9 have a help text, so 1 to 8
    // stay out of the help, where the text of -9 explains the scale. The level is captured by
    // value, as the loop variable is gone when the setter runs.
    for (int level = 0; level <= 9; ++level)
        rows.push_back(Flag(
            {QString::number(level)},
            level == 0   ? QT_TRANSLATE_NOOP("kivzip", "Store without compressing.")
            : level == 9 ? QT_TRANSLATE_NOOP("kivzip", "Compress best (-1 fastest, -6 default).")
                         : nullptr,
            [level](Options &o) { o.level = level; }));
    rows.push_back(Valued({QStringLiteral("level")}, QT_TRANSLATE_NOOP("kivzip", "N"),
                          QT_TRANSLATE_NOOP("kivzip", "Compression level 0 to 9."),
                          [](Options &o, const QString &v) {
                              // Writes the same field as the digit flags, so the last one given
                              // wins. "12" or "best" gives -1, which CheckArguments reports.
                              bool ok = false;
                              const int level = v.toInt(&ok);
                              o.level = ok && level >= 0 && level <= 9 ? level : -1;
                          }));
    rows.push_back(Valued({QStringLiteral("c"), QStringLiteral("comment")},
                          QT_TRANSLATE_NOOP("kivzip", "TEXT"),
                          QT_TRANSLATE_NOOP("kivzip", "The archive comment."),
                          [](Options &o, const QString &v) { o.comment = v; }));
    // Include patterns gather over repeated options, like the exclude patterns, and are stored
    // unread.
    rows.push_back(Valued({QStringLiteral("i"), QStringLiteral("include")},
                          QT_TRANSLATE_NOOP("kivzip", "PATTERN"),
                          QT_TRANSLATE_NOOP("kivzip",
                                            "Only files matching PATTERN (\"*.txt|*.md\": "
                                            "either)."),
                          [](Options &o, const QString &v) { o.includes.append(v); }));
    AddExcludeRow(rows,
                  QT_TRANSLATE_NOOP("kivzip", "Leave out files and folders matching PATTERN."));
    rows.push_back(Flag({QStringLiteral("exclude-hidden")},
                        QT_TRANSLATE_NOOP("kivzip", "Leave out hidden files and folders (.name)."),
                        [](Options &o) { o.excludeHidden = true; }));
    rows.push_back(Flag({QStringLiteral("y"), QStringLiteral("symlinks")},
                        QT_TRANSLATE_NOOP("kivzip",
                                          "Store symbolic links as links instead of what they "
                                          "point to."),
                        [](Options &o) { o.storeLinks = true; }));
    rows.push_back(Flag({QStringLiteral("e"), QStringLiteral("encrypt")},
                        QT_TRANSLATE_NOOP("kivzip", "Encrypt; the password is asked twice."),
                        [](Options &o) { o.encrypt = true; }));
    rows.push_back(Valued({QStringLiteral("Z"), QStringLiteral("method")},
                          QT_TRANSLATE_NOOP("kivzip", "METHOD"),
                          QT_TRANSLATE_NOOP("kivzip",
                                            "Compress with METHOD: store, deflate (the default), "
                                            "bzip2, lzma, xz or zstd (as WinZip writes it, method "
                                            "93). Readers need format version 4.6 or 6.3 for all "
                                            "but the first two; unzip 6.0 reads only bzip2 of "
                                            "them."),
                          [](Options &o, const QString &v) { o.methodId = MethodIdOf(v); }));
    rows.push_back(
        Flag({QStringLiteral("f"), QStringLiteral("freshen")},
             QT_TRANSLATE_NOOP("kivzip", "Replace entries by newer files only; add nothing new."),
             [](Options &o) { o.freshen = true; }));
    rows.push_back(Flag({QStringLiteral("sync")},
                        QT_TRANSLATE_NOOP("kivzip",
                                          "Drop the entries whose files are gone, in the same "
                                          "job (as zip -FS)."),
                        [](Options &o) { o.sync = true; }));
    // --aes=BITS reaches the parser as --aes --aes-bits BITS (ParseCommandLine).
    rows.push_back(Valued({QStringLiteral("aes-bits")}, QT_TRANSLATE_NOOP("kivzip", "BITS"),
                          nullptr, [](Options &o, const QString &v) {
                              // No help text, so the option stays hidden. Text that is no number
                              // becomes -1, and any other number is kept as it is; CheckArguments
                              // then allows only 128, 192 and 256.
                              bool ok = false;
                              const int bits = v.toInt(&ok);
                              o.aesBits = ok ? bits : -1;
                          }));
    rows.push_back(Flag({QStringLiteral("aes")},
                        QT_TRANSLATE_NOOP("kivzip",
                                          "Encrypt with AES-256, or with 128 or 192 bits as "
                                          "--aes=128 or --aes=192 ask, instead of the traditional "
                                          "cipher; needs -e, -P or --password-stdin. 7-Zip, "
                                          "bsdtar and kivzip read it; unzip 6.0 and the archive "
                                          "support of some file managers do not."),
                        [](Options &o) { o.aes = true; }));
    // The value is already in bytes once stored, or -1 for a size that SplitSizeOf refuses.
    rows.push_back(Valued({QStringLiteral("s"), QStringLiteral("split")},
                          QT_TRANSLATE_NOOP("kivzip", "SIZE"),
                          QT_TRANSLATE_NOOP("kivzip",
                                            "Write a split archive, as zip -s does: parts "
                                            "NAME.z01, NAME.z02, ... and NAME.zip of at most "
                                            "SIZE bytes each; SIZE is a number and k, m or g "
                                            "for KiB, MiB or GiB, m when none; at least 64k."),
                          [](Options &o, const QString &v) { o.splitSize = SplitSizeOf(v); }));
    AddPasswordRows(rows);
    return rows;
}

// For delete, rename and comment, which have no options of their own; AllRows and Configure still
// give them --quiet and --help.
Rows EditRows() {
    return {};
}

Rows RepairRows() {
    Rows rows;
    AddPasswordRows(rows);
    return rows;
}

// One row of the command table. The texts are untranslated literals that are looked up when shown,
// and rows is called anew whenever the options are needed.
struct CommandInfo {
    Command command;
    const char *name;
    const char *arguments;  // after the options, for the usage line (translated)
    const char *summary;
    Rows (*rows)();
};

// Built on the first call and constant afterwards, so the pointers FindCommand returns stay valid
// until the program ends. The order of the rows is the order of the general help. A new command
// needs a row here to be recognised, parsed and shown.
const std::vector<CommandInfo> &Commands() {
    static const std::vector<CommandInfo> commands{
        {Command::List, "list", QT_TRANSLATE_NOOP("kivzip", "ARCHIVE [ENTRY ...]"),
         QT_TRANSLATE_NOOP("kivzip",
                           "Lists the entries (or those the ENTRYs select, as extract chooses "
                           "them) with their sizes, times and type names, folders and links "
                           "('a -> b') too, then the archive comment; * marks an encrypted "
                           "entry. -v adds the method, CRC-32, mode, time to the second and "
                           "entry comments. Names are shown with control characters escaped; "
                           "--json gives them exactly, with path, isDir, mode, link, modified "
                           "and comment, and the archive comment on a last line "
                           "{\"archiveComment\": ...}. An ENTRY that selects nothing is named; "
                           "the status is then 11 (10 when none selects anything)."),
         &ListRows},
        {Command::Extract, "extract", QT_TRANSLATE_NOOP("kivzip", "ARCHIVE [ENTRY ...]"),
         QT_TRANSLATE_NOOP("kivzip",
                           "Extracts the archive, or the ENTRYs: paths as list shows them, bare "
                           "file names (in any folder, letters in any case), or patterns "
                           "('*.txt', 'docs/*'). A name or pattern with a slash is a path from "
                           "the archive's top ('docs/a.txt' is not 'old/docs/a.txt'). Existing "
                           "files are asked about on a terminal and left alone without one, each "
                           "named. Files and folders get their stored modes (under the umask, "
                           "without setuid, setgid and sticky) and times, folders once their "
                           "files are in. Links are made as stored, but a link whose target "
                           "would lead out of the folder extracted to is refused: it is named "
                           "in a warning and written as a small file holding its target."),
         &ExtractRows},
        {Command::Test, "test", QT_TRANSLATE_NOOP("kivzip", "ARCHIVE [ENTRY ...]"),
         QT_TRANSLATE_NOOP("kivzip",
                           "Checks every entry (or the ENTRYs, chosen as for extract) without "
                           "writing anything, naming each that fails."),
         &TestRows},
        {Command::Create, "create", QT_TRANSLATE_NOOP("kivzip", "ARCHIVE PATH ..."),
         QT_TRANSLATE_NOOP("kivzip",
                           "Creates or updates ARCHIVE from files and folders. A folder is "
                           "stored under its own name with the files in it (-r: and its "
                           "subfolders), hidden files and empty folders included. Links are "
                           "followed unless -y. A file that cannot be read is skipped with a "
                           "warning, and the exit status is 18."),
         &CreateRows},
        {Command::Repair, "repair", QT_TRANSLATE_NOOP("kivzip", "DAMAGED FIXED"),
         QT_TRANSLATE_NOOP("kivzip",
                           "Writes FIXED, a new archive of every whole entry of DAMAGED (a "
                           "download cut short, a broken or missing central directory), found "
                           "by its local headers; each entry is kept only when its CRC checks "
                           "(encrypted ones: with the password given, else when their data is "
                           "whole). Each entry left out is named. DAMAGED is never changed; FIXED "
                           "must not exist. Attributes come from the directory where it still "
                           "reads; else files get mode 0644."),
         &RepairRows},
        {Command::Delete, "delete", QT_TRANSLATE_NOOP("kivzip", "ARCHIVE ENTRY ..."),
         QT_TRANSLATE_NOOP("kivzip",
                           "Deletes the ENTRYs (paths, bare names or patterns as for extract; a "
                           "folder with everything under it) from ARCHIVE. Each name that "
                           "matches nothing is named; when none matches, nothing is written."),
         &EditRows},
        {Command::Rename, "rename", QT_TRANSLATE_NOOP("kivzip", "ARCHIVE OLD NEW"),
         QT_TRANSLATE_NOOP("kivzip",
                           "Renames the entry OLD to NEW; a folder is renamed with everything "
                           "under it. NEW may not be taken."),
         &EditRows},
        {Command::Comment, "comment", QT_TRANSLATE_NOOP("kivzip", "ARCHIVE [TEXT | -]"),
         QT_TRANSLATE_NOOP("kivzip",
                           "Shows the archive comment on standard output; with TEXT sets it "
                           "(up to 65,535 bytes of UTF-8), with - reads it from standard input "
                           "(one closing line end dropped); an empty TEXT clears it."),
         &EditRows},
    };
    return commands;
}

// The name must match in full and in lower case; null tells the caller to report an unknown
// command.
const CommandInfo *FindCommand(const QString &name) {
    for (const CommandInfo &c : Commands())
        if (name == QLatin1StringView(c.name))
            return &c;
    return nullptr;
}

// Help and Version have no row in the table and give null.
const CommandInfo *FindCommand(Command command) {
    for (const CommandInfo &c : Commands())
        if (c.command == command)
            return &c;
    return nullptr;
}

// The shared rows come last, so --quiet follows a command's own options in the help.
Rows AllRows(const CommandInfo &info) {
    Rows rows = info.rows();
    AddCommonRows(rows);
    return rows;
}

// An ordinary option instead of the parser's built-in one, so its text comes from this program's
// translations and ParseCommandLine decides what happens when it is set.
QCommandLineOption HelpOption() {
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                              Texts::tr("Show this help."));
}

// A parser that knows every option of the command.
void Configure(QCommandLineParser &parser, const Rows &rows) {
    // In this mode one dash starts a run of one-letter options: "-rv" is -r and -v, and "-Zxz" is
    // -Z with the value "xz". Long names need two dashes.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    for (const OptionRow &row : rows) {
        QCommandLineOption option(row.names, row.help ? Texts::tr(row.help) : QString());
        if (row.valueName)
            option.setValueName(Texts::tr(row.valueName));
        // The parser would list an option without a description as a bare name; the flag keeps it
        // out of the list altogether.
        if (!row.help)
            option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    parser.addOption(HelpOption());
}

// Returns the first problem found, or an empty text when the command line is sound. positional
// still includes the archive, so its size is one more than the number of paths. The checks on
// option values run for every command, which means the defaults in Options have to pass them as
// well.
QString CheckArguments(const Options &o, const CommandInfo &info, const QStringList &positional) {
    if (positional.isEmpty())
        return Texts::tr("%1 needs an archive").arg(QLatin1StringView(info.name));
    // With -@ the paths arrive on standard input, so the archive alone is enough.
    if (o.command == Command::Create && positional.size() < 2 && !o.namesFromStdin)
        return Texts::tr("create needs at least one file or folder");
    if (o.command == Command::Delete && positional.size() < 2)
        return Texts::tr("delete needs at least one entry");
    if (o.command == Command::Rename && positional.size() != 3)
        return Texts::tr("rename takes the archive, the old path and the new one");
    // Catches a text typed without quotes: after the archive, two words make three arguments, and
    // the message names the second word.
    if (o.command == Command::Comment && positional.size() > 2)
        return Texts::tr("comment takes one text (quote it); unexpected '%1'")
            .arg(positional.at(2));
    if (o.command == Command::Repair && positional.size() != 2)
        return Texts::tr("repair takes the damaged archive and the name of the new one");
    if (o.archive == u"-" && o.command == Command::Repair)
        return Texts::tr("repair needs the damaged archive as a file");
    // Standard input can serve one purpose at a time. This check and the next keep the password
    // from competing with an archive or a list of paths for the same stream.
    if (o.archive == u"-" && o.passwordFromStdin)
        return Texts::tr("--password-stdin needs standard input, which '-' reads the archive from");
    if (o.namesFromStdin && o.passwordFromStdin)
        return Texts::tr("-@ and --password-stdin both read standard input");
    if (o.nullSeparated && !o.namesFromStdin)
        return Texts::tr("--null goes with -@");
    if (o.toStdout && (!o.folder.isEmpty() || o.junkPaths))
        return Texts::tr("-p writes to standard output: -d and -j do not apply");
    if (o.password && o.passwordFromStdin)
        return Texts::tr("-P and --password-stdin exclude each other");
    // From here on several checks look for the failure values that the setters stored: -2 for the
    // method, and numbers below zero or outside the permitted set for the others.
    if (o.methodId == -2)
        return Texts::tr("-Z takes store, deflate, bzip2, lzma, xz or zstd");
    if (o.aesBits != 128 && o.aesBits != 192 && o.aesBits != 256)
        return Texts::tr("--aes= takes 128, 192 or 256");
    if (o.freshen && o.update)
        return Texts::tr("-f and -u exclude each other");
    // --aes alone, which means 256 bits, does not count for NeedsCoreCreate and so may be combined
    // with -j. Extract has a -j too, but none of the options named here, so this cannot stop it.
    if (o.junkPaths && NeedsCoreCreate(o))
        return Texts::tr("-j does not go with -Z, -f, --sync or --aes=128/192");
    // Something written to standard output cannot be opened again to be checked, and -m removes
    // files only after such a check.
    if (o.move && o.archive == u"-")
        return Texts::tr("-m reads the archive back before removing anything: not with '-'");
    if (o.stripComponents < 0)
        return Texts::tr("--strip-components takes a number of folders, 0 or more");
    // Zero is let through, since stripping nothing has no conflict with the other two.
    if (o.stripComponents > 0 && (o.toStdout || o.junkPaths))
        return Texts::tr("--strip-components does not go with -p or -j");
    if (o.level < 0)
        return Texts::tr("the level must be a number from 0 to 9");
    if (o.splitSize < 0)
        return Texts::tr("the split size must be from 64k to 4g - 1 (a number with k, m or g)");
    if (o.splitSize > 0 && o.archive == u"-")
        return Texts::tr("-s writes the parts of a split archive as files, not to '-'");
    if (o.codePage < 0)
        return Texts::tr("'%1' is no code page (try CP866, CP1251 or CP932)").arg(o.codePageName);
    // --aes only chooses the cipher. Without one of the three password options there would be
    // nothing to encrypt with.
    if (o.aes && !o.encrypt && !o.password && !o.passwordFromStdin)
        return Texts::tr("--aes needs a password: add -e, -P or --password-stdin");
    return {};
}

}  // namespace

// arguments is the whole list, with the program at 0 and the command at 1. A non-empty error means
// that the command line is refused and the options may be filled only in part.
ParseResult ParseCommandLine(const QStringList &arguments) {
    ParseResult result;
    Options &o = result.options;
    if (arguments.size() < 2) {
        result.error = Texts::tr("no command given");
        return result;
    }
    const QString command = arguments.at(1);
    // Handled before the table is searched, because these words have no row there. "help extract"
    // sets helpFor to that command, while "help" alone leaves it at its default, and further words
    // are ignored.
    if (command == u"-h" || command == u"--help" || command == u"help") {
        o.command = Command::Help;
        if (arguments.size() > 2) {
            const CommandInfo *info = FindCommand(arguments.at(2));
            if (!info)
                result.error = Texts::tr("unknown command '%1'").arg(arguments.at(2));
            else
                o.helpFor = info->command;
        }
        return result;
    }
    if (command == u"--version" || command == u"version") {
        o.command = Command::Version;
        return result;
    }
    const CommandInfo *info = FindCommand(command);
    if (!info) {
        result.error = Texts::tr("unknown command '%1'").arg(command);
        return result;
    }
    o.command = info->command;

    // The rows are kept for the whole function: the parser is configured from them now, and their
    // setters run once parsing has succeeded.
    const Rows rows = AllRows(*info);
    QCommandLineParser parser;
    Configure(parser, rows);
    QStringList rest;
    // The parser takes the first element for the program's name and skips it. Without this the
    // first real argument would be lost; the command word is left out because it would count as a
    // positional argument.
    rest.append(arguments.at(0));
    for (const QString &a : arguments.mid(2)) {
        // The parser knows no option whose value may be left out.
        if (o.command == Command::Create && a.startsWith(QLatin1StringView("--aes="))) {
            // "--aes=128" becomes "--aes", "--aes-bits" and "128", the text after the six
            // characters of "--aes=". An empty value fails as a number in the row's setter and is
            // refused later.
            rest << QStringLiteral("--aes") << QStringLiteral("--aes-bits") << a.mid(6);
            continue;
        }
        rest.append(a);
    }
    // Unknown options and missing values end here, with the parser's own message behind the
    // command's name.
    if (!parser.parse(rest)) {
        result.error = QStringLiteral("%1: %2").arg(command, parser.errorText());
        return result;
    }
    // Asked before any setter runs or the arguments are checked, so "extract --help" works without
    // an archive.
    if (parser.isSet(QStringLiteral("help"))) {
        o.command = Command::Help;
        o.helpFor = info->command;
        return result;
    }
    // In the order given, so that a later option wins (-1 ... -9, -o -n).
    QHash<QString, qsizetype> used;
    // optionNames() repeats a name for each time it was given, in the order typed and in the
    // spelling used, so the setters run in that order too.
    for (const QString &name : parser.optionNames()) {
        for (const OptionRow &row : rows) {
            if (!row.names.contains(name))
                continue;
            QString value;
            if (row.valueName) {
                // values() collects the values of all spellings of an option, so the counter is
                // kept under the row's first name. For "-x a --exclude b" the list is a, b both
                // times: "x" takes index 0 and "exclude" index 1. Separate counters would hand out
                // "a" twice.
                const QStringList values = parser.values(name);
                value = values.value(used[row.names.first()]++);
            }
            row.apply(o, value);
        }
    }
    const QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty()) {
        // The rest keeps its order, which matters to rename (old path, then new) and to comment,
        // whose text is the first of the paths.
        o.archive = positional.first();
        o.paths = positional.mid(1);
    }
    // The checks compare the archive with "-" as it was typed. ArchiveName comes after them
    // because it looks at the disk and may change the name, which is pointless for a refused
    // command line.
    result.error = CheckArguments(o, *info, positional);
    if (result.error.isEmpty())
        o.archive = ArchiveName(o.archive, o.command);
    return result;
}

// True for the choices of create that go beyond the plain case. Any valid -Z counts, "store" with
// its number 0 included; --aes counts only with 128 or 192 bits. CheckArguments has already
// refused the -2 of an unknown method, so a negative number here means that none was chosen.
bool NeedsCoreCreate(const Options &o) {
    return o.methodId >= 0 || o.freshen || o.sync || (o.aes && o.aesBits != 256);
}

// Completes a name typed without its ending. An existing file always wins over a completed name,
// so a file "backup" is used even when "backup.zip" lies beside it.
QString ArchiveName(const QString &given, Command command) {
    const QFileInfo info(given);
    // A device or a FIFO (/dev/stdout, a named pipe) is used as it is.
    if (info.isFile() || given == u"-" || (info.exists() && !info.isDir()))
        return given;
    // Only the last part of the path is searched for a dot: "my.dir/backup" becomes
    // "my.dir/backup.zip", while "v1.2" is kept. An existing folder does not count as the archive,
    // so "docs" becomes "docs.zip" next to it.
    if (command == Command::Create)
        return info.fileName().contains(u'.') ? given : given + QStringLiteral(".zip");
    // The other commands need a file that exists, so an ending is added only when that finds one.
    // If neither does, the name goes back as typed, and a later message can show what the user
    // wrote.
    for (const char *suffix : {".zip", ".ZIP"})
        if (QFileInfo(given + QLatin1StringView(suffix)).isFile())
            return given + QLatin1StringView(suffix);
    return given;
}

// With null it returns the whole table, otherwise the rows that apply to the named command.
QString ExitStatusText(const char *command) {
    // The layout of this text is read by the filter below, so translations must keep it too: a row
    // starts with its number, a tag follows directly and closes on the same line with command
    // names unchanged and separated by comma and space, and continuation lines are indented by at
    // least seven spaces and do not start with a digit.
    const QString all = Texts::tr(
        "Exit status (the job's status code):\n"
        "    0  success\n"
        "    1  (extract, test) done with warnings: an existing file kept, a name made safe,\n"
        "       a damaged archive read by its local headers with every entry whole\n"
        "    2  (extract, test) some entries failed: damaged data, a file or folder that\n"
        "       could not be written\n"
        "    2  (repair) some entries were left out\n"
        "    3  (list, extract, test, delete, rename, comment) the archive is damaged or not\n"
        "       a ZIP archive\n"
        "    3  (repair) no entry is whole: nothing was written\n"
        "    4  (list, extract, test) out of memory\n"
        "    7  (comment) the comment is too long or holds the end record's mark\n"
        "    8  (list, extract, test, repair, delete, rename, comment) the archive does not\n"
        "       exist\n"
        "    9  (list, extract, test) a code page this system cannot convert\n"
        "   10  (extract, test, delete, rename) no entry matches the names given\n"
        "   11  (list, delete, extract, test) some names matched no entry; the others were\n"
        "       done\n"
        "   12  (create) nothing matched: no file to add\n"
        "   13  (create) no file or folder named exists\n"
        "   14  (create) the archive could not be written (disk full)\n"
        "   14  (repair) FIXED could not be written (it exists, or the disk is full)\n"
        "   14  (delete, rename, comment) the archive could not be written\n"
        "   15  (create) the archive could not be opened or created\n"
        "   16  (rename) NEW is taken, or is no valid path\n"
        "   18  (create) some files named are missing or could not be read: the rest was\n"
        "       written\n"
        "   50  (extract) the disk is full\n"
        "   81  (extract, test) an entry uses an unsupported method or cipher\n"
        "   82  (extract, test) the password is wrong or missing\n"
        "  100  the command line is wrong\n"
        "  101  the job could not run (for example an engine is missing)\n"
        "  102  a password was needed and none could be read\n"
        "  130  (list, extract, test, create, delete, rename, comment) ended by SIGINT, as\n"
        "       Ctrl-C sends it: an archive written is as it was, no temporary, lock or\n"
        "       partly extracted file is left\n"
        "  143  (list, extract, test, create, delete, rename, comment) ended by SIGTERM: the\n"
        "       same\n"
        "Other values are the control's status codes as listed in kivzip(1).\n");
    if (command == nullptr)
        return all;
    // One command's statuses: the rows tagged "(list, extract)" for others
    // go, with the lines that continue them.
    QString text;
    // Carries a row's verdict over to the lines that continue it.
    bool keep = true;
    const QString name = QLatin1StringView(command);
    for (const QString &line : all.split(u'\n', Qt::KeepEmptyParts)) {
        const QString trimmed = line.trimmed();
        const bool row = !trimmed.isEmpty() && trimmed.at(0).isDigit();
        if (row) {
            // In "1  (extract, test) done" only blanks lie between the first space and the
            // bracket, so the row is tagged. In "101  the job could not run (for example ...)"
            // words come before the bracket, which makes it part of the sentence, and the row is
            // kept for every command.
            const qsizetype open = trimmed.indexOf(u'(');
            const qsizetype close = trimmed.indexOf(u')');
            const qsizetype space = trimmed.indexOf(u' ');
            // A tag right after the number names the commands of the row.
            const bool tagged =
                open > 0 && close > open && trimmed.mid(space, open - space).trimmed().isEmpty();
            keep =
                !tagged ||
                trimmed.mid(open + 1, close - open - 1).split(QStringLiteral(", ")).contains(name);
        } else if (!line.startsWith(QStringLiteral("       "))) {
            // The heading and the closing sentence are indented less than a continuation, so they
            // are shown even after a row that was dropped.
            keep = true;
        }
        if (keep)
            text += line + u'\n';
    }
    // The table ends with a line end, so the split yields an empty last piece, to which the loop
    // adds one more line end. Removing it leaves a single one, as in the full text.
    text.chop(1);
    return text;
}

// Help stands for the general overview: the commands with their arguments and the full status
// table. Any other command gets its usage line, summary, options and its own part of that table.
QString HelpText(Command command) {
    if (command == Command::Help) {
        QString text =
            Texts::tr("Usage: kivzip COMMAND [OPTIONS] ARCHIVE [PATH ...]\n\nCommands:\n");
        // The negative width pads the name on the right to 8 characters, so the arguments line up.
        // A command name longer than that would push its own line out of the column.
        for (const CommandInfo &c : Commands())
            text += QStringLiteral("  %1 %2\n")
                        .arg(QLatin1StringView(c.name), -8)
                        .arg(Texts::tr(c.arguments));
        text += Texts::tr(
            "  --help, help [COMMAND]   this overview, or a command's options\n"
            "  --version                the versions of kivzip and its engines\n"
            "\n"
            "Warnings and errors go to standard error, one line each, naming the file "
            "and the reason.\n\n");
        return text + ExitStatusText();
    }
    // The command has to be one with a row in Commands(), as those that ParseCommandLine puts into
    // helpFor are.
    const CommandInfo *info = FindCommand(command);
    QCommandLineParser parser;
    // The same set-up as for parsing, so the help lists the options that are really accepted,
    // except the hidden ones.
    Configure(parser, AllRows(*info));
    QString options = parser.helpText();
    // The parser's own usage line goes; its "Options:" heading is its own
    // text (translated only where Qt's translations are loaded), so the
    // heading is replaced by the tool's.
    static constexpr const char *kParser[] = {"QCommandLineParser", "Options:"};
    const QString heading = QCoreApplication::translate(kParser[0], kParser[1]);
    // Everything up to and including the heading is cut off. If the heading is not found, the
    // parser's text is used whole, with its own usage line.
    const qsizetype start = options.indexOf(heading);
    if (start > 0)
        options = Texts::tr("Options:") + options.mid(start + heading.size());
    // All three values go into one arg() call, so a percent sign with a digit in a translated
    // summary would not be taken for a placeholder.
    return Texts::tr("Usage: kivzip %1 [OPTIONS] %2\n\n%3\n\n")
               .arg(QLatin1StringView(info->name), Texts::tr(info->arguments),
                    Texts::tr(info->summary)) +
           options + u'\n' + ExitStatusText(info->name);
}

}  // namespace kivcli
