#pragma once
// The main window: product tabs over a scrolling picture, the status bar, the
// File menu, and the "Please wait ..." window while saving. The pass itself is
// the workflow's; this window only shows it and forwards the user's requests.

#include "app/core/PassWorkflow.h"

#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QScrollArea>
#include <QTabBar>
#include <QTimer>
#include <memory>
#include <optional>

namespace kestrava {

class TFormClosing : public QDialog {
public:
    explicit TFormClosing(QWidget* parent);
};

class TFormKestrava : public QMainWindow, public TWorkflowView {
public:
    static constexpr int kStartDelayMs = 1000;

    // unattended: message boxes never wait, and closing reports its result
    // through ExitStatus() instead of boxes.
    TFormKestrava(const TWorkflowEnvironment& environment,
                  std::vector<std::string> parameters,
                  bool unattended);
    ~TFormKestrava() override;

    TPassWorkflow& Workflow() { return *workflow_; }
    // 0 when the command line's pass was processed and every product saved.
    int ExitStatus() const { return exitStatus_; }

    // TWorkflowView
    void SetStatusText(const std::string& text) override;
    void SetBusy(bool busy) override;
    void SetCaption(const std::string& caption) override;
    void SetTabs(const std::vector<std::string>& captions) override;
    void ShowPicture(int tab, const TExtBitmap& picture) override;
    void CentreView(int width, int height) override;
    void Maximise() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StartTimerTick();
    void OpenFile();
    void Fail(const std::string& reason);

    std::unique_ptr<TPassWorkflow> workflow_;
    std::vector<std::string> parameters_;
    bool unattended_;
    bool shown_ = false;
    bool updatingTabs_ = false;
    int exitStatus_ = 0;
    QTabBar* tabs_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* picture_ = nullptr;
    QTimer startTimer_;
    TFormClosing* closing_ = nullptr;
};

// A 24-bit (B, G, R) or 8-bit grey image as a QImage that owns its pixels.
QImage ToQImage(const TExtBitmap& bitmap);

} // namespace kestrava
