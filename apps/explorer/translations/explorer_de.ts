<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>explorer::EntryView</name>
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
    <message>
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
</context>
<context>
    <name>explorer::ExplorerWindow</name>
    <message>
        <source>kivzip explorer</source>
        <translation>kivzip explorer</translation>
    </message>
    <message>
        <source>Open an archive, or drop files here to make one.</source>
        <translation>Öffnen Sie ein Archiv, oder legen Sie Dateien hier ab, um eines anzulegen.</translation>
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
        <source>Open &amp;Entry</source>
        <translation>Eintrag ö&amp;ffnen</translation>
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
        <source>kivzip explorer %1
Lists, extracts and creates ZIP archives.</source>
        <translation>kivzip explorer %1
Zeigt, entpackt und erstellt ZIP-Archive.</translation>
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
        <source>New Archive</source>
        <translation>Neues Archiv</translation>
    </message>
    <message>
        <source>ZIP archives (*.zip)</source>
        <translation>ZIP-Archive (*.zip)</translation>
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
        <source>%n file(s) extracted into %1.</source>
        <translation>
            <numerusform>%n Datei nach %1 entpackt.</numerusform>
            <numerusform>%n Dateien nach %1 entpackt.</numerusform>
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
</context>
<context>
    <name>explorer::JobMessages</name>
    <message numerus="yes">
        <source>%n file(s) added to the archive.</source>
        <translation>
            <numerusform>%n Datei zum Archiv hinzugefügt.</numerusform>
            <numerusform>%n Dateien zum Archiv hinzugefügt.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n file(s) in the archive.</source>
        <translation>
            <numerusform>%n Datei im Archiv.</numerusform>
            <numerusform>%n Dateien im Archiv.</numerusform>
        </translation>
    </message>
    <message>
        <source>The archive does not exist.</source>
        <translation>Das Archiv existiert nicht.</translation>
    </message>
    <message numerus="yes">
        <source>%n file(s) listed, with warnings.</source>
        <translation>
            <numerusform>%n Datei aufgelistet, mit Warnungen.</numerusform>
            <numerusform>%n Dateien aufgelistet, mit Warnungen.</numerusform>
        </translation>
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
        <source>There was nothing to add.</source>
        <translation>Es gab nichts hinzuzufügen.</translation>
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
    <message>
        <source>Adding failed (status %1).</source>
        <translation>Das Hinzufügen ist fehlgeschlagen (Status %1).</translation>
    </message>
    <message numerus="yes">
        <source>%n file(s) extracted.</source>
        <translation>
            <numerusform>%n Datei entpackt.</numerusform>
            <numerusform>%n Dateien entpackt.</numerusform>
        </translation>
    </message>
    <message>
        <source>Extracted, with warnings.</source>
        <translation>Entpackt, mit Warnungen.</translation>
    </message>
    <message>
        <source>Extraction was cancelled.</source>
        <translation>Das Entpacken wurde abgebrochen.</translation>
    </message>
    <message>
        <source>The password is wrong.</source>
        <translation>Das Passwort ist falsch.</translation>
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
    <message>
        <source>The job failed (status %1).</source>
        <translation>Der Auftrag ist fehlgeschlagen (Status %1).</translation>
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
</context>
</TS>
