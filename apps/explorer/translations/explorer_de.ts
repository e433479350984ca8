<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>explorer::EntryModel</name>
    <message>
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Encrypted</source>
        <translation>Verschlüsselt</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Packed</source>
        <translation>Gepackt</translation>
    </message>
    <message>
        <source>Ratio</source>
        <translation>Rate</translation>
    </message>
    <message>
        <source>Modified</source>
        <translation>Geändert</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message numerus="yes">
        <source>%Ln byte(s)</source>
        <translation>
            <numerusform>%Ln Byte</numerusform>
            <numerusform>%Ln Bytes</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>explorer::EntryView</name>
    <message>
        <source>No name matches “%1”.</source>
        <translation>Kein Name passt zu „%1“.</translation>
    </message>
</context>
<context>
    <name>explorer::EntryWriteBack</name>
    <message>
        <source>Update the Archive?</source>
        <translation>Archiv aktualisieren?</translation>
    </message>
    <message>
        <source>%1 was changed in another program.</source>
        <translation>%1 wurde in einem anderen Programm geändert.</translation>
    </message>
    <message>
        <source>Update the archive with the changed file?</source>
        <translation>Das Archiv mit der geänderten Datei aktualisieren?</translation>
    </message>
    <message>
        <source>&amp;Update</source>
        <translation>&amp;Aktualisieren</translation>
    </message>
    <message>
        <source>&amp;Keep the Archive</source>
        <translation>Archiv &amp;belassen</translation>
    </message>
