// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Qt canvas: QPainter on a QImage that wraps a 24-bit picture's rows in
// place (Format_BGR888), antialiasing off, so that colours arrive in the
// picture exactly as given. Ellipses and text are painted by QPainter; lines
// are stepped pixel by pixel with a footprint of the pen's width (a square of
// 1 to 4 pixels, with its corners cut from 5 on), so a 1-pixel pen paints
// 1-pixel lines with both end points.

#include "platform/Canvas.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <functional>
#include <memory>
#include <optional>

namespace kestrava {

class TQtCanvas : public Canvas {
public:
    // The picture's rows must outlive the canvas. Labels need a
    // QGuiApplication and an installed font; without them HasFont is false.
    // noFont, when given, is called the first time the canvas finds it has
    // no font (the font is looked for when a label first asks for it: a
    // layer without labels does not wait on the font database).
    explicit TQtCanvas(TCanvasTarget target, std::function<void()> noFont = {});
    ~TQtCanvas() override;
    TQtCanvas(const TQtCanvas&) = delete;
    TQtCanvas& operator=(const TQtCanvas&) = delete;

    bool HasFont() const override;

    void Polyline(std::span<const TCanvasPoint> points) override;
    void Ellipse(int left, int top, int right, int bottom) override;
    void TextOut(int x, int y, std::string_view text) override;
    TCanvasSize TextExtent(std::string_view text) const override;

    // Whether labels can be drawn in this process: a QGuiApplication exists and
    // the label font resolves to an installed font.
    static bool FontAvailable();

private:
    void UsePen();

    TCanvasTarget target_;
    QImage image_;
    QPainter painter_;
    std::function<void()> noFont_;
    mutable QFont font_;
    mutable std::optional<bool> hasFont_; // looked for on first use
    bool painterHasFont_ = false;
};

// Makes Qt canvases. The first of its canvases that finds no font when a
// label asks for one writes one line through `log` (when given) instead of
// drawing empty label boxes.
class TQtCanvasFactory : public CanvasFactory {
public:
    explicit TQtCanvasFactory(std::function<void(const std::string&)> log = {})
        : log_(std::move(log)) {}
    std::unique_ptr<Canvas> CanvasFor(TCanvasTarget target) override;

private:
    std::function<void(const std::string&)> log_;
    std::shared_ptr<bool> reported_ = std::make_shared<bool>(false);
};

inline constexpr const char* kNoFontLogLine =
    "Station labels not drawn: no font found (install a font package such as fonts-dejavu-core)";

} // namespace kestrava
