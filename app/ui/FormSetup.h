// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The setup dialog: every option the popup menu does not hold. Its controls
// show and edit the setup options model; they keep no values of their own.

#include "app/core/SetupOptions.h"
#include "app/ui/UiDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <functional>

namespace kestrava {

class TFormSetup : public QDialog {
public:
    TFormSetup(QWidget* parent,
               TSetupOptions& options,
               MessageSink& messages,
               const TUiDialogs& dialogs,
               QString programFolder);

    // Shows the dialog modally with the main window's Kepler folder in its edit
    // box. True when it ended with Done; false for a cancel result (a changed
    // Kepler folder, the close box), after which the program closes.
    bool ShowModal(const QString& keplerFolder);

    TSetupOptions& Options() { return options_; }

    // The colour button and the Browse button, as a click runs them.
    void ColourClick();
    void BrowseClick();
    void DoneClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QGroupBox* RadioGroup(const QString& caption,
                          const QString& name,
                          const QStringList& items,
                          int checked,
                          std::function<void(int)> set);
    QSpinBox* UpDown(const QString& name, int low, int high, int value);
    void ShowColour();

    TSetupOptions& options_;
    MessageSink& messages_;
    TUiDialogs dialogs_;
    QString programFolder_;
    QListWidget* saveList_ = nullptr;
    QCheckBox* saveWithOverlay_ = nullptr;
    QCheckBox* crispenRemapped_ = nullptr;
    QCheckBox* correctGeometry_ = nullptr;
    QCheckBox* autoThermal_ = nullptr;
    QPushButton* colour_ = nullptr;
    QLineEdit* keplerPath_ = nullptr;
};

} // namespace kestrava