</context>
<context>
    <name>explorer::ExplorerWindow</name>
    <message>
        <source>kivzip explorer</source>
        <translation>kivzip explorer</translation>
    </message>
    <message>
        <source>Entry</source>
        <translation>Eintrag</translation>
    </message>
    <message>
        <source>Problem</source>
        <translation>Problem</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Open…</source>
        <translation>Ö&amp;ffnen …</translation>
    </message>
    <message>
        <source>&amp;New Archive…</source>
        <translation>&amp;Neues Archiv …</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Archive</source>
        <translation>&amp;Archiv</translation>
    </message>
    <message>
        <source>&amp;Extract…</source>
        <translation>&amp;Entpacken …</translation>
    </message>
    <message>
        <source>Ctrl+E</source>
        <translation>Ctrl+E</translation>
    </message>
    <message>
        <source>Add &amp;Files…</source>
        <translation>&amp;Dateien hinzufügen …</translation>
    </message>
    <message>
        <source>Ctrl+Shift+A</source>
        <translation>Ctrl+Shift+A</translation>
    </message>
    <message>
        <source>Add F&amp;older…</source>
        <translation>&amp;Ordner hinzufügen …</translation>
    </message>
    <message>
        <source>Ctrl+Shift+F</source>
        <translation>Ctrl+Shift+F</translation>
    </message>
    <message>
        <source>Ctrl+Return</source>
        <translation>Ctrl+Return</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>&amp;Folders</source>
        <translation>&amp;Ordner</translation>
    </message>
    <message>
        <source>Ctrl+T</source>
        <translation>Ctrl+T</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>&amp;Alles auswählen</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;Über</translation>
    </message>
    <message>
        <source>About kivzip explorer</source>
        <translation>Über kivzip explorer</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Archiv</translation>
    </message>
    <message>
        <source>%1 — kivzip explorer</source>
        <translation>%1 — kivzip explorer</translation>
    </message>
    <message>
        <source>The archive does not exist.</source>
        <translation>Das Archiv existiert nicht.</translation>
    </message>
    <message>
        <source>&amp;Extract All…</source>
        <translation>Alles &amp;entpacken …</translation>
    </message>
    <message>
        <source>&amp;Extract Selected…</source>
        <translation>Auswahl &amp;entpacken …</translation>
    </message>
    <message>
        <source>Open Archive</source>
        <translation>Archiv öffnen</translation>
    </message>
    <message>
        <source>ZIP archives (*.zip *.ZIP *.jar *.apk *.odt *.docx *.xlsx *.epub);;All files (*)</source>
        <translation>ZIP-Archive (*.zip *.ZIP *.jar *.apk *.odt *.docx *.xlsx *.epub);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Extract Into</source>
        <translation>Entpacken nach</translation>
    </message>
    <message>
        <source>Add Files</source>
        <translation>Dateien hinzufügen</translation>
    </message>
    <message>
        <source>Add Folder</source>
        <translation>Ordner hinzufügen</translation>
    </message>
    <message numerus="yes">
        <source>%Ln file(s) extracted into %1.</source>
        <translation>
            <numerusform>%Ln Datei nach %1 entpackt.</numerusform>
            <numerusform>%Ln Dateien nach %1 entpackt.</numerusform>
        </translation>
    </message>
    <message>
        <source>No temporary folder could be made.</source>
        <translation>Es konnte kein temporärer Ordner angelegt werden.</translation>
    </message>
    <message>
        <source>No application opens this type of file.</source>
        <translation>Keine Anwendung öffnet diese Art von Datei.</translation>
    </message>
    <message>
        <source>Opened %1.</source>
        <translation>%1 geöffnet.</translation>
    </message>
    <message>
        <source>Open &amp;Recent</source>
        <translation>Zu&amp;letzt geöffnet</translation>
    </message>
    <message>
        <source>Open E&amp;ntry</source>
        <translation>Eintrag ö&amp;ffnen</translation>
    </message>
    <message>
        <source>Name &amp;Encoding</source>
        <translation>Kodierung der &amp;Namen</translation>
    </message>
    <message>
        <source>&lt;h3&gt;kivzip explorer %1&lt;/h3&gt;&lt;p&gt;Lists, extracts and creates ZIP archives.&lt;/p&gt;&lt;p&gt;Drop files on the window to add them; drag entries out to extract them; double-click an entry to open it.&lt;/p&gt;</source>
        <translation>&lt;h3&gt;kivzip explorer %1&lt;/h3&gt;&lt;p&gt;Zeigt, entpackt und erstellt ZIP-Archive.&lt;/p&gt;&lt;p&gt;Legen Sie Dateien auf dem Fenster ab, um sie hinzuzufügen; ziehen Sie Einträge heraus, um sie zu entpacken; ein Doppelklick öffnet einen Eintrag.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&amp;DOS Latin (CP437, the default)</source>
        <translation>&amp;DOS Latein (CP437, Standard)</translation>
    </message>
    <message>
        <source>DOS &amp;Cyrillic (CP866)</source>
        <translation>DOS &amp;Kyrillisch (CP866)</translation>
    </message>
    <message>
        <source>Windows C&amp;yrillic (CP1251)</source>
        <translation>Windows K&amp;yrillisch (CP1251)</translation>
    </message>
    <message>
        <source>&amp;Windows Western (CP1252)</source>
        <translation>&amp;Windows Westeuropäisch (CP1252)</translation>
    </message>
    <message>
        <source>DOS W&amp;estern (CP850)</source>
        <translation>DOS W&amp;esteuropäisch (CP850)</translation>
    </message>
    <message>
        <source>&amp;Japanese (CP932)</source>
        <translation>&amp;Japanisch (CP932)</translation>
    </message>
    <message>
        <source>Chinese, &amp;Simplified (CP936)</source>
        <translation>Chinesisch, &amp;vereinfacht (CP936)</translation>
    </message>
    <message>
        <source>Chinese, &amp;Traditional (CP950)</source>
        <translation>Chinesisch, &amp;traditionell (CP950)</translation>
    </message>
    <message>
        <source>&amp;Korean (CP949)</source>
        <translation>K&amp;oreanisch (CP949)</translation>
    </message>
    <message>
        <source>No recent archives</source>
        <translation>Keine zuletzt geöffneten Archive</translation>
    </message>
    <message>
        <source>%1 does not exist.</source>
        <translation>%1 existiert nicht.</translation>
    </message>
    <message numerus="yes">
        <source>%Ln file(s) could not be extracted; the problems are listed below.</source>
        <translation>
            <numerusform>%Ln Datei konnte nicht entpackt werden; das Problem steht unten.</numerusform>
            <numerusform>%Ln Dateien konnten nicht entpackt werden; die Probleme stehen unten.</numerusform>
        </translation>
    </message>
    <message>
        <source>The file does not exist.</source>
        <translation>Die Datei existiert nicht.</translation>
    </message>
    <message>
        <source>Nothing was added; the problems are listed below.</source>
        <translation>Nichts wurde hinzugefügt; die Probleme stehen unten.</translation>
    </message>
    <message>
        <source>Added %1 to the archive.</source>
        <translation>%1 wurde dem Archiv hinzugefügt.</translation>
    </message>
    <message numerus="yes">
        <source>%Ln files and folders added to the archive.</source>
        <translation>
            <numerusform>%Ln Datei oder Ordner dem Archiv hinzugefügt.</numerusform>
            <numerusform>%Ln Dateien und Ordner dem Archiv hinzugefügt.</numerusform>
        </translation>
    </message>
    <message>
        <source>Added to the archive, except what is listed below.</source>
        <translation>Dem Archiv hinzugefügt, außer dem unten Aufgeführten.</translation>
    </message>
    <message>
        <source>Extracting into %1…</source>
        <translation>Entpacken nach %1 …</translation>
    </message>
    <message>
        <source>Adding to %1…</source>
        <translation>Hinzufügen zu %1 …</translation>
    </message>
    <message>
        <source>Opening %1…</source>
        <translation>%1 wird geöffnet …</translation>
    </message>
    <message>
        <source>%1 could not be opened.</source>
        <translation>%1 konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>Drop files here to make a new archive, or open one with %1.</source>
        <translation>Legen Sie Dateien hier ab, um ein neues Archiv anzulegen, oder öffnen Sie eines mit %1.</translation>
    </message>
    <message>
        <source>No archive is open.</source>
        <translation>Kein Archiv ist geöffnet.</translation>
    </message>
    <message>
        <source>Drop files here to add them to %1.</source>
        <translation>Legen Sie Dateien hier ab, um sie %1 hinzuzufügen.</translation>
    </message>
    <message numerus="yes">
        <source>%Ln file(s) extracted into %1;</source>
        <translation>
            <numerusform>%Ln Datei nach %1 entpackt;</numerusform>
            <numerusform>%Ln Dateien nach %1 entpackt;</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln existing file(s) kept.</source>
        <translation>
            <numerusform>%Ln vorhandene Datei behalten.</numerusform>
            <numerusform>%Ln vorhandene Dateien behalten.</numerusform>
        </translation>
    </message>
    <message>
        <source>Cancel the Job?</source>
        <translation>Auftrag abbrechen?</translation>
    </message>
    <message>
        <source>A job is still running. Cancel it and close the window?</source>
        <translation>Ein Auftrag läuft noch. Abbrechen und das Fenster schließen?</translation>
    </message>
    <message>
        <source>Extract &amp;Here</source>
        <translation>&amp;Hier entpacken</translation>
    </message>
    <message>
        <source>&amp;Test</source>
        <translation>&amp;Testen</translation>
    </message>
    <message>
        <source>&amp;Rename…</source>
        <translation>&amp;Umbenennen…</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 von %2</translation>
    </message>
    <message>
        <source>Wrong Password</source>
        <translation>Falsches Passwort</translation>
    </message>
    <message>
        <source>The password for %1 is wrong. Enter the right one:</source>
        <translation>Das Passwort für %1 ist falsch. Geben Sie das richtige ein:</translation>
    </message>
    <message>
        <source>Testing %1…</source>
        <translation>%1 wird getestet…</translation>
    </message>
    <message numerus="yes">
        <source>%Ln damaged file(s) found; the problems are listed below.</source>
        <translation>
            <numerusform>%Ln beschädigte Datei gefunden; die Probleme stehen unten.</numerusform>
            <numerusform>%Ln beschädigte Dateien gefunden; die Probleme stehen unten.</numerusform>
        </translation>
    </message>
    <message>
        <source>Delete Entries</source>
        <translation>Einträge löschen</translation>
    </message>
    <message>
        <source>Delete %1 from the archive?</source>
        <translation>%1 aus dem Archiv löschen?</translation>
    </message>
    <message numerus="yes">
        <source>Delete %Ln selected item(s) from the archive?</source>
        <translation>
            <numerusform>%Ln ausgewähltes Element aus dem Archiv löschen?</numerusform>
            <numerusform>%Ln ausgewählte Elemente aus dem Archiv löschen?</numerusform>
        </translation>
    </message>
    <message>
        <source>Deleting from %1…</source>
        <translation>Aus %1 wird gelöscht…</translation>
    </message>
    <message numerus="yes">
        <source>%Ln file(s) deleted from the archive.</source>
        <translation>
            <numerusform>%Ln Datei aus dem Archiv gelöscht.</numerusform>
            <numerusform>%Ln Dateien aus dem Archiv gelöscht.</numerusform>
        </translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Umbenennen</translation>
    </message>
    <message>
        <source>New path in the archive:</source>
        <translation>Neuer Pfad im Archiv:</translation>
    </message>
    <message>
        <source>Renaming %1…</source>
        <translation>%1 wird umbenannt…</translation>
    </message>
    <message>
        <source>Renamed %1 to %2.</source>
        <translation>%1 in %2 umbenannt.</translation>
    </message>
    <message>
        <source>F&amp;ilter Names…</source>
        <translation>Namen f&amp;iltern…</translation>
    </message>
    <message>
        <source>&amp;Properties…</source>
        <translation>&amp;Eigenschaften…</translation>
    </message>
    <message>
        <source>Alt+Return</source>
        <translation>Alt+Return</translation>
    </message>
    <message>
        <source>Saving the comment of %1…</source>
        <translation>Der Kommentar von %1 wird gespeichert…</translation>
    </message>
    <message>
        <source>The archive&apos;s comment was removed.</source>
        <translation>Der Kommentar des Archivs wurde entfernt.</translation>
    </message>
    <message>
        <source>The archive&apos;s comment was saved.</source>
        <translation>Der Kommentar des Archivs wurde gespeichert.</translation>
    </message>
    <message>
        <source>The archive&apos;s password is not known; the entry was not updated.</source>
        <translation>Das Passwort des Archivs ist nicht bekannt; der Eintrag wurde nicht aktualisiert.</translation>
    </message>
    <message>
        <source>Updating %1 in the archive…</source>
        <translation>%1 wird im Archiv aktualisiert…</translation>
    </message>
    <message>
        <source>%1 was updated in the archive.</source>
        <translation>%1 wurde im Archiv aktualisiert.</translation>
    </message>
    <message>
        <source>Reading %1…</source>
        <translation>%1 wird gelesen…</translation>
    </message>
    <message>
        <source>Opening was cancelled.</source>
        <translation>Das Öffnen wurde abgebrochen.</translation>
    </message>
    <message>
        <source>Added %1 to %2.</source>
        <translation>%1 wurde %2 hinzugefügt.</translation>
    </message>
    <message numerus="yes">
        <source>%Ln files and folders added to %1.</source>
        <translation>
            <numerusform>%Ln Datei oder Ordner %1 hinzugefügt.</numerusform>
            <numerusform>%Ln Dateien und Ordner %1 hinzugefügt.</numerusform>
        </translation>
    </message>
    <message>
        <source>Open &amp;With…</source>
        <translation>Öffnen &amp;mit…</translation>
    </message>
    <message>
        <source>The program could not be started.</source>
        <translation>Das Programm konnte nicht gestartet werden.</translation>
    </message>
