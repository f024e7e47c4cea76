// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/FormDiagnostics.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <QShortcut>

namespace kestrava {

// Keeps log text in a read-only box inside a window of its own. AppendLine adds to it whether or
// not the window is showing, and the Close button and Escape merely hide the window, so the text
// is still there when it is opened again. Each showing moves the view back to the line starts and
// down to the newest line.
TFormDiagnostics::TFormDiagnostics(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("FormDiagnostics");
    setWindowTitle("Kestrava - Diagnostics");
    resize(674, 545);
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName("Memo");
    memo_->setReadOnly(true);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap); // both scroll bars
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* copy = new QPushButton("Copy to Clipboard", this);
    copy->setObjectName("ButtonCopy");
    copy->setToolTip("Copy text to the clipboard");
    auto* close = new QPushButton("Close", this);
    close->setObjectName("ButtonClose");
    connect(copy, &QPushButton::clicked, this, [this] { CopyToClipboard(); });
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    // Escape closes this window as it closes a dialog, and only this one.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::hide);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(copy);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memo_, 1);
    layout->addLayout(buttons);
}

void TFormDiagnostics::AppendLine(const QString& line) {
    // A long line does not carry the view sideways.
    QScrollBar* across = memo_->horizontalScrollBar();
    // Read before the append and put back after it, because appending can move the horizontal
    // position.
    const int left = across->value();
    memo_->appendPlainText(line);
    across->setValue(left);
}

void TFormDiagnostics::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The beginnings of the lines, and the latest of them.
    memo_->horizontalScrollBar()->setValue(0);
    // The maximum is asked for at each showing, since lines added while the window was hidden have
    // changed it.
    memo_->verticalScrollBar()->setValue(memo_->verticalScrollBar()->maximum());
}

QString TFormDiagnostics::Text() const {
    return memo_->toPlainText();
}

void TFormDiagnostics::CopyToClipboard() {
    // The selection only shows the user what was copied; the clipboard text is taken from the
    // whole memo, not from the selection.
    memo_->selectAll();
    QApplication::clipboard()->setText(memo_->toPlainText());
}

} // namespace kestrava
