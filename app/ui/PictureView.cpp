// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/PictureView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace kestrava {

namespace {

// Zoom steps, as factors of the natural size.
constexpr double kZoomSteps[] = {
    1.0 / 16, 1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3, 1.0 / 2, 2.0 / 3, 1.0, 1.5, 2, 3, 4, 6, 8, 16};
// A scale this close to a step counts as that step.
constexpr double kSameStep = 1.001;
// One notch of a standard wheel.
constexpr int kNotch = 120;

// Walks the step table one entry per notch and takes any start scale, not only a table value: from
// a fitted 0.4, one notch up gives 1/2 and one down gives 1/3. Past either end the scale stays as
// it is, and zero notches return it unchanged.
double NextZoomStep(double scale, int notches) {
    for (; notches > 0; --notches) {
        // The table must stay in ascending order: the first entry above the scale is then the
        // nearest one. From 1.0 the search asks for more than 1.001 and finds 1.5.
        const auto* next = std::find_if(std::begin(kZoomSteps),
                                        std::end(kZoomSteps),
                                        [&](double s) { return s > scale * kSameStep; });
        if (next == std::end(kZoomSteps)) break;
        scale = *next;
    }
    for (; notches < 0; ++notches) {
        // The same search from the large end, so the first smaller entry is the nearest below: 1.0
        // gives 2/3.
        const auto next = std::find_if(std::rbegin(kZoomSteps),
                                       std::rend(kZoomSteps),
                                       [&](double s) { return s < scale / kSameStep; });
        if (next == std::rend(kZoomSteps)) break;
        scale = *next;
    }
    return scale;
}

// The picture: a label that, when scaled, paints only the part it has to
// show, scaled from the image (a label scales the whole image into a cache
// first, gigabytes for a zoomed pass of 6000 lines).
class TPicture : public QLabel {
protected:
    void paintEvent(QPaintEvent* event) override {
        if (!hasScaledContents()) {
            QLabel::paintEvent(event);
            return;
        }
        const QPixmap image = pixmap();
        if (image.isNull() || width() <= 0 || height() <= 0) return;
        QPainter painter(this);
        const QRectF target = event->rect();
        // Image pixels per label pixel: an image 6000 wide in a label 1500 wide gives 4, so an
        // exposed strip at x 100, 200 wide, is read from image x 400, 800 wide.
        const double sx = static_cast<double>(image.width()) / width();
        const double sy = static_cast<double>(image.height()) / height();
        const QRectF source(
            target.x() * sx, target.y() * sy, target.width() * sx, target.height() * sy);
        // Smoothing is on only where the picture is shrunk in some direction; enlarged pixels keep
        // their hard edges.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, sx > 1.0 || sy > 1.0);
        painter.drawPixmap(target, image, source);
    }
};

} // namespace

TPictureView::TPictureView(QWidget* parent) : QScrollArea(parent) {
    // Apply alone decides the label's size; a resizable widget would be stretched to the viewport
    // instead.
    setWidgetResizable(false);
    setAlignment(Qt::AlignCenter);
    picture_ = new TPicture;
    picture_->setObjectName("Picture");
    picture_->setCursor(Qt::CrossCursor);
    picture_->setMouseTracking(true);
    // Mouse and wheel events over the picture go to the label, so the view gets them through
    // eventFilter.
    picture_->installEventFilter(this);
    // The scroll area takes ownership of the label and deletes it.
    setWidget(picture_);
}

void TPictureView::SetImage(const QImage& image) {
    // Stored before Apply, which computes the label's size from it. Mode and zoom step carry over
    // from the previous image.
    imageSize_ = image.size();
    picture_->setPixmap(QPixmap::fromImage(image));
    Apply();
}

