// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File | Make mosaic...: several passes on one map from the window. The user
// lists the passes (files or folders, as kestrava-mosaic takes them), picks
// the product, the projection and the file; the mosaic is made by the same
// code as kestrava-mosaic (MakeMosaicFile) on the window's worker thread, with
// its progress shown and a Cancel, and its result or its failure said.

#include "app/core/MosaicRun.h"
#include "app/ui/UiDialogs.h"
#include "platform/MessageSink.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <atomic>
#include <functional>
#include <memory>

namespace kestrava {

class TFormMosaic : public QDialog {
public:
    // What the dialog needs of the window: the workflow whose settings and
    // pipeline make the mosaic, a way to run a job on the window's worker
    // thread, and where the mosaic's log lines and messages go when it ends.
    struct TWindowSide {
        TPassWorkflow* workflow = nullptr;
        std::function<void(std::function<void()>)> runOnWorker;
        MessageSink* messages = nullptr;
    };
    TFormMosaic(QWidget* parent, TWindowSide window, const TUiDialogs& dialogs);

    // Shows the dialog modally, the pass shown (if any) listed first when the
    // list is empty.
    void ShowModal();
    // The buttons, as a click runs them.
    void AddFilesClick();
    void AddFolderClick();
    void RemoveClick();
    void BrowseClick();
    // Starts the mosaic (false, with the reason said, when the choices make
    // none); it ends later, on the window's thread.
    bool MakeClick();
    void CancelClick();
    bool Running() const { return run_ != nullptr; }
    // What the last mosaic gave (status 0: written).
    const TMosaicOutcome& LastOutcome() const { return last_; }

    // Escape and the close box: while a mosaic is made they cancel it; the
    // dialog closes when it is done.
    void reject() override;

private:
    struct TRun;
    void AddPass(const QString& path);
    void Step(int done, int steps, const QString& what);
    void Finished(const std::shared_ptr<TRun>& run);
    void SetRunning(bool running);
    // The map file when none is typed: beside the first pass, named as
    // kestrava-mosaic names it.
    QString DefaultOut() const;
    void Say(const QString& text, bool problem);
    void Refuse(const std::string& text);

    TWindowSide window_;
    TUiDialogs dialogs_;
    QListWidget* passes_ = nullptr;
    QPushButton* addFiles_ = nullptr;
    QPushButton* addFolder_ = nullptr;
    QPushButton* remove_ = nullptr;
    QComboBox* product_ = nullptr;
    QComboBox* map_ = nullptr;
    QLineEdit* out_ = nullptr;
    QPushButton* browse_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* preview_ = nullptr;
    QPushButton* make_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* close_ = nullptr;
    std::shared_ptr<TRun> run_;
    bool closeWhenDone_ = false;
    TMosaicOutcome last_;
};

} // namespace kestrava
