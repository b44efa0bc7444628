// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QCoreApplication;
class QTranslator;

// Loads Qt's own Simplified Chinese texts (qtbase_zh_CN from Qt's translations folder), so the
// standard buttons of message boxes and the context menus of text boxes speak the window's
// language whatever the system's locale. The translator belongs to the application (deleting it
// takes the texts back); null when they are not installed, and the English texts stay.
QTranslator* installQtChinese(QCoreApplication& app);