double TPictureView::FitScale() const {
    if (imageSize_.isEmpty()) return 1.0;
    // The whole picture fits, so no scroll bar takes room from it.
    const QSize room = maximumViewportSize();
    // The tighter side decides: an image of 2000 x 6000 in a room of 1000 x 900 gives min(0.5,
    // 0.15) = 0.15. The result may exceed 1, so a small image is enlarged to fit.
    return std::min(static_cast<double>(room.width()) / imageSize_.width(),
                    static_cast<double>(room.height()) / imageSize_.height());
}

double TPictureView::Scale() const {
    switch (mode_) {
    case TMode::Fit:
        return FitScale();
    case TMode::Zoom:
        return zoom_;
    case TMode::Natural:
        break;
    }
    return 1.0;
}

// Turns the mode, the zoom step and the image size into the label's size. Whatever changes one of
// them has to call this afterwards, or the label keeps its old size.
void TPictureView::Apply() {
    if (imageSize_.isEmpty()) {
        picture_->setScaledContents(false);
        picture_->adjustSize();
        return;
    }
    if (mode_ == TMode::Natural) {
        // With scaling off, the label paints through QLabel's own code, one image pixel to one
        // label pixel.
        picture_->setScaledContents(false);
        picture_->resize(imageSize_);
        return;
    }
    const double scale = Scale();
    // Fit rounds down, so that the picture never needs a scroll bar.
    const auto side = [&](int pixels) {
        const double scaled = pixels * scale;
        // 333 pixels at 0.3 are 99.9: 99 in Fit, 100 in Zoom. The lower limit keeps a thin image
        // visible: 5 pixels at 1/16 would round to 0.
        return std::max(
            1, static_cast<int>(mode_ == TMode::Fit ? std::floor(scaled) : std::lround(scaled)));
    };
    picture_->setScaledContents(true);
    picture_->resize(side(imageSize_.width()), side(imageSize_.height()));
}

void TPictureView::ZoomBy(int notches, QPoint viewportPosition) {
    if (imageSize_.isEmpty() || notches == 0) return;
    // Taken before Apply resizes the label, as the mouse position below refers to the old size.
    // Apply gives a non-empty image at least one pixel a side, so neither division meets zero.
    const QSize shown = picture_->size();
    // The image point under the mouse stays under the mouse.
    const QPoint onPicture = picture_->mapFrom(viewport(), viewportPosition);
    const double imageX = static_cast<double>(onPicture.x()) * imageSize_.width() / shown.width();
    const double imageY = static_cast<double>(onPicture.y()) * imageSize_.height() / shown.height();
    // Scale must be read while the old mode is still set, so that zooming out of Fit starts from
    // the fitted scale.
    zoom_ = NextZoomStep(Scale(), notches);
    mode_ = TMode::Zoom;
    Apply();
    // Image x 1000 at a zoom of 2 lies at label x 2000; with the mouse at viewport x 300 the bar
    // goes to 1700. This follows Apply because the bar clamps to its range, which depends on the
    // label's size.
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(imageX * zoom_)) -
                                    viewportPosition.x());
    verticalScrollBar()->setValue(static_cast<int>(std::lround(imageY * zoom_)) -
                                  viewportPosition.y());
}

void TPictureView::ZoomBy(int notches) {
    ZoomBy(notches, viewport()->rect().center());
}

void TPictureView::ShowNaturalSize() {
    mode_ = TMode::Natural;
    zoom_ = 1.0;
    Apply();
}

void TPictureView::ShowFit() {
    mode_ = TMode::Fit;
    zoom_ = 1.0;
    Apply();
}

void TPictureView::ToggleFit() {
    mode_ = mode_ == TMode::Natural ? TMode::Fit : TMode::Natural;
    zoom_ = 1.0;
    Apply();
}

void TPictureView::CentreOn(int width, int height) {
    // Half of what does not fit: a width of 3000 in a viewport of 1000 scrolls to 1000. For a
    // smaller picture the value is negative and the bar clamps it to its minimum.
    horizontalScrollBar()->setValue((width - viewport()->width()) / 2);
    verticalScrollBar()->setValue((height - viewport()->height()) / 2);
}

