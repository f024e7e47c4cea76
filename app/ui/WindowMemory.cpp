// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/WindowMemory.h"

#include <QFileInfo>

namespace kestrava {

// Keeps the geometry, the last folder and the recent files as three text settings, decoded on each
// read and encoded on each change, so there is no parsed copy to keep in step. Adding or removing
// a path reads the list, edits it and stores it back through SetRecentFiles.
TWindowMemory::TWindowMemory(const TSettingsScope& scope)
    : geometry_(scope, "WindowGeometry", ""), lastFolder_(scope, "LastFolder", ""),
      recentFiles_(scope, "RecentFiles", "") {}

QByteArray TWindowMemory::Geometry() const {
    return QByteArray::fromBase64(QByteArray::fromStdString(geometry_.value));
}

void TWindowMemory::SetGeometry(const QByteArray& geometry) {
    geometry_.value = geometry.toBase64().toStdString();
}

QString TWindowMemory::LastFolder() const {
    return QString::fromStdString(lastFolder_.value);
}

QStringList TWindowMemory::RecentFiles() const {
    QStringList files;
    // Stored text with blank lines, repeats or too many entries is trimmed here; of a repeated
    // path the first stays.
    for (const QString& line : QString::fromStdString(recentFiles_.value).split('\n'))
        if (!line.isEmpty() && !files.contains(line) && files.size() < kRecentFiles) files << line;
    return files;
}

void TWindowMemory::SetRecentFiles(const QStringList& files) {
    recentFiles_.value = files.mid(0, kRecentFiles).join('\n').toStdString();
}

void TWindowMemory::AddRecentFile(const QString& path) {
    const QFileInfo file(path);
    const QString full = file.absoluteFilePath();
    QStringList files = RecentFiles();
    // Removing first moves a known path up: adding B to A, B gives B, A.
    files.removeAll(full);
    files.prepend(full);
    SetRecentFiles(files);
    lastFolder_.value = file.absolutePath().toStdString();
}

void TWindowMemory::RemoveRecentFile(const QString& path) {
    QStringList files = RecentFiles();
    // Compares the text exactly, so pass the absolute form that AddRecentFile stored.
    files.removeAll(path);
    SetRecentFiles(files);
}

void TWindowMemory::ClearRecentFiles() {
    recentFiles_.value.clear();
}

} // namespace kestrava
