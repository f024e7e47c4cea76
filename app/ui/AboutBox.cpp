// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/AboutBox.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace kestrava {

// Shows a modal box with the program's icon, name, version, notice and web site, and opens the
// site on a left click. The site is a plain QLabel, so the box installs itself as that label's
// event filter and catches the click there. The label keeps the text as given, only trimmed;
// WebSiteUrl completes it at the click, putting https in front when the text has no scheme and
// leaving any other scheme alone.
QUrl WebSiteUrl(const QString& site) {
    const QString text = site.trimmed();
    const QUrl url(text);
    if (url.scheme().isEmpty()) return QUrl("https://" + text);
    return url;
}

TAboutBoxMZR::TAboutBoxMZR(QWidget* parent, const QString& version, const QString& webSite)
    : QDialog(parent) {
    setObjectName("AboutBox");
    setWindowTitle(QString("About ") + kProductName);
    setModal(true);

    auto* icon = new QLabel(this);
    QIcon programIcon = QApplication::windowIcon();
    // A program without a window icon gets the style's desktop icon, so the place is not left
    // blank.
    if (programIcon.isNull()) programIcon = style()->standardIcon(QStyle::SP_DesktopIcon);
    icon->setPixmap(programIcon.pixmap(48, 48));

    auto* product = new QLabel(kProductName, this);
    product->setObjectName("ProductName");
    QFont bold = product->font();
    bold.setBold(true);
    // Relative to the widget's own font: 10 points become 15.
    bold.setPointSizeF(bold.pointSizeF() * 1.5);
    product->setFont(bold);

    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    versionLine_ = program + ", V" + version + ", " + kProductComment;
    auto* versionLabel = new QLabel(versionLine_, this);
    versionLabel->setObjectName("Version");
    auto* notice = new QLabel(kLegalNotice, this);
    notice->setObjectName("Copyright");

    webSite_ = new QLabel(webSite.trimmed(), this);
    // An empty site hides the label, so there is nothing to click and no gap in the layout.
    webSite_->setVisible(!webSite_->text().isEmpty());
    webSite_->setObjectName("WebSite");
    QFont underlined = webSite_->font();
    underlined.setUnderline(true);
    webSite_->setFont(underlined);
    QPalette palette = webSite_->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 139)); // dark blue
    webSite_->setPalette(palette);
    webSite_->setCursor(Qt::PointingHandCursor);
    webSite_->installEventFilter(this);

    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(product);
    texts->addWidget(versionLabel);
    texts->addWidget(notice);
    texts->addWidget(webSite_);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ok);
    // The box takes the size its contents ask for and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Acts on the release of the left button and returns true to end the event there. The cast relies
// on the event type having been tested first. All other events go on to QDialog.
bool TAboutBoxMZR::eventFilter(QObject* watched, QEvent* event) {
    if (watched == webSite_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        QDesktopServices::openUrl(WebSiteUrl(webSite_->text()));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kestrava