QPoint TPictureView::ImagePixel(QPoint controlPosition) const {
    const QSize shown = picture_->size();
    if (imageSize_.isEmpty() || shown.isEmpty() || shown == imageSize_) return controlPosition;
    const auto scale = [](int position, int image, int control) {
        // Floor, not truncation, keeps positions left of or above the picture outside it: at
        // double size, -1 becomes -0.5 and then -1, not 0. The result is not clamped to the image.
        return static_cast<int>(std::floor(static_cast<double>(position) * image / control));
    };
    return {scale(controlPosition.x(), imageSize_.width(), shown.width()),
            scale(controlPosition.y(), imageSize_.height(), shown.height())};
}

void TPictureView::Wheel(QWheelEvent* event) {
    event->accept();
    if (event->modifiers() & Qt::ControlModifier) {
        // Whole notches; a touchpad's small steps add up to one.
        const QPoint angle = event->angleDelta();
        pendingZoom_ += angle.y() != 0 ? angle.y() : angle.x();
        // Division truncates towards zero and the rest keeps its sign: steps of 50, 50 and 50 give
        // one notch and leave 30, while -130 gives -1 and leaves -10.
        const int notches = pendingZoom_ / kNotch;
        pendingZoom_ -= notches * kNotch;
        // The event may come from another widget, so its global position is mapped to the
        // viewport. With no whole notch yet, ZoomBy does nothing.
        ZoomBy(notches, viewport()->mapFromGlobal(event->globalPosition().toPoint()));
        return;
    }
    // A touchpad gives pixels, a wheel angles (one notch, 120, scrolls 120
    // pixels); either may be sideways (a tilt wheel, a two-finger swipe).
    QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() : event->pixelDelta();
    // Shift turns a plain wheel sideways: down scrolls right, as the
    // platform's own views do; a delta that is already sideways stays so.
    if ((event->modifiers() & Qt::ShiftModifier) && delta.x() == 0) delta = QPoint(delta.y(), 0);
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
}

void TPictureView::wheelEvent(QWheelEvent* event) {
    Wheel(event);
}

void TPictureView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // Only the fitted scale depends on the room available; the other modes keep their size.
    if (mode_ == TMode::Fit) Apply();
}

void TPictureView::MousePress(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    panning_ = false;
    // Global coordinates, because the label itself moves under the mouse while it is panned.
    pressAt_ = event->globalPosition().toPoint();
    pressScroll_ = {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void TPictureView::MouseMove(QMouseEvent* event) {
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint moved = event->globalPosition().toPoint() - pressAt_;
    // Below the drag distance the press can still become a click. Once panning has begun the
    // distance no longer matters, so a drag back to its start does not toggle fit.
    if (!panning_ && moved.manhattanLength() < QApplication::startDragDistance()) return;
    if (!panning_) picture_->setCursor(Qt::ClosedHandCursor);
    panning_ = true;
    // Counted from the press, not from the last move, so clamping at an edge adds up no error:
    // from 200, a drag 40 to the right gives 160.
    horizontalScrollBar()->setValue(pressScroll_.x() - moved.x());
    verticalScrollBar()->setValue(pressScroll_.y() - moved.y());
}

void TPictureView::MouseRelease(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    if (panning_) {
        panning_ = false;
        picture_->setCursor(Qt::CrossCursor);
        return;
    }
    // A click released off the picture is dropped.
    if (picture_->rect().contains(event->position().toPoint())) ToggleFit();
}

bool TPictureView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == picture_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            MousePress(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseMove:
            MouseMove(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseButtonRelease:
            MouseRelease(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::Wheel:
            Wheel(static_cast<QWheelEvent*>(event));
            // The wheel event ends here; passed on, it could scroll the view a second time. Mouse
            // events only get watched and go on to the label.
            return true;
        default:
            break;
        }
    }
    // The base class also filters the label's events, to update the scroll bars when the label is
    // resized.
    return QScrollArea::eventFilter(watched, event);
}

} // namespace kestrava
