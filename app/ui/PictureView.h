// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scrolling picture of the main window: natural size, fit to window (the
// aspect ratio kept) or a zoom step; the wheel scrolls as the platform means
// it, Ctrl + wheel zooms around the mouse, a drag pans and a click toggles fit.
// A picture smaller than the view sits in its middle.

#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QScrollArea>

class QMouseEvent;
class QWheelEvent;

namespace kestrava {

class TPictureView : public QScrollArea {
public:
    enum class TMode { Natural, Fit, Zoom };

    explicit TPictureView(QWidget* parent = nullptr);

    // Shows the image in the current mode (an empty image clears the view).
    void SetImage(const QImage& image);
    QLabel* Picture() const { return picture_; }
    QSize ImageSize() const { return imageSize_; }

    TMode Mode() const { return mode_; }
    // Picture pixels per image pixel, as shown now.
    double Scale() const;
    // The zoom step of Ctrl + wheel, Ctrl + plus and Ctrl + minus: steps up
    // (notches > 0) or down from the scale shown, around a viewport position.
    void ZoomBy(int notches, QPoint viewportPosition);
    void ZoomBy(int notches);
    void ShowNaturalSize();
    void ShowFit();
    // Natural size to fit to window; fit or a zoom step back to natural size.
    void ToggleFit();
    // Scrolls so that the middle of a picture of this size is in the middle.
    void CentreOn(int width, int height);

    // The image pixel under a picture-control position.
    QPoint ImagePixel(QPoint controlPosition) const;

    // The wheel over the view, the picture or another widget that hands it on.
    void Wheel(QWheelEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void Apply();
    double FitScale() const;
    void MousePress(QMouseEvent* event);
    void MouseMove(QMouseEvent* event);
    void MouseRelease(QMouseEvent* event);

    QLabel* picture_ = nullptr;
    QSize imageSize_;
    TMode mode_ = TMode::Natural;
    double zoom_ = 1.0;
    // Ctrl + wheel angles not yet a whole notch.
    int pendingZoom_ = 0;
    // The left button's press: where, the scroll position then, and whether
    // it has become a drag.
    bool pressed_ = false;
    bool panning_ = false;
    QPoint pressAt_;
    QPoint pressScroll_;
};

} // namespace kestrava
