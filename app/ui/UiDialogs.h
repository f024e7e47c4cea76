// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system dialogs the windows run: the open dialog, the folder chooser and
// the colour dialog. Each is a function so that tests can stand in for the
// user; an empty function runs the Qt dialog.

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace kestrava {

struct TUiDialogs {
    // The chosen channel file, or empty when cancelled; the dialog starts in
    // the folder given (the current one when empty).
    std::function<QString(QWidget* parent, const QString& folder)> openFile;
    // The chosen folder, or empty when cancelled.
    std::function<QString(QWidget* parent, const QString& start, const QString& title)>
        chooseFolder;
    // The colour chosen with OK, or nothing when cancelled.
    std::function<std::optional<QColor>(QWidget* parent, const QColor& initial)> chooseColour;
};

// Fills every empty function with the Qt dialog.
TUiDialogs WithQtDialogs(TUiDialogs dialogs);

} // namespace kestrava
