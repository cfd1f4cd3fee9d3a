#pragma once

#include <QString>

// Qt's own texts (context menus of the edits, the MDI windows' system menu,
// the standard buttons and dialogs) in Portuguese (Brazil), the language of
// the module's texts: Debian's qt6-translations-l10n. Installs the
// translator on the application; false with *error when the catalogue is
// missing or unreadable (the client then goes on in Qt's English).
bool installQtTranslations(QString *error);
