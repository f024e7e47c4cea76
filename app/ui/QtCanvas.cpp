// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/QtCanvas.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPen>
#include <QPoint>
#include <cstdlib>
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

TQtCanvas::TQtCanvas(TCanvasTarget target, std::function<void()> noFont)
    : target_(target), image_(target.pixels,
                              target.width,
                              target.height,
                              static_cast<qsizetype>(target.bytesPerRow),
                              QImage::Format_BGR888),
      noFont_(std::move(noFont)) {
    if (image_.isNull()) {
        hasFont_ = false; // an empty picture: nothing to paint on
        return;
    }
    painter_.begin(&image_);
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::TextAntialiasing, false);
}

bool TQtCanvas::HasFont() const {
    if (!hasFont_) {
        hasFont_ = FontAvailable();
        if (*hasFont_)
            font_ = LabelFont();
        else if (noFont_)
            noFont_();
    }
    return *hasFont_;
}

TQtCanvas::~TQtCanvas() {
    if (painter_.isActive()) painter_.end();
}

void TQtCanvas::UsePen() {
    QPen pen(ToQColor(PenColour()));
    if (PenWidth() <= 1) {
        // Square ends paint both end points whatever the direction, so that
        // polylines that continue one another leave no gap.
        pen.setWidth(1);
        pen.setCapStyle(Qt::SquareCap);
        pen.setJoinStyle(Qt::MiterJoin);
    } else {
        pen.setWidth(PenWidth());
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
    }
    painter_.setPen(pen);
}

void TQtCanvas::Polyline(std::span<const TCanvasPoint> points) {
    if (!painter_.isActive() || points.size() < 2) return;
    // Lines are stepped pixel by pixel and a pen-sized footprint is stamped
    // at each step, straight into the rows: QPainter strokes pens wider than
    // one pixel as filled outlines, about seven times slower on 24-bit rows,
    // and outlines are tens of thousands of short lines.
    const int width = PenWidth();
    const TCanvasColour colour = PenColour();
    const int low = -((width - 1) / 2); // footprint offsets low .. low + width - 1
    const double centre = low + (width - 1) / 2.0;
    const double radius2 = width * width / 4.0 + 0.5;
    std::vector<std::pair<int, int>> footprint;
    for (int oy = low; oy < low + width; ++oy)
        for (int ox = low; ox < low + width; ++ox)
            if ((ox - centre) * (ox - centre) + (oy - centre) * (oy - centre) <= radius2)
                footprint.emplace_back(ox, oy);
    const auto stamp = [&](int x, int y) {
        for (const auto& [ox, oy] : footprint) {
            const int px = x + ox;
            const int py = y + oy;
            if (px < 0 || py < 0 || px >= target_.width || py >= target_.height) continue;
            std::uint8_t* pixel = target_.pixels +
                                  static_cast<std::size_t>(py) * target_.bytesPerRow +
                                  3 * static_cast<std::size_t>(px);
            pixel[0] = colour.blue;
            pixel[1] = colour.green;
            pixel[2] = colour.red;
        }
    };
    const int margin = width;
    for (std::size_t i = 1; i < points.size(); ++i) {
        int x = points[i - 1].x, y = points[i - 1].y;
        const int x1 = points[i].x, y1 = points[i].y;
        // A line wholly outside the picture paints nothing.
        if ((x < -margin && x1 < -margin) || (y < -margin && y1 < -margin) ||
            (x >= target_.width + margin && x1 >= target_.width + margin) ||
            (y >= target_.height + margin && y1 >= target_.height + margin))
            continue;
        const int dx = std::abs(x1 - x), dy = -std::abs(y1 - y);
        const int sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
        int error = dx + dy;
        for (;;) {
            stamp(x, y);
            if (x == x1 && y == y1) break;
            const int twice = 2 * error;
            if (twice >= dy) {
                error += dy;
                x += sx;
            }
            if (twice <= dx) {
                error += dx;
                y += sy;
            }
        }
    }
}

void TQtCanvas::Ellipse(int left, int top, int right, int bottom) {
    if (!painter_.isActive() || right - left < 2 || bottom - top < 2) return;
    UsePen();
    if (BrushStyle() == TBrushStyle::kSolid)
        painter_.setBrush(ToQColor(BrushColour()));
    else
        painter_.setBrush(Qt::NoBrush);
    // The box leaves out its right column and bottom line; a Qt rectangle of
    // width w outlines w + 1 columns.
    painter_.drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
}

void TQtCanvas::TextOut(int x, int y, std::string_view text) {
    if (!painter_.isActive() || text.empty() || !HasFont()) return;
    if (!painterHasFont_) {
        painter_.setFont(font_);
        painterHasFont_ = true;
    }
    painter_.setPen(ToQColor(FontColour()));
    if (BrushStyle() == TBrushStyle::kSolid) {
        painter_.setBackgroundMode(Qt::OpaqueMode);
        painter_.setBackground(ToQColor(BrushColour()));
    } else {
        painter_.setBackgroundMode(Qt::TransparentMode);
    }
    const QFontMetrics metrics(font_);
    painter_.drawText(x, y + metrics.ascent(), ToQString(text));
}

TCanvasSize TQtCanvas::TextExtent(std::string_view text) const {
    if (!HasFont()) return {};
    const QFontMetrics metrics(font_);
    return {metrics.horizontalAdvance(ToQString(text)), metrics.height()};
}

std::unique_ptr<Canvas> TQtCanvasFactory::CanvasFor(TCanvasTarget target) {
    std::function<void()> noFont;
    if (log_)
        noFont = [log = log_, reported = reported_] {
            if (*reported) return;
            *reported = true;
            log(kNoFontLogLine);
        };
    return std::make_unique<TQtCanvas>(target, std::move(noFont));
}

} // namespace kestrava
