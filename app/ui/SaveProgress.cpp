// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/SaveProgress.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>

namespace kestrava {

namespace {

constexpr const char* kSaving = "Saving files ....";

} // namespace

TSaveProgress::TSaveProgress(QWidget* parent)
    : QProgressDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("FormClosing");
    setWindowTitle("Please wait ...");
    setLabelText(kSaving);
    setCancelButton(nullptr);
    // A moving bar: how many files a save writes depends on what it finds.
    setRange(0, 0);
    setMinimumDuration(0);
    setMinimumWidth(420);
    setWindowModality(Qt::WindowModal);
    setAutoReset(false);
    setAutoClose(false);
    // A progress dialog shows itself a while after it is made unless it is
    // reset: this one shows only while a save runs.
    reset();
    hide();
}

void TSaveProgress::Begin() {
    running_ = true;
    files_ = 0;
    setLabelText(kSaving);
    adjustSize();
    if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
    show();
    raise();
    Paint();
}

void TSaveProgress::End() {
    running_ = false;
    hide();
}

void TSaveProgress::Paint() {
    // Only painting: no click or key reaches the window meanwhile.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TSaveProgress::LogLine(const std::string& line) {
    if (!running_ || line.rfind("Saved ", 0) != 0) return;
    ++files_;
    std::string path = line.substr(6);
    if (const auto points = path.find(" ("); points != std::string::npos) path.resize(points);
    const QFileInfo file(QString::fromStdString(path));
    setLabelText(QString("%1\n%2\nin %3").arg(kSaving, file.fileName(), file.absolutePath()));
    setValue(files_);
    repaint(); // now, whatever the event loop is busy with
}

} // namespace kestrava
