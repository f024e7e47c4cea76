// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The about box: product name, version line, notice and the web site.

#include <QDialog>
#include <QLabel>
#include <QUrl>

namespace kestrava {

inline constexpr const char* kProductName = "Kestrava";
inline constexpr const char* kProductComment = "Meteor-M LRPT picture processing";
inline constexpr const char* kLegalNotice = "Copyright \u00a9 the Kestrava developers";

// The web address to open for a site text: the web scheme in front when the
// text has none.
QUrl WebSiteUrl(const QString& site);

class TAboutBoxMZR : public QDialog {
public:
    // webSite: the address shown (and opened when clicked); none when empty.
    TAboutBoxMZR(QWidget* parent, const QString& version, const QString& webSite);
    QLabel* WebSiteLabel() const { return webSite_; }
    // "<program file>, V<version>, <comment>".
    QString VersionLine() const { return versionLine_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* webSite_ = nullptr;
    QString versionLine_;
};

} // namespace kestrava
