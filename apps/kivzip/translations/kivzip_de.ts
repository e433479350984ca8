<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>kivzip</name>
    <message>
        <source>No progress and no success lines; warnings and errors still show.</source>
        <translation>Kein Fortschritt und keine Erfolgszeilen; Warnungen und Fehler erscheinen weiterhin.</translation>
    </message>
    <message>
        <source>The password (visible to other users of this machine; prefer --password-stdin).</source>
        <translation>Das Passwort (für andere Benutzer dieses Rechners sichtbar; besser --password-stdin).</translation>
    </message>
    <message>
        <source>Read the password from the first line of standard input.</source>
        <translation>Das Passwort aus der ersten Zeile der Standardeingabe lesen.</translation>
    </message>
    <message>
        <source>Show each entry&apos;s method and CRC-32 too.</source>
        <translation>Auch Methode und CRC-32 jedes Eintrags zeigen.</translation>
    </message>
    <message>
        <source>One JSON object per entry and line.</source>
        <translation>Ein JSON-Objekt je Eintrag und Zeile.</translation>
    </message>
    <message>
        <source>Extract into DIR (default: the current folder).</source>
        <translation>Nach ORDNER entpacken (Vorgabe: der aktuelle Ordner).</translation>
    </message>
    <message>
        <source>Drop folder names: every file lands in DIR.</source>
        <translation>Ordnernamen weglassen: jede Datei landet in ORDNER.</translation>
    </message>
    <message>
        <source>Overwrite existing files without asking.</source>
        <translation>Vorhandene Dateien ohne Nachfrage überschreiben.</translation>
    </message>
    <message>
        <source>Never overwrite existing files.</source>
        <translation>Vorhandene Dateien nie überschreiben.</translation>
    </message>
    <message>
        <source>Include the subfolders of every folder.</source>
        <translation>Die Unterordner jedes Ordners einschließen.</translation>
    </message>
    <message>
        <source>Replace entries only by newer files.</source>
        <translation>Einträge nur durch neuere Dateien ersetzen.</translation>
    </message>
    <message>
        <source>Store bare file names, without folders.</source>
        <translation>Nur Dateinamen speichern, ohne Ordner.</translation>
    </message>
    <message>
        <source>Store without compressing.</source>
        <translation>Ohne Kompression speichern.</translation>
    </message>
    <message>
        <source>Compress best (-1 fastest, -6 default).</source>
        <translation>Am stärksten komprimieren (-1 am schnellsten, -6 Vorgabe).</translation>
    </message>
    <message>
        <source>Compression level 0 to 9.</source>
        <translation>Kompressionsstufe 0 bis 9.</translation>
    </message>
    <message>
        <source>The archive comment.</source>
        <translation>Der Kommentar des Archivs.</translation>
    </message>
    <message>
        <source>Only files matching PATTERN (&quot;*.txt|*.md&quot;: either).</source>
        <translation>Nur Dateien, die auf MUSTER passen (&quot;*.txt|*.md&quot;: eines von beiden).</translation>
    </message>
    <message>
        <source>Leave out files and folders matching PATTERN.</source>
        <translation>Dateien und Ordner auslassen, die auf MUSTER passen.</translation>
    </message>
    <message>
        <source>Leave out hidden files and folders (.name).</source>
        <translation>Versteckte Dateien und Ordner (.name) auslassen.</translation>
    </message>
    <message>
        <source>Store symbolic links as links instead of what they point to.</source>
        <translation>Symbolische Verknüpfungen als Verknüpfungen speichern statt ihres Ziels.</translation>
    </message>
    <message>
        <source>Encrypt; the password is asked twice.</source>
        <translation>Verschlüsseln; das Passwort wird zweimal abgefragt.</translation>
    </message>
    <message>
        <source>Creates or updates ARCHIVE from files and folders. A folder is stored under its own name with the files in it (-r: and its subfolders), hidden files and empty folders included. Links are followed unless -y. A file that cannot be read is skipped with a warning, and the exit status is 18.</source>
        <translation>Erstellt oder aktualisiert ARCHIV aus Dateien und Ordnern. Ein Ordner wird unter seinem Namen mit seinen Dateien gespeichert (-r: mit seinen Unterordnern), versteckte Dateien und leere Ordner eingeschlossen. Verknüpfungen wird gefolgt, außer mit -y. Eine unlesbare Datei wird mit einer Warnung übersprungen, und der Exit-Status ist 18.</translation>
    </message>
    <message>
        <source>Show this help.</source>
        <translation>Diese Hilfe anzeigen.</translation>
    </message>
    <message>
        <source>%1 needs an archive</source>
        <translation>%1 braucht ein Archiv</translation>
    </message>
    <message>
        <source>create needs at least one file or folder</source>
        <translation>create braucht mindestens eine Datei oder einen Ordner</translation>
    </message>
    <message>
        <source>-P and --password-stdin exclude each other</source>
        <translation>-P und --password-stdin schließen einander aus</translation>
    </message>
    <message>
        <source>the level must be a number from 0 to 9</source>
        <translation>die Stufe muss eine Zahl von 0 bis 9 sein</translation>
    </message>
    <message>
        <source>no command given</source>
        <translation>kein Befehl angegeben</translation>
    </message>
    <message>
        <source>unknown command &apos;%1&apos;</source>
        <translation>unbekannter Befehl &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Usage: kivzip COMMAND [OPTIONS] ARCHIVE [PATH ...]

