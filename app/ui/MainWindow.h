// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: product tabs over a scrolling picture, the status bar's
// read-out, the main and popup menus, file drops, the wheel and the arrow-key
// nudge of the overlay, and the "Please wait ..." window while saving. The pass
// itself is the workflow's; this window only shows it and forwards the user's
// requests.

#include "app/core/PassWorkflow.h"
#include "app/ui/PictureView.h"
#include "app/ui/SaveProgress.h"
#include "app/ui/UiDialogs.h"
#include "app/ui/WindowMessages.h"
#include "app/ui/WindowMemory.h"

#include <QActionGroup>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QScrollArea>
#include <QTabBar>
#include <QProgressBar>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace kestrava {

class TFormSetup;
class TFormMosaic;
class TPassRunner;
struct TPassRun;
class TFormDiagnostics;
class TAboutBoxMZR;

class TFormKestrava : public QMainWindow, public TWorkflowView {
public:
    static constexpr int kStartDelayMs = 1000;
    // The size of a first start, before any is remembered.
    static constexpr QSize kFirstSize{1024, 720};

    // The command line's options: the pass to open first and its switches
    // (an unattended run never makes a window).
    TFormKestrava(const TWorkflowEnvironment& environment,
                  TRunOptions options,
                  TUiDialogs dialogs = {});
    ~TFormKestrava() override;

    TPassWorkflow& Workflow() { return *workflow_; }
    // Runs the pipeline on a worker thread from now on (the program does; a
    // window made without it runs each pass on the window's thread, one call
    // at a time, as tests of everything else want it). A request while a run is in flight waits;
    // only the latest waiting one runs.
    void RunInBackground();
    bool Running() const;
    // Spins the event loop until no run is in flight (or the time is up);
    // true when none is.
    bool WaitForRun(int timeoutMs = 60000);
    QProgressBar* RunProgress() const { return progress_; }
    // Each new log line also goes here (the standard error echo).
    void SetLogEcho(std::function<void(const std::string&)> echo) { logEcho_ = std::move(echo); }

    // How the picture is sized in its scroll box.
    using TViewMode = TPictureView::TMode;
    TViewMode ViewMode() const { return view_->Mode(); }
    double ZoomFactor() const { return view_->Scale(); }

    // The widgets, for the tests and the screenshot tool.
    QTabBar* Tabs() const { return tabs_; }
    TPictureView* ScrollBox() const { return view_; }
    QLabel* Picture() const { return picture_; }
    QMenu* PopupMenu() const { return popup_; }
    QMenu* ClutMenu() const { return clutMenu_; }
    QAction* Action(const QString& objectName) const;
    TFormSetup* Setup() const { return setup_; }
    TFormMosaic* Mosaic() const { return mosaic_; }
    TFormDiagnostics* Diagnostics() const { return diagnostics_; }
    TAboutBoxMZR* About() const { return about_; }
    QMenu* RecentMenu() const { return recentMenu_; }
    // The notices of the pass shown (element sets), as the status bar has them.
    QLabel* NoticeLabel() const { return notice_; }
    // The status read-out for a position in the picture control.
    QString ReadoutAt(QPoint controlPosition) const;
    // Drops these local files on the scroll box, as a drag and drop would.
    void DropFiles(const QStringList& paths);
    // Opens the popup menu at a position in the picture control (not modal
    // when the tests ask; the user's right click runs it modally).
    void ShowPopupMenu(QPoint controlPosition, bool modal = true);