</context>
<context>
    <name>explorer::FilterBar</name>
    <message>
        <source>&amp;Filter:</source>
        <translation>&amp;Filter:</translation>
    </message>
    <message>
        <source>Part of a name, or a pattern such as *.txt</source>
        <translation>Teil eines Namens oder ein Muster wie *.txt</translation>
    </message>
    <message>
        <source>Close the filter and show every entry</source>
        <translation>Filter schließen und alle Einträge zeigen</translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln file(s) shown.</source>
        <translation>
            <numerusform>%1 von %Ln Datei angezeigt.</numerusform>
            <numerusform>%1 von %Ln Dateien angezeigt.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>explorer::JobMessages</name>
    <message numerus="yes">
        <source>%Ln file(s) in the archive.</source>
        <translation>
            <numerusform>%Ln Datei im Archiv.</numerusform>
            <numerusform>%Ln Dateien im Archiv.</numerusform>
        </translation>
    </message>
    <message>
        <source>The archive does not exist.</source>
        <translation>Das Archiv existiert nicht.</translation>
    </message>
    <message>
        <source>The archive was written.</source>
        <translation>Das Archiv wurde geschrieben.</translation>
    </message>
    <message>
        <source>Adding was cancelled; the archive is unchanged.</source>
        <translation>Das Hinzufügen wurde abgebrochen; das Archiv ist unverändert.</translation>
    </message>
    <message>
        <source>A file to add does not exist.</source>
        <translation>Eine hinzuzufügende Datei existiert nicht.</translation>
    </message>
    <message>
        <source>A file to add could not be read.</source>
        <translation>Eine hinzuzufügende Datei konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The archive could not be written.</source>
        <translation>Das Archiv konnte nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>The archive is damaged; it was left unchanged.</source>
        <translation>Das Archiv ist beschädigt; es blieb unverändert.</translation>
    </message>
    <message numerus="yes">
        <source>%Ln file(s) extracted.</source>
        <translation>
            <numerusform>%Ln Datei entpackt.</numerusform>
            <numerusform>%Ln Dateien entpackt.</numerusform>
        </translation>
    </message>
    <message>
        <source>Extraction was cancelled.</source>
        <translation>Das Entpacken wurde abgebrochen.</translation>
    </message>
    <message>
        <source>No entry matched.</source>
        <translation>Kein Eintrag passte.</translation>
    </message>
    <message>
        <source>The disk is full.</source>
        <translation>Der Datenträger ist voll.</translation>
    </message>
    <message>
        <source>The archive ends early; it is cut short.</source>
        <translation>Das Archiv endet zu früh; es ist abgeschnitten.</translation>
    </message>
    <message>
        <source>The archive uses a method this program cannot read.</source>
        <translation>Das Archiv verwendet ein Verfahren, das dieses Programm nicht lesen kann.</translation>
    </message>
    <message>
        <source>The archive is damaged or could not be read.</source>
        <translation>Das Archiv ist beschädigt oder konnte nicht gelesen werden.</translation>
    </message>
    <message numerus="yes">
        <source>The archive is damaged; %Ln file(s) could be listed.</source>
        <translation>
            <numerusform>Das Archiv ist beschädigt; %Ln Datei konnte aufgelistet werden.</numerusform>
            <numerusform>Das Archiv ist beschädigt; %Ln Dateien konnten aufgelistet werden.</numerusform>
        </translation>
    </message>
    <message>
        <source>This is no ZIP archive, or it is too damaged to be read.</source>
        <translation>Dies ist kein ZIP-Archiv, oder es ist zu stark beschädigt, um gelesen zu werden.</translation>
    </message>
    <message>
        <source>There was not enough memory; the archive is unchanged.</source>
        <translation>Der Speicher reichte nicht; das Archiv ist unverändert.</translation>
    </message>
    <message>
        <source>There was not enough memory to extract.</source>
        <translation>Der Speicher reichte zum Entpacken nicht.</translation>
    </message>
    <message>
        <source>The chosen name encoding is not available on this system.</source>
        <translation>Die gewählte Kodierung der Namen ist auf diesem System nicht verfügbar.</translation>
    </message>
    <message>
        <source>The password was wrong or not given; encrypted files were not extracted.</source>
        <translation>Das Passwort war falsch oder fehlte; verschlüsselte Dateien wurden nicht entpackt.</translation>
    </message>
    <message>
        <source>The job was cancelled; the archive is unchanged.</source>
        <translation>Der Auftrag wurde abgebrochen; das Archiv ist unverändert.</translation>
    </message>
    <message>
        <source>No entry matched; the archive is unchanged.</source>
        <translation>Kein Eintrag passte; das Archiv ist unverändert.</translation>
    </message>
    <message>
        <source>That name is taken or not valid; the archive is unchanged.</source>
        <translation>Der Name ist vergeben oder ungültig; das Archiv ist unverändert.</translation>
    </message>
    <message>
        <source>The archive could not be changed: %1.</source>
        <translation>Das Archiv konnte nicht geändert werden: %1.</translation>
    </message>
    <message numerus="yes">
        <source>%Ln file(s) tested; no errors.</source>
        <translation>
            <numerusform>%Ln Datei getestet; keine Fehler.</numerusform>
            <numerusform>%Ln Dateien getestet; keine Fehler.</numerusform>
        </translation>
    </message>
    <message>
        <source>The test was cancelled.</source>
        <translation>Der Test wurde abgebrochen.</translation>
    </message>
    <message>
        <source>The job failed: %1.</source>
        <translation>Der Auftrag ist fehlgeschlagen: %1.</translation>
    </message>
    <message>
        <source>The comment is too long; the archive is unchanged.</source>
        <translation>Der Kommentar ist zu lang; das Archiv bleibt unverändert.</translation>
    </message>
