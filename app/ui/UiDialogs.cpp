// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/UiDialogs.h"

#include <QColorDialog>
#include <QFileDialog>

namespace kestrava {

namespace {

// Puts Qt's file, folder and colour choosers behind the function slots of TUiDialogs. Each helper
// blocks until its dialog closes and turns a cancel into an empty string, an empty list or
// nullopt, so callers test the result and never see a dialog code. WithQtDialogs is the way in
// from outside: it fills the slots that are still empty and leaves a function the caller set in
// place.
QString RunOpenDialog(QWidget* parent, const QString& folder) {
    QFileDialog dialog(parent, "Open", folder);
    dialog.setFileMode(QFileDialog::ExistingFile); // the file and its folder must exist
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setSizeGripEnabled(true);
    // "All files" is "*": a Unix file name need not hold a dot.
    dialog.setNameFilters(
        {"Pass files (*6?.bmp *6?.png MSU-MR-?.png product.cbor dataset.json *.cadu *.vcdu)",
         "Channel file set (*6?.bmp *6?.png)",
         "RGB files (*.s_1*.bmp *.s_1*.jpg)",
         "All files (*)"});
    // An accepted dialog without a file counts as a cancel, which keeps front() off an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

QString RunFolderDialog(QWidget* parent, const QString& start, const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title, start);
}

QStringList RunFilesDialog(QWidget* parent,
                           const QString& folder,
                           const QString& title,
                           const QStringList& filters) {
    QFileDialog dialog(parent, title, folder);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setSizeGripEnabled(true);
    dialog.setNameFilters(filters);
    // The cancel has to return here: selectedFiles() does not depend on how the dialog was closed
    // and could still name files.
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

QString RunSaveDialog(QWidget* parent,
                      const QString& start,
                      const QString& title,
                      const QStringList& filters) {
    QFileDialog dialog(parent, title, start);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile also accepts a name that does not exist yet, as a new file needs.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setSizeGripEnabled(true);
    dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

std::optional<QColor> RunColourDialog(QWidget* parent, const QColor& initial) {
    // The custom colour slots start white; the user's choices last while the
    // program runs.
    static const bool whiteSlots = [] {
        for (int i = 0; i < QColorDialog::customCount(); ++i)
            QColorDialog::setCustomColor(i, Qt::white);
        // The value itself is unimportant: it gives the static something to hold, so that the loop
        // runs on the first call only.
        return true;
    }();
    Q_UNUSED(whiteSlots);
    QColorDialog dialog(initial, parent);
    // nullopt keeps a cancel apart from OK pressed on the unchanged initial colour.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.selectedColor();
}

} // namespace

TUiDialogs WithQtDialogs(TUiDialogs dialogs) {
    if (!dialogs.openFile) dialogs.openFile = RunOpenDialog;
    if (!dialogs.chooseFolder) dialogs.chooseFolder = RunFolderDialog;
    if (!dialogs.chooseFiles) dialogs.chooseFiles = RunFilesDialog;
    if (!dialogs.saveFile) dialogs.saveFile = RunSaveDialog;
    if (!dialogs.chooseColour) dialogs.chooseColour = RunColourDialog;
    return dialogs;
}

} // namespace kestrava
