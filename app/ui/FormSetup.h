// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The setup dialog: every option the popup menu does not hold. Its controls
// show and edit the setup options model; they keep no values of their own.

#include "app/core/SetupOptions.h"
#include "app/ui/UiDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <array>
#include <functional>
#include <utility>

namespace kestrava {

class TFormSetup : public QDialog {
public:
    // Messages (a station position Done cannot take) go to messages, or to a
    // message box when there is none.
    TFormSetup(QWidget* parent,
               TSetupOptions& options,
               const TUiDialogs& dialogs,
               QString programFolder,
               MessageSink* messages = nullptr);

    // Shows the dialog modally with the main window's Kepler folder in its edit
    // box. Its controls take effect as they change, so every way out (Done,
    // Escape, the close box) ends it as Done does; true when Done was pressed.
    bool ShowModal(const QString& keplerFolder);
    // The Kepler folder in the edit box.
    QString KeplerFolder() const;
    // The save list follows the pass shown: entries of products its channels
    // do not give are greyed with a tip (their marks stay: the list is kept
    // for the passes to come). Entry i is kSaveListCaptions[i]; an empty
    // list marks nothing.
    void MarkProductsOfThePass(const std::vector<bool>& made);

    TSetupOptions& Options() { return options_; }

    // The colour button and the Browse button, as a click runs them.
    void ColourClick();
    void BrowseClick();
    // Done: ends the dialog, unless the station position typed is none
    // (said, the field focused; the stored position stays meanwhile).
    void DoneClick();
    // Outline files: the file dialog's choice added at the end; the
    // selected one removed.
    void AddOutlineFilesClick();
    void RemoveOutlineFileClick();

    // Escape and the close box.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The dialog's parts, each built with its controls wired to the options.
    QLayout* SaveListColumn();
    QLayout* OptionsColumn();
    QGroupBox* OverlayGroup();
    QGroupBox* IrOffsetGroup();
    QGroupBox* OverlayOffsetGroup(); // kept hidden: the arrow keys nudge the overlay instead
    QGroupBox* KeplerGroup();
    QGroupBox* OutputFolderGroup();
    QGroupBox* MapsGroup();
    // The maps' and outlines' controls from the options (the popup may have
    // switched the lake shores; files may have come or gone).
    void ShowMapsAndOutlines();
    void ShowOutlineFiles();
    // What is wrong with the station position, map area, resolution and map
    // kind shown, and the field to correct; empty when nothing is.
    std::pair<QString, QLineEdit*> MapsProblem() const;
    void ShowMapsProblem();
    // The fields typed, taken when the dialog ends.
    void TakeMapsFields();
    QGroupBox* RadioGroup(const QString& caption,
                          const QString& name,
                          const QStringList& items,
                          int checked,
                          std::function<void(int)> set);
    QSpinBox* UpDown(const QString& name, int low, int high, int value);
    void ShowColour();

    TSetupOptions& options_;
    TUiDialogs dialogs_;
    QString programFolder_;
    QListWidget* saveList_ = nullptr;
    QCheckBox* saveWithOverlay_ = nullptr;
    QCheckBox* crispenRemapped_ = nullptr;
    QCheckBox* correctGeometry_ = nullptr;
    QCheckBox* autoThermal_ = nullptr;
    QPushButton* colour_ = nullptr;
    QLineEdit* keplerPath_ = nullptr;
    MessageSink* messages_ = nullptr;
    QComboBox* mapProducts_ = nullptr;
    std::string mapProductsAtOpen_; // the map kind stored when the dialog opened
    QLineEdit* latitude_ = nullptr;
    QLineEdit* longitude_ = nullptr;
    std::array<QLineEdit*, 4> area_{}; // south, north, west, east
    QLineEdit* resolution_ = nullptr;
    QLabel* mapsProblem_ = nullptr;
    QCheckBox* lakeOutlines_ = nullptr;
    QListWidget* outlineFiles_ = nullptr;
    QPushButton* removeOutline_ = nullptr;
};

} // namespace kestrava