Commands:
</source>
        <translation>Aufruf: kivzip BEFEHL [OPTIONEN] ARCHIV [PFAD ...]

Befehle:
</translation>
    </message>
    <message>
        <source>  --help, help [COMMAND]   this overview, or a command&apos;s options
  --version                the versions of kivzip and its engines

Warnings and errors go to standard error, one line each, naming the file and the reason.

</source>
        <translation>  --help, help [BEFEHL]    diese Übersicht oder die Optionen eines Befehls
  --version                die Versionen von kivzip und seinen Engines

Warnungen und Fehler gehen auf die Standardfehlerausgabe, je eine Zeile mit Datei und Grund.

</translation>
    </message>
    <message>
        <source>Usage: kivzip %1 [OPTIONS] %2

%3

</source>
        <translation>Aufruf: kivzip %1 [OPTIONEN] %2

%3

</translation>
    </message>
    <message>
        <source>-e needs a terminal (or use --password-stdin)</source>
        <translation>-e braucht ein Terminal (oder --password-stdin verwenden)</translation>
    </message>
    <message>
        <source>Enter password: </source>
        <translation>Passwort eingeben: </translation>
    </message>
    <message>
        <source>Verify password: </source>
        <translation>Passwort wiederholen: </translation>
    </message>
    <message>
        <source>no password given</source>
        <translation>kein Passwort angegeben</translation>
    </message>
    <message>
        <source>the passwords do not match</source>
        <translation>die Passwörter stimmen nicht überein</translation>
    </message>
    <message>
        <source>a password given with -P is visible to other users of this machine</source>
        <translation>ein mit -P angegebenes Passwort ist für andere Benutzer dieses Rechners sichtbar</translation>
    </message>
    <message>
        <source>%1: no such file or folder</source>
        <translation>%1: keine solche Datei und kein solcher Ordner</translation>
    </message>
    <message>
        <source>%1: the archive could not be written</source>
        <translation>%1: das Archiv konnte nicht geschrieben werden</translation>
    </message>
    <message>
        <source>1 entry added</source>
        <translation>1 Eintrag hinzugefügt</translation>
    </message>
    <message>
        <source>%1 entries added</source>
        <translation>%1 Einträge hinzugefügt</translation>
    </message>
    <message>
        <source>%1: no such archive</source>
        <translation>%1: kein solches Archiv</translation>
    </message>
    <message>
        <source>no entry matches %1</source>
        <translation>kein Eintrag passt auf %1</translation>
    </message>
    <message>
        <source>no entry left to do</source>
        <translation>kein Eintrag mehr zu bearbeiten</translation>
    </message>
    <message>
        <source>cannot create folder %1: %2</source>
        <translation>Ordner %1 kann nicht angelegt werden: %2</translation>
    </message>
    <message>
        <source>nothing extracted</source>
        <translation>nichts entpackt</translation>
    </message>
    <message>
        <source>an entry is encrypted: give the password with -P PASSWORD or --password-stdin</source>
        <translation>ein Eintrag ist verschlüsselt: geben Sie das Passwort mit -P PASSWORT oder --password-stdin an</translation>
    </message>
    <message>
        <source>1 entry extracted</source>
        <translation>1 Eintrag entpackt</translation>
    </message>
    <message>
        <source>%1 entries extracted</source>
        <translation>%1 Einträge entpackt</translation>
    </message>
    <message>
        <source>1 entry tested OK</source>
        <translation>1 Eintrag fehlerfrei geprüft</translation>
    </message>
    <message>
        <source>%1 entries tested OK</source>
        <translation>%1 Einträge fehlerfrei geprüft</translation>
    </message>
    <message>
        <source>done with warnings</source>
        <translation>mit Warnungen fertig</translation>
    </message>
    <message>
        <source>some entries failed</source>
        <translation>einige Einträge fehlgeschlagen</translation>
    </message>
    <message>
        <source>damaged or not a ZIP archive</source>
        <translation>beschädigt oder kein ZIP-Archiv</translation>
    </message>
    <message>
        <source>no such archive</source>
        <translation>kein solches Archiv</translation>
    </message>
    <message>
        <source>no entry matches</source>
        <translation>kein Eintrag passt</translation>
    </message>
    <message>
        <source>the disk is full</source>
        <translation>der Datenträger ist voll</translation>
    </message>
    <message>
        <source>the archive ends too early</source>
        <translation>das Archiv endet zu früh</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>abgebrochen</translation>
    </message>
    <message>
        <source>unsupported method or cipher</source>
        <translation>nicht unterstütztes Verfahren oder Chiffre</translation>
    </message>
    <message>
        <source>wrong or missing password</source>
        <translation>falsches oder fehlendes Passwort</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>fehlgeschlagen</translation>
    </message>
    <message>
        <source>the existing archive is damaged</source>
        <translation>das vorhandene Archiv ist beschädigt</translation>
    </message>
    <message>
        <source>the existing file is not a ZIP archive</source>
        <translation>die vorhandene Datei ist kein ZIP-Archiv</translation>
    </message>
    <message>
        <source>nothing to add</source>
        <translation>nichts hinzuzufügen</translation>
    </message>
    <message>
        <source>a file named does not exist</source>
        <translation>eine genannte Datei existiert nicht</translation>
    </message>
    <message>
        <source>the archive could not be written</source>
        <translation>das Archiv konnte nicht geschrieben werden</translation>
    </message>
    <message>
        <source>the archive could not be created</source>
        <translation>das Archiv konnte nicht angelegt werden</translation>
    </message>
    <message>
        <source>some files could not be read</source>
        <translation>einige Dateien konnten nicht gelesen werden</translation>
    </message>
    <message>
        <source>finished with status %1%2: %3</source>
        <translation>beendet mit Status %1%2: %3</translation>
    </message>
    <message>
        <source>no password on standard input</source>
        <translation>kein Passwort auf der Standardeingabe</translation>
    </message>
    <message>
        <source>kivzip: %1 (see kivzip --help)</source>
        <translation>kivzip: %1 (siehe kivzip --help)</translation>
    </message>
    <message>
        <source>kivzip: warning: %1</source>
        <translation>kivzip: Warnung: %1</translation>
    </message>
    <message>
        <source>kivzip: %1, %2 skipped, %3 failed</source>
        <translation>kivzip: %1, %2 übersprungen, %3 fehlgeschlagen</translation>
    </message>
    <message>
        <source>%1 exists. Overwrite? [y]es, [A]ll, [n]o, [N]one, [c]ancel: </source>
        <translation>%1 existiert. Überschreiben? [y] ja, [A] alle, [n] nein, [N] keine, [c] abbrechen: </translation>
    </message>
    <message>
        <source>kivzip: wrong password</source>
        <translation>kivzip: falsches Passwort</translation>
    </message>
    <message>
        <source>Password: </source>
        <translation>Passwort: </translation>
    </message>
    <message>
        <source>%1: 1 subfolder left out (-r takes it in)</source>
        <translation>%1: 1 Unterordner ausgelassen (-r nimmt ihn auf)</translation>
    </message>
    <message>
        <source>%1: %2 subfolders left out (-r takes them in)</source>
        <translation>%1: %2 Unterordner ausgelassen (-r nimmt sie auf)</translation>
    </message>
    <message>
        <source>%1: cannot create the archive: %2</source>
        <translation>%1: das Archiv kann nicht angelegt werden: %2</translation>
    </message>
    <message>
        <source>nothing to add: the archive is never added to itself</source>
        <translation>nichts hinzuzufügen: das Archiv wird nie sich selbst hinzugefügt</translation>
    </message>
    <message>
        <source>%1 updated</source>
        <translation>%1 aktualisiert</translation>
    </message>
    <message>
        <source>Read names stored without the UTF-8 flag in CODEPAGE (CP866, CP1251, CP932, CP936, CP949, CP1252, ... or its number) instead of CP437.</source>
        <translation>Namen ohne UTF-8-Kennzeichen in CODEPAGE lesen (CP866, CP1251, CP932, CP936, CP949, CP1252, ... oder ihre Nummer) statt in CP437.</translation>
    </message>
    <message>
        <source>ARCHIVE [ENTRY ...]</source>
        <translation>ARCHIV [EINTRAG ...]</translation>
    </message>
    <message>
        <source>ARCHIVE PATH ...</source>
        <translation>ARCHIV PFAD ...</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is no code page (try CP866, CP1251 or CP932)</source>
        <translation>&apos;%1&apos; ist keine Codepage (etwa CP866, CP1251 oder CP932)</translation>
    </message>
    <message>
        <source>--aes needs a password: add -e, -P or --password-stdin</source>
        <translation>--aes braucht ein Passwort: -e, -P oder --password-stdin angeben</translation>
    </message>
    <message>
        <source>Options:</source>
        <translation>Optionen:</translation>
    </message>
    <message>
        <source>PASSWORD</source>
        <translation>PASSWORT</translation>
    </message>
    <message>
        <source>CODEPAGE</source>
        <translation>CODEPAGE</translation>
    </message>
    <message>
        <source>PATTERN</source>
        <translation>MUSTER</translation>
    </message>
    <message>
        <source>DIR</source>
        <translation>ORDNER</translation>
    </message>
    <message>
        <source>N</source>
        <translation>N</translation>
    </message>
    <message>
        <source>TEXT</source>
        <translation>TEXT</translation>
    </message>
    <message>
        <source>DAMAGED FIXED</source>
        <translation>BESCHÄDIGT NEU</translation>
    </message>
    <message>
        <source>Writes FIXED, a new archive of every whole entry of DAMAGED (a download cut short, a broken or missing central directory), found by its local headers; each entry is kept only when its CRC checks (encrypted ones: with the password given, else when their data is whole). Each entry left out is named. DAMAGED is never changed; FIXED must not exist. Attributes come from the directory where it still reads; else files get mode 0644.</source>
        <translation>Schreibt NEU, ein neues Archiv aus jedem ganzen Eintrag von BESCHÄDIGT (ein abgebrochener Download, ein kaputtes oder fehlendes zentrales Verzeichnis), gefunden über seine lokalen Header; jeder Eintrag wird nur behalten, wenn seine CRC stimmt (verschlüsselte: mit dem angegebenen Passwort, sonst wenn ihre Daten ganz sind). Jeder weggelassene Eintrag wird genannt. BESCHÄDIGT wird nie verändert; NEU darf nicht existieren. Die Attribute stammen aus dem Verzeichnis, wo es noch lesbar ist; sonst erhalten Dateien den Modus 0644.</translation>
    </message>
    <message>
        <source>repair takes the damaged archive and the name of the new one</source>
        <translation>repair nimmt das beschädigte Archiv und den Namen des neuen</translation>
    </message>
    <message>
        <source>error: %1: left out (%2)</source>
        <translation>Fehler: %1: weggelassen (%2)</translation>
    </message>
    <message>
        <source>%1: kept unchecked (%2)</source>
        <translation>%1: ungeprüft behalten (%2)</translation>
    </message>
    <message>
        <source>kept: %1</source>
        <translation>behalten: %1</translation>
    </message>
    <message>
        <source>error: %1: %2, before the central directory: entries behind it are lost</source>
        <translation>Fehler: %1: %2, vor dem zentralen Verzeichnis: Einträge dahinter sind verloren</translation>
    </message>
    <message>
        <source>error: %1</source>
        <translation>Fehler: %1</translation>
    </message>
    <message>
        <source>error: no entry of %1 is whole; %2 was not written</source>
        <translation>Fehler: kein Eintrag von %1 ist ganz; %2 wurde nicht geschrieben</translation>
    </message>
    <message>
        <source>%1 written; entries kept: %2, left out: %3</source>
        <translation>%1 geschrieben; Einträge behalten: %2, weggelassen: %3</translation>
    </message>
    <message>
        <source>ARCHIVE ENTRY ...</source>
        <translation>ARCHIV EINTRAG ...</translation>
    </message>
    <message>
        <source>ARCHIVE OLD NEW</source>
        <translation>ARCHIV ALT NEU</translation>
    </message>
    <message>
        <source>ARCHIVE [TEXT | -]</source>
        <translation>ARCHIV [TEXT | -]</translation>
    </message>
    <message>
        <source>delete needs at least one entry</source>
        <translation>delete braucht mindestens einen Eintrag</translation>
    </message>
    <message>
        <source>rename takes the archive, the old path and the new one</source>
        <translation>rename nimmt das Archiv, den alten Pfad und den neuen</translation>
    </message>
    <message>
        <source>%1: no entry matches</source>
        <translation>%1: kein Eintrag passt</translation>
    </message>
    <message>
        <source>1 entry deleted</source>
        <translation>1 Eintrag gelöscht</translation>
    </message>
    <message>
        <source>%1 entries deleted</source>
        <translation>%1 Einträge gelöscht</translation>
    </message>
    <message>
        <source>%1: no such entry or folder</source>
        <translation>%1: kein solcher Eintrag oder Ordner</translation>
    </message>
    <message>
        <source>%1 renamed to %2</source>
        <translation>%1 umbenannt in %2</translation>
    </message>
    <message>
        <source>comment cleared</source>
        <translation>Kommentar gelöscht</translation>
    </message>
    <message>
        <source>comment set (%1 bytes)</source>
        <translation>Kommentar gesetzt (%1 Bytes)</translation>
    </message>
    <message>
        <source>standard input cannot be read</source>
        <translation>die Standardeingabe kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>interrupted: nothing was changed</source>
        <translation>unterbrochen: nichts wurde verändert</translation>
    </message>
    <message>
        <source>standard output cannot be written</source>
        <translation>die Standardausgabe kann nicht geschrieben werden</translation>
    </message>
    <message>
        <source>--null goes with -@</source>
        <translation>--null gehört zu -@</translation>
    </message>
    <message>
        <source>kivzip: -@: no path on standard input</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Leave out the entries matching PATTERN; folders stay unless PATTERN names the folder itself.</source>
        <translation>Die Einträge auslassen, die auf MUSTER passen; Ordner bleiben, außer MUSTER nennt den Ordner selbst.</translation>
    </message>
    <message>
        <source>ENTRYs and -x patterns match letters in any case.</source>
        <translation>EINTRÄGE und -x-Muster passen auf Buchstaben in jeder Schreibweise.</translation>
    </message>
    <message>
        <source>Print a line for each entry done.</source>
        <translation>Für jeden erledigten Eintrag eine Zeile ausgeben.</translation>
    </message>
    <message>
        <source>Show the progress in bytes on standard error even when it is no terminal.</source>
        <translation>Den Fortschritt in Bytes auf der Standardfehlerausgabe zeigen, auch wenn sie kein Terminal ist.</translation>
    </message>
    <message>
        <source>Write the entries&apos; bytes to standard output, one after the other, and nothing else there; messages go to standard error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Leave out the first N folders of every path (entries with no more are not extracted).</source>
        <translation>Die ersten N Ordner jedes Pfads weglassen (Einträge mit nicht mehr werden nicht entpackt).</translation>
    </message>
    <message>
        <source>Remove the files added once the archive is written and read back whole; nothing when anything failed; folders only when left empty.</source>
        <translation>Die hinzugefügten Dateien entfernen, sobald das Archiv geschrieben und vollständig zurückgelesen ist; nichts, wenn etwas fehlschlug; Ordner nur, wenn sie leer zurückbleiben.</translation>
    </message>
    <message>
        <source>Print a line for each entry added or updated.</source>
        <translation>Für jeden hinzugefügten oder aktualisierten Eintrag eine Zeile ausgeben.</translation>
    </message>
    <message>
        <source>Read the paths to add from standard input, one a line (after those given).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With -@: the paths end with NUL bytes (find -print0).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SIZE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write a split archive, as zip -s does: parts NAME.z01, NAME.z02, ... and NAME.zip of at most SIZE bytes each; SIZE is a number and k, m or g for KiB, MiB or GiB, m when none; at least 64k.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lists the entries (or those the ENTRYs select, as extract chooses them) with their sizes, times and type names, folders and links (&apos;a -&gt; b&apos;) too, then the archive comment; * marks an encrypted entry. -v adds the method, CRC-32, mode, time to the second and entry comments. Names are shown with control characters escaped; --json gives them exactly, with path, isDir, mode, link, modified and comment, and the archive comment on a last line {&quot;archiveComment&quot;: ...}. An ENTRY that selects nothing is named; the status is then 11 (10 when none selects anything).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Extracts the archive, or the ENTRYs: paths as list shows them, bare file names (in any folder, letters in any case), or patterns (&apos;*.txt&apos;, &apos;docs/*&apos;). A name or pattern with a slash is a path from the archive&apos;s top (&apos;docs/a.txt&apos; is not &apos;old/docs/a.txt&apos;). Existing files are asked about on a terminal and left alone without one, each named. Files and folders get their stored modes (under the umask, without setuid, setgid and sticky) and times, folders once their files are in. Links are made as stored, but a link whose target would lead out of the folder extracted to is refused: it is named in a warning and written as a small file holding its target.</source>
        <translation>Entpackt das Archiv oder die EINTRÄGE: Pfade, wie list sie zeigt, bloße Dateinamen (in jedem Ordner, Buchstaben in jeder Schreibweise) oder Muster (&apos;*.txt&apos;, &apos;docs/*&apos;). Ein Name oder Muster mit Schrägstrich ist ein Pfad ab der Wurzel des Archivs (&apos;docs/a.txt&apos; ist nicht &apos;old/docs/a.txt&apos;). Bei vorhandenen Dateien wird am Terminal nachgefragt, ohne Terminal bleiben sie unverändert, jede wird genannt. Dateien und Ordner erhalten ihre gespeicherten Modi (unter der umask, ohne setuid, setgid und sticky) und Zeiten, Ordner sobald ihre Dateien darin sind. Verknüpfungen werden wie gespeichert angelegt, aber eine, deren Ziel aus dem Zielordner hinausführt, wird abgelehnt: eine Warnung nennt sie, und sie wird als kleine Datei mit ihrem Ziel geschrieben.</translation>
    </message>
    <message>
        <source>Checks every entry (or the ENTRYs, chosen as for extract) without writing anything, naming each that fails.</source>
        <translation>Prüft jeden Eintrag (oder die EINTRÄGE, gewählt wie bei extract), ohne etwas zu schreiben, und nennt jeden fehlerhaften.</translation>
    </message>
    <message>
        <source>Deletes the ENTRYs (paths, bare names or patterns as for extract; a folder with everything under it) from ARCHIVE. Each name that matches nothing is named; when none matches, nothing is written.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Renames the entry OLD to NEW; a folder is renamed with everything under it. NEW may not be taken.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shows the archive comment on standard output; with TEXT sets it (up to 65,535 bytes of UTF-8), with - reads it from standard input (one closing line end dropped); an empty TEXT clears it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>comment takes one text (quote it); unexpected &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>repair needs the damaged archive as a file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--password-stdin needs standard input, which &apos;-&apos; reads the archive from</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-@ and --password-stdin both read standard input</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-p writes to standard output: -d and -j do not apply</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-m reads the archive back before removing anything: not with &apos;-&apos;</source>
        <translation>-m liest das Archiv zurück, bevor es etwas entfernt: nicht mit &apos;-&apos;</translation>
    </message>
    <message>
        <source>--strip-components takes a number of folders, 0 or more</source>
        <translation>--strip-components nimmt eine Zahl von Ordnern, 0 oder mehr</translation>
    </message>
    <message>
        <source>--strip-components does not go with -p or -j</source>
        <translation>--strip-components passt nicht zu -p oder -j</translation>
    </message>
    <message>
        <source>the split size must be from 64k to 4g - 1 (a number with k, m or g)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-s writes the parts of a split archive as files, not to &apos;-&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>extracted: %1</source>
        <translation>entpackt: %1</translation>
    </message>
    <message>
        <source>tested: %1  OK</source>
        <translation>geprüft: %1  OK</translation>
    </message>
    <message>
        <source>skipping: %1 (exists)</source>
        <translation>übersprungen: %1 (existiert)</translation>
    </message>
    <message>
        <source>interrupted: no partial file is left</source>
        <translation>unterbrochen: keine halbe Datei bleibt zurück</translation>
    </message>
    <message>
        <source>added: %1</source>
        <translation>hinzugefügt: %1</translation>
    </message>
    <message>
        <source>updated: %1</source>
        <translation>aktualisiert: %1</translation>
    </message>
    <message>
        <source>-m: nothing was removed, as not everything went well</source>
        <translation>-m: nichts wurde entfernt, da nicht alles gelang</translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation>kein Speicher mehr</translation>
    </message>
    <message>
        <source>the comment cannot be stored</source>
        <translation>der Kommentar kann nicht gespeichert werden</translation>
    </message>
    <message>
        <source>some names matched nothing</source>
        <translation>einige Namen passten auf nichts</translation>
    </message>
    <message>
        <source>refused</source>
        <translation>abgelehnt</translation>
    </message>
    <message>
        <source>interrupted: the archive is written, no source was removed</source>
        <translation>unterbrochen: das Archiv ist geschrieben, keine Quelle wurde entfernt</translation>
    </message>
    <message>
        <source>%1: the archive did not read back whole (%2): no source was removed</source>
        <translation>%1: das Archiv ließ sich nicht vollständig zurücklesen (%2): keine Quelle wurde entfernt</translation>
    </message>
    <message>
        <source>%1: changed since it was added; kept</source>
        <translation>%1: seit dem Hinzufügen verändert; behalten</translation>
    </message>
    <message>
        <source>%1: cannot remove: %2</source>
        <translation>%1: kann nicht entfernt werden: %2</translation>
    </message>
    <message>
        <source>the comment has %1 bytes; an archive holds at most %2 (UTF-8)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the comment may not hold the bytes PK\x05\x06 (the mark of the archive&apos;s end record)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-s writes the parts of a split archive as files, not to a stream</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: cannot be written: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>standard output</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-e asks on the terminal; with a stream use --password-stdin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit status (the job&apos;s status code):
    0  success
    1  (extract, test) done with warnings: an existing file kept, a name made safe,
       a damaged archive read by its local headers with every entry whole
    2  (extract, test) some entries failed: damaged data, a file or folder that
       could not be written
    2  (repair) some entries were left out
    3  (list, extract, test, delete, rename, comment) the archive is damaged or not
       a ZIP archive
    3  (repair) no entry is whole: nothing was written
    4  (list, extract, test) out of memory
    7  (comment) the comment is too long or holds the end record&apos;s mark
    8  (list, extract, test, repair, delete, rename, comment) the archive does not
       exist
    9  (list, extract, test) a code page this system cannot convert
   10  (extract, test, delete, rename) no entry matches the names given
   11  (list, delete, extract, test) some names matched no entry; the others were
       done
   12  (create) nothing matched: no file to add
   13  (create) no file or folder named exists
   14  (create) the archive could not be written (disk full)
   14  (repair) FIXED could not be written (it exists, or the disk is full)
   14  (delete, rename, comment) the archive could not be written
   15  (create) the archive could not be opened or created
   16  (rename) NEW is taken, or is no valid path
   18  (create) some files named are missing or could not be read: the rest was
       written
   50  (extract) the disk is full
   81  (extract, test) an entry uses an unsupported method or cipher
   82  (extract, test) the password is wrong or missing
  100  the command line is wrong
  101  the job could not run (for example an engine is missing)
  102  a password was needed and none could be read
  130  (list, extract, test, create, delete, rename, comment) ended by SIGINT, as
       Ctrl-C sends it: an archive written is as it was, no temporary, lock or
       partly extracted file is left
  143  (list, extract, test, create, delete, rename, comment) ended by SIGTERM: the
       same
Other values are the control&apos;s status codes as listed in kivzip(1).
</source>
        <translation>Exit-Status (der Statuscode des Auftrags):
    0  Erfolg
    1  (extract, test) mit Warnungen fertig: eine vorhandene Datei behalten, ein Name entschärft,
       ein beschädigtes Archiv über seine lokalen Header gelesen, jeder Eintrag ganz
    2  (extract, test) einige Einträge fehlgeschlagen: beschädigte Daten, eine Datei oder
       ein Ordner, die nicht geschrieben werden konnten
    2  (repair) einige Einträge wurden weggelassen
    3  (list, extract, test, delete, rename, comment) das Archiv ist beschädigt oder
       kein ZIP-Archiv
    3  (repair) kein Eintrag ist ganz: nichts wurde geschrieben
    4  (list, extract, test) kein Speicher mehr
    7  (comment) der Kommentar ist zu lang oder enthält die Marke des Endsatzes
    8  (list, extract, test, repair, delete, rename, comment) das Archiv existiert
       nicht
    9  (list, extract, test) eine Codepage, die dieses System nicht umwandeln kann
   10  (extract, test, delete, rename) kein Eintrag passt auf die genannten Namen
   11  (list, delete, extract, test) einige Namen passten auf keinen Eintrag; die übrigen
       wurden erledigt
   12  (create) nichts passte: keine Datei hinzuzufügen
   13  (create) keine genannte Datei und kein genannter Ordner existiert
   14  (create) das Archiv konnte nicht geschrieben werden (Datenträger voll)
   14  (repair) FIXED konnte nicht geschrieben werden (existiert, oder Datenträger voll)
   14  (delete, rename, comment) das Archiv konnte nicht geschrieben werden
   15  (create) das Archiv konnte nicht geöffnet oder angelegt werden
   16  (rename) NEU ist vergeben oder kein gültiger Pfad
   18  (create) einige genannte Dateien fehlen oder waren unlesbar: der Rest wurde
       geschrieben
   50  (extract) der Datenträger ist voll
   81  (extract, test) ein Eintrag nutzt ein nicht unterstütztes Verfahren oder Chiffre
   82  (extract, test) das Passwort ist falsch oder fehlt
  100  die Befehlszeile ist falsch
  101  der Auftrag konnte nicht laufen (zum Beispiel fehlt eine Engine)
  102  ein Passwort war nötig, und keines konnte gelesen werden
  130  (list, extract, test, create, delete, rename, comment) durch SIGINT beendet, wie
       Strg-C es sendet: ein geschriebenes Archiv ist unverändert, keine temporäre,
       Sperr- oder halb entpackte Datei bleibt zurück
  143  (list, extract, test, create, delete, rename, comment) durch SIGTERM beendet:
       ebenso
Andere Werte sind die Statuscodes des Controls, aufgeführt in kivzip(1).
</translation>
    </message>
    <message>
        <source>the options are wrong</source>
        <translation>die Optionen sind falsch</translation>
    </message>
    <message>
        <source>METHOD</source>
        <translation>VERFAHREN</translation>
    </message>
    <message>
        <source>Compress with METHOD: store, deflate (the default), bzip2, lzma, xz or zstd (as WinZip writes it, method 93). Readers need format version 4.6 or 6.3 for all but the first two; unzip 6.0 reads only bzip2 of them.</source>
        <translation>Mit VERFAHREN komprimieren: store, deflate (die Vorgabe), bzip2, lzma, xz oder zstd (wie WinZip es schreibt, Verfahren 93). Leser brauchen für alle außer den ersten beiden die Formatversion 4.6 oder 6.3; unzip 6.0 liest davon nur bzip2.</translation>
    </message>
    <message>
        <source>Replace entries by newer files only; add nothing new.</source>
        <translation>Einträge nur durch neuere Dateien ersetzen; nichts Neues hinzufügen.</translation>
    </message>
    <message>
        <source>Drop the entries whose files are gone, in the same job (as zip -FS).</source>
        <translation>Die Einträge, deren Dateien fehlen, im selben Auftrag entfernen (wie zip -FS).</translation>
    </message>
    <message>
        <source>BITS</source>
        <translation>BITS</translation>
    </message>
    <message>
        <source>Encrypt with AES-256, or with 128 or 192 bits as --aes=128 or --aes=192 ask, instead of the traditional cipher; needs -e, -P or --password-stdin. 7-Zip, bsdtar and kivzip read it; unzip 6.0 and the archive support of some file managers do not.</source>
        <translation>Mit AES-256 verschlüsseln, oder mit 128 oder 192 Bit, wie --aes=128 oder --aes=192 es verlangen, statt mit der herkömmlichen Chiffre; braucht -e, -P oder --password-stdin. 7-Zip, bsdtar und kivzip lesen das; unzip 6.0 und die Archivunterstützung mancher Dateimanager nicht.</translation>
    </message>
    <message>
        <source>-Z takes store, deflate, bzip2, lzma, xz or zstd</source>
        <translation>-Z nimmt store, deflate, bzip2, lzma, xz oder zstd</translation>
    </message>
    <message>
        <source>--aes= takes 128, 192 or 256</source>
        <translation>--aes= nimmt 128, 192 oder 256</translation>
    </message>
    <message>
        <source>-f and -u exclude each other</source>
        <translation>-f und -u schließen einander aus</translation>
    </message>
    <message>
        <source>-j does not go with -Z, -f, --sync or --aes=128/192</source>
        <translation>-j passt nicht zu -Z, -f, --sync oder --aes=128/192</translation>
    </message>
    <message>
        <source>-c, -u, -f, --sync, -j and -m need an archive file, not a stream</source>
        <translation>-c, -u, -f, --sync, -j und -m brauchen eine Archivdatei, keinen Datenstrom</translation>
    </message>
</context>
<context>
    <name>kivzip list</name>
    <message>
        <source>%1: no such archive</source>
        <translation>%1: kein solches Archiv</translation>
    </message>
    <message>
        <source>1 file</source>
        <translation>1 Datei</translation>
    </message>
    <message>
        <source>%1 files</source>
        <translation>%1 Dateien</translation>
    </message>
    <message>
        <source>no entry matches %1</source>
        <translation type="unfinished">kein Eintrag passt auf %1</translation>
    </message>
    <message>
        <source>1 folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 folders</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>symbolic link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Comment:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
