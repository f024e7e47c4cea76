// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the main window remembers from one run to the next: its place, size
// and state, the folder of the last pass opened and the passes opened last.

#include "app/core/RegistryVariables.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kestrava {

class TWindowMemory {
public:
    static constexpr int kRecentFiles = 10;

    // Read now from the program's settings; written when released.
    explicit TWindowMemory(const TSettingsScope& scope);

    // QWidget::saveGeometry's bytes; empty when none was kept.
    QByteArray Geometry() const;
    void SetGeometry(const QByteArray& geometry);
    // Where the open dialog starts: the last pass's folder (empty: none yet).
    QString LastFolder() const;
    // Newest first, at most kRecentFiles, each path once.
    QStringList RecentFiles() const;
    // The pass goes to the top of the list, and its folder becomes the last one.
    void AddRecentFile(const QString& path);
    void RemoveRecentFile(const QString& path);
    void ClearRecentFiles();

private:
    void SetRecentFiles(const QStringList& files);

    TRegistryString geometry_; // base64
    TRegistryString lastFolder_;
    TRegistryString recentFiles_; // one path a line
};

} // namespace kestrava
