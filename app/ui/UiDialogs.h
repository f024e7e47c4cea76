// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system dialogs the windows run: the open dialog, the folder chooser and
// the colour dialog. Each is a function so that tests can stand in for the
// user; an empty function runs the Qt dialog.

#include <QColor>
#include <QString>
#include <QStringList>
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
    // Existing files (one or several at once), or none when cancelled; the
    // filters as the file dialog takes them ("Outline files (*.kml *.gpx)").
    std::function<QStringList(
        QWidget* parent, const QString& folder, const QString& title, const QStringList& filters)>
        chooseFiles;
    // The file to write (its folder exists), or empty when cancelled.
    std::function<QString(
        QWidget* parent, const QString& start, const QString& title, const QStringList& filters)>
        saveFile;
    // The colour chosen with OK, or nothing when cancelled.
    std::function<std::optional<QColor>(QWidget* parent, const QColor& initial)> chooseColour;
};

// Fills every empty function with the Qt dialog.
TUiDialogs WithQtDialogs(TUiDialogs dialogs);

} // namespace kestrava