</context>
<context>
    <name>explorer::NewArchiveDialog</name>
    <message>
        <source>New Archive</source>
        <translation>Neues Archiv</translation>
    </message>
    <message>
        <source>&amp;Name:</source>
        <translation>&amp;Name:</translation>
    </message>
    <message>
        <source>&amp;Browse…</source>
        <translation>&amp;Durchsuchen…</translation>
    </message>
    <message>
        <source>&amp;Location:</source>
        <translation>&amp;Ort:</translation>
    </message>
    <message>
        <source>&amp;Method:</source>
        <translation>&amp;Verfahren:</translation>
    </message>
    <message>
        <source>9 (smallest)</source>
        <translation>9 (am kleinsten)</translation>
    </message>
    <message>
        <source>Le&amp;vel:</source>
        <translation>&amp;Stufe:</translation>
    </message>
    <message>
        <source>&amp;Encrypt with a password</source>
        <translation>Mit einem Passwort verschlüsse&amp;ln</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>&amp;Passwort:</translation>
    </message>
    <message>
        <source>&amp;Repeat:</source>
        <translation>&amp;Wiederholen:</translation>
    </message>
    <message>
        <source>&amp;Cipher:</source>
        <translation>Vers&amp;chlüsselung:</translation>
    </message>
    <message>
        <source>&amp;Split into parts of</source>
        <translation>In &amp;Teile aufteilen zu</translation>
    </message>
    <message>
        <source> MiB</source>
        <translation> MiB</translation>
    </message>
    <message>
        <source>&amp;Files and folders (drop them here):</source>
        <translation>Dateien &amp;und Ordner (hierher ziehen):</translation>
    </message>
    <message>
        <source>Add F&amp;iles…</source>
        <translation>Dat&amp;eien hinzufügen…</translation>
    </message>
    <message>
        <source>Add F&amp;older…</source>
        <translation>Ordner hin&amp;zufügen…</translation>
    </message>
    <message>
        <source>Remo&amp;ve</source>
        <translation>Ent&amp;fernen</translation>
    </message>
    <message>
        <source>C&amp;reate</source>
        <translation>E&amp;rstellen</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Archiv</translation>
    </message>
    <message>
        <source>Location of the Archive</source>
        <translation>Ort des Archivs</translation>
    </message>
    <message>
        <source>Add Files</source>
        <translation>Dateien hinzufügen</translation>
    </message>
    <message>
        <source>Add Folder</source>
        <translation>Ordner hinzufügen</translation>
    </message>
    <message>
        <source>(none)</source>
        <translation>(keine)</translation>
    </message>
    <message>
        <source>%1 (fastest)</source>
        <translation>%1 (am schnellsten)</translation>
    </message>
    <message>
        <source>%1 (fast)</source>
        <translation>%1 (schnell)</translation>
    </message>
    <message>
        <source>%1 (normal)</source>
        <translation>%1 (normal)</translation>
    </message>
    <message>
        <source>%1 (good)</source>
        <translation>%1 (gut)</translation>
    </message>
    <message>
        <source>%1 (smallest)</source>
        <translation>%1 (am kleinsten)</translation>
    </message>
    <message>
        <source>The traditional cipher is weak: anyone determined can read the files. Choose it only for readers that lack AES. The names of the files stay readable.</source>
        <translation>Die herkömmliche Verschlüsselung ist schwach: Wer es darauf anlegt, kann die Dateien lesen. Wählen Sie sie nur für Programme ohne AES. Die Namen der Dateien bleiben lesbar.</translation>
    </message>
    <message>
        <source>Some readers, among them older programs and the ZIP support built into some systems, lack AES and cannot open these files. The names of the files stay readable.</source>
        <translation>Manche Programme, darunter ältere und die in manche Systeme eingebaute ZIP-Unterstützung, kennen kein AES und können diese Dateien nicht öffnen. Die Namen der Dateien bleiben lesbar.</translation>
    </message>
    <message>
        <source>The archive needs a name.</source>
        <translation>Das Archiv braucht einen Namen.</translation>
    </message>
    <message>
        <source>The name cannot hold a folder; choose the folder under Location.</source>
        <translation>Der Name kann keinen Ordner enthalten; wählen Sie den Ordner unter Ort.</translation>
    </message>
    <message>
        <source>Enter the password twice.</source>
        <translation>Geben Sie das Passwort zweimal ein.</translation>
    </message>
    <message>
        <source>The passwords differ.</source>
        <translation>Die Passwörter sind verschieden.</translation>
    </message>
    <message>
        <source>Enter the password again under Repeat.</source>
        <translation>Geben Sie das Passwort unter Wiederholen noch einmal ein.</translation>
    </message>
    <message>
        <source>An archive of this name exists; a split archive can only be a new one.</source>
        <translation>Ein Archiv dieses Namens gibt es schon; ein aufgeteiltes Archiv kann nur neu erstellt werden.</translation>
    </message>
    <message>
        <source>A split archive is written in one go: its files and folders must come from one folder.</source>
        <translation>Ein aufgeteiltes Archiv wird in einem Zug geschrieben: Seine Dateien und Ordner müssen aus einem Ordner kommen.</translation>
    </message>
    <message>
        <source>Add the files and folders to put in the archive.</source>
        <translation>Fügen Sie die Dateien und Ordner für das Archiv hinzu.</translation>
    </message>
    <message>
        <source>An archive of this name exists: the files are added to it.</source>
        <translation>Ein Archiv dieses Namens gibt es schon: Die Dateien werden ihm hinzugefügt.</translation>
    </message>
    <message>
        <source>The folder %1 cannot be made.</source>
        <translation>Der Ordner %1 kann nicht angelegt werden.</translation>
    </message>