    // TWorkflowView
    void SetStatusText(const std::string& text) override;
    void SetBusy(bool busy) override;
    void SetCaption(const std::string& caption) override;
    void SetTabs(const std::vector<std::string>& captions) override;
    void SetTabsShown(const std::vector<bool>& shown) override;
    void ShowPicture(int tab, const TExtBitmap& picture) override;
    void CentreView(int width, int height) override;
    void Maximise() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void BuildCentral();
    void BuildStatusBar();
    void BuildMenus();
    void BuildFileMenu();
    void BuildOptionsMenu();
    void BuildHelpMenu();
    void BuildPopupMenu();
    void BuildClutMenu();
    void BuildViewMenu();
    void BuildRecentMenu();
    void ShowKeys();
    void StartTimerTick();
    void OpenFile();
    void OpenFolder();
    // Saves the pass shown (into folder, when given) with the progress window;
    // the status bar and the log say how many products went where, a failure
    // is a message box. True when nothing failed.
    bool SaveShown(const std::string& folder = {});
    void ExportToFolder();
    // Processes a pass the user asked for; a failure is a message box in
    // the window and a log line.
    bool OpenPass(const std::string& path, int tab);
    void ReportOpenFailure(const std::string& path, const std::string& reason);
    // A pass made (or not) for the user: the recent list, or the failure said.
    void PassMade(const std::string& path, bool made);
    // Where the runs' messages go: notices to the status bar, the rest to boxes.
    MessageSink& RunMessages();
    void ShowSetup();
    // The worker thread, made when first needed (a mosaic may come first).
    TPassRunner& Worker();
    void OpenSupport();
    void UpdatePopupVisibility(int tab);
    void UpdatePopupChecks();
    bool KeyDown(QKeyEvent* event);
    void AppendLog(const std::string& line);
    void SayNotice(const std::string& line);
    // A pass other than the one shown is about to be made.
    void NewPass(const std::string& path);

    // Sees every key of the window before its controls do.
    class TKeyPreview : public QObject {
    public:
        explicit TKeyPreview(TFormKestrava* window) : window_(window) {}
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        TFormKestrava* window_;
    };

    std::unique_ptr<TKeyPreview> keyPreview_;
    // Before the workflow, which sends its messages here.
    std::unique_ptr<TWindowMessages> windowMessages_;
    QLabel* notice_ = nullptr; // the pass's notices, at the right of the status bar
    QStringList notices_;
    std::vector<std::string> heldNotices_; // until the log starts
    std::unique_ptr<TPassWorkflow> workflow_;
    // After the workflow: it goes first, ending a run in flight, while the
    // pipeline that run uses still exists.
    std::unique_ptr<TPassRunner> runner_;
    QProgressBar* progress_ = nullptr;
    bool busy_ = false;
    bool closeAfterRun_ = false;
    bool saving_ = false;
    void RunFinished(std::shared_ptr<TPassRun> run);
    // After the workflow, whose settings store it writes to: released first.
    std::unique_ptr<TWindowMemory> memory_;
    bool geometryRemembered_ = false;
    QMenu* recentMenu_ = nullptr;
    TRunOptions options_;
    TUiDialogs dialogs_;
    MessageSink* messages_ = nullptr;
    std::function<void(const std::string&)> logEcho_;
    bool shown_ = false;
    bool closed_ = false;
    bool updatingTabs_ = false;
    QTabBar* tabs_ = nullptr;
    TPictureView* view_ = nullptr;
    QLabel* picture_ = nullptr;
    QMenu* popup_ = nullptr;
    QMenu* clutMenu_ = nullptr;
    QMenu* histogramMenu_ = nullptr;
    QMenu* sharpeningMenu_ = nullptr;
    QAction* boundaries_ = nullptr;
    QAction* lakes_ = nullptr;
    QAction* negative_ = nullptr;
    std::array<QAction*, 5> histogramItems_{};
    std::array<QAction*, 3> directionItems_{};
    std::array<QAction*, 3> sharpeningItems_{};
    QActionGroup* clutGroup_ = nullptr;
    QTimer startTimer_;
    TSaveProgress* closing_ = nullptr;
    TFormSetup* setup_ = nullptr;
    TFormMosaic* mosaic_ = nullptr;
    TFormDiagnostics* diagnostics_ = nullptr;
    TAboutBoxMZR* about_ = nullptr;
};

// A 24-bit (B, G, R) or 8-bit grey image as a QImage that owns its pixels.
QImage ToQImage(const TExtBitmap& bitmap);

} // namespace kestrava
