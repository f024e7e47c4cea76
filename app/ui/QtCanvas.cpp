#include "app/ui/QtCanvas.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPen>
#include <QPoint>
#include <vector>

namespace kestrava {

namespace {

QColor ToQColor(TCanvasColour colour) {
    return QColor(colour.red, colour.green, colour.blue);
}

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

namespace {

QFont LabelFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    // Solid glyph pixels in the exact label colour.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

} // namespace

bool TQtCanvas::FontAvailable() {
    // Without font files the database still lists fontconfig's generic
    // families, but nothing resolves to a real font.
    return QGuiApplication::instance() != nullptr && !QFontInfo(LabelFont()).family().isEmpty();
}

TQtCanvas::TQtCanvas(TCanvasTarget target)
    : image_(target.pixels,
             target.width,
             target.height,
             static_cast<qsizetype>(target.bytesPerRow),
             QImage::Format_BGR888) {
    if (image_.isNull()) return; // an empty picture: nothing to paint on
    painter_.begin(&image_);
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::TextAntialiasing, false);
    hasFont_ = FontAvailable();
    if (hasFont_) {
        font_ = LabelFont();
        painter_.setFont(font_);
    }
}

TQtCanvas::~TQtCanvas() {
    if (painter_.isActive()) painter_.end();
}

void TQtCanvas::UsePen() {
    QPen pen(ToQColor(pen_));
    if (penWidth_ <= 1) {
        // Square ends paint both end points whatever the direction, so that
        // polylines that continue one another leave no gap.
        pen.setWidth(1);
        pen.setCapStyle(Qt::SquareCap);
        pen.setJoinStyle(Qt::MiterJoin);
    } else {
        pen.setWidth(penWidth_);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
    }
    painter_.setPen(pen);
}

void TQtCanvas::Polyline(std::span<const TCanvasPoint> points) {
    if (!painter_.isActive() || points.size() < 2) return;
    UsePen();
    painter_.setBrush(Qt::NoBrush);
    std::vector<QPoint> qtPoints;
    qtPoints.reserve(points.size());
    for (const TCanvasPoint& p : points)
        qtPoints.emplace_back(p.x, p.y);
    painter_.drawPolyline(qtPoints.data(), static_cast<int>(qtPoints.size()));
}

void TQtCanvas::Ellipse(int left, int top, int right, int bottom) {
    if (!painter_.isActive() || right - left < 2 || bottom - top < 2) return;
    UsePen();
    if (brushStyle_ == TBrushStyle::kSolid)
        painter_.setBrush(ToQColor(brush_));
    else
        painter_.setBrush(Qt::NoBrush);
    // The box leaves out its right column and bottom line; a Qt rectangle of
    // width w outlines w + 1 columns.
    painter_.drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
}

void TQtCanvas::TextOut(int x, int y, std::string_view text) {
    if (!painter_.isActive() || !hasFont_ || text.empty()) return;
    painter_.setPen(ToQColor(fontColour_));
    if (brushStyle_ == TBrushStyle::kSolid) {
        painter_.setBackgroundMode(Qt::OpaqueMode);
        painter_.setBackground(ToQColor(brush_));
    } else {
        painter_.setBackgroundMode(Qt::TransparentMode);
    }
    const QFontMetrics metrics(font_);
    painter_.drawText(x, y + metrics.ascent(), ToQString(text));
}

TCanvasSize TQtCanvas::TextExtent(std::string_view text) const {
    if (!hasFont_) return {};
    const QFontMetrics metrics(font_);
    return {metrics.horizontalAdvance(ToQString(text)), metrics.height()};
}

std::unique_ptr<Canvas> TQtCanvasFactory::CanvasFor(TCanvasTarget target) {
    auto canvas = std::make_unique<TQtCanvas>(target);
    if (!canvas->HasFont() && !reported_ && log_) {
        log_(kNoFontLogLine);
        reported_ = true;
    }
    return canvas;
}

} // namespace kestrava
