// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Please wait ..." window of a save: it names each file as it is written
// and is painted again between files, so that it never stands empty while
// products, sidecars and GeoTIFFs are written.

#include <QProgressDialog>
#include <functional>
#include <string>

namespace kestrava {

class TSaveProgress : public QProgressDialog {
public:
    explicit TSaveProgress(QWidget* parent);

    // Shows the window over its parent, runs the save and hides the window.
    template <typename Save> auto Run(Save save) {
        Begin();
        struct THide {
            TSaveProgress* progress;
            ~THide() { progress->End(); }
        } hide{this};
        return save();
    }
    // A log line written while the save runs: a "Saved ..." line names the file.
    void LogLine(const std::string& line);
    bool Running() const { return running_; }
    // Files written by the save that runs or ran last.
    int Files() const { return files_; }

private:
    void Begin();
    void End();
    void Paint();

    bool running_ = false;
    int files_ = 0;
};

} // namespace kestrava