</context>
<context>
    <name>explorer::OpenWithDialog</name>
    <message>
        <source>The command has a quote that is not closed.</source>
        <translation>Im Befehl ist ein Anführungszeichen nicht geschlossen.</translation>
    </message>
    <message>
        <source>The command names no program.</source>
        <translation>Der Befehl nennt kein Programm.</translation>
    </message>
    <message>
        <source>Open With</source>
        <translation>Öffnen mit</translation>
    </message>
    <message>
        <source>Open %1 (%2) with:</source>
        <translation>%1 (%2) öffnen mit:</translation>
    </message>
    <message>
        <source>No application is known for this type.</source>
        <translation>Für diesen Typ ist keine Anwendung bekannt.</translation>
    </message>
    <message>
        <source>&amp;Other program or command:</source>
        <translation>&amp;Anderes Programm oder anderer Befehl:</translation>
    </message>
    <message>
        <source>A program, or a command line with %f for the file</source>
        <translation>Ein Programm oder eine Befehlszeile mit %f für die Datei</translation>
    </message>
    <message>
        <source>&amp;Browse…</source>
        <translation>&amp;Durchsuchen…</translation>
    </message>
    <message>
        <source>Choose a Program</source>
        <translation>Programm auswählen</translation>
    </message>
    <message>
        <source>No program %1 was found.</source>
        <translation>Kein Programm %1 gefunden.</translation>
    </message>
