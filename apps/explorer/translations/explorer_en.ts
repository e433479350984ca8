<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>explorer::EntryModel</name>
    <message numerus="yes">
        <source>%Ln byte(s)</source>
        <translation>
            <numerusform>%Ln byte</numerusform>
            <numerusform>%Ln bytes</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>explorer::ExplorerWindow</name>
    <message numerus="yes">
        <source>%Ln file(s) extracted into %1.</source>
        <translation>
            <numerusform>%Ln file extracted into %1.</numerusform>
            <numerusform>%Ln files extracted into %1.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln file(s) could not be extracted; the problems are listed below.</source>
        <translation>
            <numerusform>%Ln file could not be extracted; the problem is listed below.</numerusform>
            <numerusform>%Ln files could not be extracted; the problems are listed below.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files and folders added to the archive.</source>
        <translation>
            <numerusform>%Ln file or folder added to the archive.</numerusform>
            <numerusform>%Ln files and folders added to the archive.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln file(s) extracted into %1;</source>
        <translation>
            <numerusform>%Ln file extracted into %1;</numerusform>
            <numerusform>%Ln files extracted into %1;</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln existing file(s) kept.</source>
        <translation>
            <numerusform>%Ln existing file kept.</numerusform>
            <numerusform>%Ln existing files kept.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln damaged file(s) found; the problems are listed below.</source>
        <translation>
            <numerusform>%Ln damaged file found; the problems are listed below.</numerusform>
            <numerusform>%Ln damaged files found; the problems are listed below.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Delete %Ln selected item(s) from the archive?</source>
        <translation>
            <numerusform>Delete %Ln selected item from the archive?</numerusform>
            <numerusform>Delete %Ln selected items from the archive?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln file(s) deleted from the archive.</source>
        <translation>
            <numerusform>%Ln file deleted from the archive.</numerusform>
            <numerusform>%Ln files deleted from the archive.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files and folders added to %1.</source>
        <translation>
            <numerusform>%Ln file or folder added to %1.</numerusform>
            <numerusform>%Ln files and folders added to %1.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>explorer::FilterBar</name>
    <message numerus="yes">
        <source>%1 of %Ln file(s) shown.</source>
        <translation>
            <numerusform>%1 of %Ln file shown.</numerusform>
            <numerusform>%1 of %Ln files shown.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>explorer::JobMessages</name>
    <message numerus="yes">
        <source>%Ln file(s) in the archive.</source>
        <translation>
            <numerusform>%Ln file in the archive.</numerusform>
            <numerusform>%Ln files in the archive.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln file(s) extracted.</source>
        <translation>
            <numerusform>%Ln file extracted.</numerusform>
            <numerusform>%Ln files extracted.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The archive is damaged; %Ln file(s) could be listed.</source>
        <translation>
            <numerusform>The archive is damaged; %Ln file could be listed.</numerusform>
            <numerusform>The archive is damaged; %Ln files could be listed.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln file(s) tested; no errors.</source>
        <translation>
            <numerusform>%Ln file tested; no errors.</numerusform>
            <numerusform>%Ln files tested; no errors.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>explorer::OverwriteDialog</name>
    <message numerus="yes">
        <source>%Ln byte(s)</source>
        <translation>
            <numerusform>%Ln byte</numerusform>
            <numerusform>%Ln bytes</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>explorer::PropertiesDialog</name>
    <message numerus="yes">
        <source>%Ln byte(s)</source>
        <translation>
            <numerusform>%Ln byte</numerusform>
            <numerusform>%Ln bytes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln file(s)</source>
        <translation>
            <numerusform>%Ln file</numerusform>
            <numerusform>%Ln files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln folder(s)</source>
        <translation>
            <numerusform>%Ln folder</numerusform>
            <numerusform>%Ln folders</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 (%Ln file(s))</source>
        <translation>
            <numerusform>%1 (%Ln file)</numerusform>
            <numerusform>%1 (%Ln files)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>not encrypted (%Ln file(s))</source>
        <translation>
            <numerusform>not encrypted (%Ln file)</numerusform>
            <numerusform>not encrypted (%Ln files)</numerusform>
        </translation>
    </message>
</context>
</TS>
