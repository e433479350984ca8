#pragma once
// Installs the translations of the explorer's texts for the user's language
// (with Qt's own for its standard dialogs). English is the source language;
// its file only carries the plural forms.
class QCoreApplication;

namespace explorer {

void InstallTranslations(QCoreApplication &app);

}  // namespace explorer