</context>
<context>
    <name>explorer::OverwriteDialog</name>
    <message numerus="yes">
        <source>%Ln byte(s)</source>
        <translation>
            <numerusform>%Ln Byte</numerusform>
            <numerusform>%Ln Bytes</numerusform>
        </translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>File Exists</source>
        <translation>Datei vorhanden</translation>
    </message>
    <message>
        <source>&lt;b&gt;%1&lt;/b&gt; already exists in %2. Replace it with the file from the archive?</source>
        <translation>&lt;b&gt;%1&lt;/b&gt; gibt es in %2 bereits. Durch die Datei aus dem Archiv ersetzen?</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Modified</source>
        <translation>Geändert</translation>
    </message>
    <message>
        <source>%1 (newer)</source>
        <translation>%1 (neuer)</translation>
    </message>
    <message>
        <source>Existing file:</source>
        <translation>Vorhandene Datei:</translation>
    </message>
    <message>
        <source>From the archive:</source>
        <translation>Aus dem Archiv:</translation>
    </message>
    <message>
        <source>New &amp;name:</source>
        <translation>Neuer &amp;Name:</translation>
    </message>
    <message>
        <source>Do the same for &amp;every remaining file</source>
        <translation>Für &amp;alle weiteren Dateien ebenso</translation>
    </message>
    <message>
        <source>&amp;Overwrite</source>
        <translation>Ü&amp;berschreiben</translation>
    </message>
    <message>
        <source>&amp;Skip</source>
        <translation>Übe&amp;rspringen</translation>
    </message>
    <message>
        <source>&amp;Rename</source>
        <translation>&amp;Umbenennen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>A file of that name exists too.</source>
        <translation>Auch eine Datei dieses Namens gibt es schon.</translation>
    </message>
    <message>
        <source>A name without a folder, please.</source>
        <translation>Bitte einen Namen ohne Ordner.</translation>
    </message>
