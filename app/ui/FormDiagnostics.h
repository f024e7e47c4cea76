// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Diagnostics window: the log, a button that copies it to the clipboard
// and one that hides the window (it lives as long as the program).

#include <QPlainTextEdit>
#include <QWidget>

namespace kestrava {

class TFormDiagnostics : public QWidget {
public:
    explicit TFormDiagnostics(QWidget* parent);
    void AppendLine(const QString& line);
    QString Text() const;
    void CopyToClipboard();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* memo_ = nullptr;
};

} // namespace kestrava