</context>
<context>
    <name>explorer::PropertiesDialog</name>
    <message numerus="yes">
        <source>%Ln byte(s)</source>
        <translation>
            <numerusform>%Ln Byte</numerusform>
            <numerusform>%Ln Byte</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 (%2 bytes)</source>
        <translation>%1 (%2 Byte)</translation>
    </message>
    <message>
        <source>AES-256</source>
        <translation>AES-256</translation>
    </message>
    <message>
        <source>AES-192</source>
        <translation>AES-192</translation>
    </message>
    <message>
        <source>AES-128</source>
        <translation>AES-128</translation>
    </message>
    <message>
        <source>traditional cipher (weak)</source>
        <translation>herkömmliche Verschlüsselung (schwach)</translation>
    </message>
    <message>
        <source>a cipher this program cannot open</source>
        <translation>eine Verschlüsselung, die dieses Programm nicht öffnen kann</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keine</translation>
    </message>
    <message>
        <source>Properties of %1</source>
        <translation>Eigenschaften von %1</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Folder:</source>
        <translation>Ordner:</translation>
    </message>
    <message>
        <source>Archive size:</source>
        <translation>Archivgröße:</translation>
    </message>
    <message>
        <source>Modified:</source>
        <translation>Geändert:</translation>
    </message>
    <message>
        <source>Contents:</source>
        <translation>Inhalt:</translation>
    </message>
    <message numerus="yes">
        <source>%Ln file(s)</source>
        <translation>
            <numerusform>%Ln Datei</numerusform>
            <numerusform>%Ln Dateien</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln folder(s)</source>
        <translation>
            <numerusform>%Ln Ordner</numerusform>
            <numerusform>%Ln Ordner</numerusform>
        </translation>
    </message>
    <message>
        <source>Unpacked size:</source>
        <translation>Entpackte Größe:</translation>
    </message>
    <message>
        <source>Packed size:</source>
        <translation>Gepackte Größe:</translation>
    </message>
    <message>
        <source>Space saved:</source>
        <translation>Platz gespart:</translation>
    </message>
    <message numerus="yes">
        <source>%1 (%Ln file(s))</source>
        <translation>
            <numerusform>%1 (%Ln Datei)</numerusform>
            <numerusform>%1 (%Ln Dateien)</numerusform>
        </translation>
    </message>
    <message>
        <source>Methods:</source>
        <translation>Verfahren:</translation>
    </message>
    <message numerus="yes">
        <source>not encrypted (%Ln file(s))</source>
        <translation>
            <numerusform>nicht verschlüsselt (%Ln Datei)</numerusform>
            <numerusform>nicht verschlüsselt (%Ln Dateien)</numerusform>
        </translation>
    </message>
    <message>
        <source>Encryption:</source>
        <translation>Verschlüsselung:</translation>
    </message>
    <message>
        <source>&amp;Comment:</source>
        <translation>&amp;Kommentar:</translation>
    </message>
    <message>
        <source>The archive cannot be written, so its comment stays.</source>
        <translation>Das Archiv ist schreibgeschützt; sein Kommentar bleibt, wie er ist.</translation>
    </message>
    <message>
        <source>strong encryption (AES or 3DES)</source>
        <translation>starke Verschlüsselung (AES oder 3DES)</translation>
    </message>
</context>
<context>
    <name>explorer::WriterMethods</name>
    <message>
        <source>Deflate</source>
        <translation>Deflate</translation>
    </message>
    <message>
        <source>Store</source>
        <translation>Speichern</translation>
    </message>
</context>
<context>
    <name>frmOverwrite</name>
    <message>
        <source>File Exists</source>
        <translation>Datei vorhanden</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Ja</translation>
    </message>
    <message>
        <source>Yes to &amp;All</source>
        <translation>Ja für &amp;alle</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;Nein</translation>
    </message>
    <message>
        <source>No to All</source>
        <translation>Nein für alle</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
</context>
<context>
    <name>frmPassword</name>
    <message>
        <source>Enter Password</source>
        <translation>Passwort eingeben</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Passwort:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Please enter a password.</source>
        <translation>Bitte geben Sie ein Passwort ein.</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Lists, extracts and creates ZIP archives.</source>
        <translation>Zeigt, entpackt und erstellt ZIP-Archive.</translation>
    </message>
    <message>
        <source>archive</source>
        <translation>archiv</translation>
    </message>
    <message>
        <source>The archive to open.</source>
        <translation>Das zu öffnende Archiv.</translation>
    </message>
    <message>
        <source>[ARCHIVE]</source>
        <translation>[ARCHIV]</translation>
    </message>
    <message>
        <source>Save a picture of the window to FILE and quit.</source>
        <translation>Ein Bild des Fensters in DATEI speichern und beenden.</translation>
    </message>
    <message>
        <source>FILE</source>
        <translation>DATEI</translation>
    </message>
    <message>
        <source>Extract the archive into DIR in the window, asking about existing files, then quit (exit status 1 when something could not be extracted).</source>
        <translation>Das Archiv im Fenster nach ORDNER entpacken, bei vorhandenen Dateien nachfragen, dann beenden (Exit-Status 1, wenn etwas nicht entpackt werden konnte).</translation>
    </message>
    <message>
        <source>DIR</source>
        <translation>ORDNER</translation>
    </message>
</context>
</TS>
