// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the core draws lines, ellipses and text onto a picture's rows: the
// outline and station overlay. Coordinates are pixels, column x to the right
// and line y downward from the top-left pixel (0, 0). A line of a 1-pixel pen
// paints both its end points; an ellipse's box excludes its right column and
// bottom line, as on the desktop canvas the markers were designed for.
//
// The window's implementation paints with Qt (app/ui/QtCanvas.h); the test
// fake records the calls.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

struct TCanvasColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const TCanvasColour&, const TCanvasColour&) = default;
};

struct TCanvasPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const TCanvasPoint&, const TCanvasPoint&) = default;
};

struct TCanvasSize {
    int width = 0;
    int height = 0;
};

// kClear: shapes are outlines only, text has no background box.
enum class TBrushStyle : std::uint8_t { kSolid, kClear };

// The pen, brush and font colour are kept here, alike for every canvas; the
// implementations draw with them.
class Canvas {
public:
    virtual ~Canvas() = default;

    TCanvasColour PenColour() const { return pen_; }
    void SetPenColour(TCanvasColour colour) { pen_ = colour; }
    // Width in pixels; values below 1 count as 1.
    int PenWidth() const { return penWidth_; }
    void SetPenWidth(int width) { penWidth_ = width < 1 ? 1 : width; }
    TCanvasColour BrushColour() const { return brush_; }
    void SetBrushColour(TCanvasColour colour) { brush_ = colour; }
    TBrushStyle BrushStyle() const { return brushStyle_; }
    void SetBrushStyle(TBrushStyle style) { brushStyle_ = style; }
    // Colour of the text TextOut writes.
    TCanvasColour FontColour() const { return fontColour_; }
    void SetFontColour(TCanvasColour colour) { fontColour_ = colour; }
    // False when no font could be found: TextOut then writes nothing and
    // TextExtent gives 0 x 0.
    virtual bool HasFont() const = 0;

    // Lines from each point to the next with the pen. One point draws nothing.
    virtual void Polyline(std::span<const TCanvasPoint> points) = 0;
    // The ellipse inscribed in the box from (left, top) to (right, bottom),
    // outlined with the pen and filled with the brush unless it is clear.
    virtual void Ellipse(int left, int top, int right, int bottom) = 0;
    // Text (UTF-8) with its top-left corner at (x, y), in the font colour.
    virtual void TextOut(int x, int y, std::string_view text) = 0;
    // Width and height in pixels the text takes in the canvas font.
    virtual TCanvasSize TextExtent(std::string_view text) const = 0;

private:
    TCanvasColour pen_{};
    int penWidth_ = 1;
    TCanvasColour brush_{255, 255, 255};
    TBrushStyle brushStyle_ = TBrushStyle::kSolid;
    TCanvasColour fontColour_{};
};

// The rows of a 24-bit picture (bytes blue, green, red; row 0 at the top) that
// a canvas paints on. The picture must outlive the canvas.
struct TCanvasTarget {
    std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
};

// Makes canvases for the core, which does not know the drawing library.
class CanvasFactory {
public:
    virtual ~CanvasFactory() = default;
    virtual std::unique_ptr<Canvas> CanvasFor(TCanvasTarget target) = 0;
};

// Test fake: keeps the state and records every drawing call as one line of
// text: "polyline 3: 1,2 3,4 5,6", "ellipse 0,0 7,7", "text 4,5 Home", with
// the pen (or, for text, the font) colour and width before it:
// "[255,255,0 w3] ". Text is 6 pixels wide a character and 10 pixels high.
class TRecordingCanvas : public Canvas {
public:
    bool HasFont() const override { return hasFont; }

    void Polyline(std::span<const TCanvasPoint> points) override {
        std::string line = Prefix(PenColour()) + "polyline " + std::to_string(points.size()) + ":";
        for (const TCanvasPoint& p : points)
            line += " " + std::to_string(p.x) + "," + std::to_string(p.y);
        calls.push_back(std::move(line));
        polylines.emplace_back(points.begin(), points.end());
    }
    void Ellipse(int left, int top, int right, int bottom) override {
        calls.push_back(Prefix(PenColour()) + "ellipse " + std::to_string(left) + "," +
                        std::to_string(top) + " " + std::to_string(right) + "," +
                        std::to_string(bottom));
    }
    void TextOut(int x, int y, std::string_view text) override {
        if (!hasFont) return;
        calls.push_back(Prefix(FontColour()) + "text " + std::to_string(x) + "," + std::to_string(y) +
                        " " + std::string(text));
    }
    TCanvasSize TextExtent(std::string_view text) const override {
        if (!hasFont) return {};
        return {6 * static_cast<int>(text.size()), 10};
    }

    bool hasFont = true;
    std::vector<std::string> calls;
    std::vector<std::vector<TCanvasPoint>> polylines;

private:
    std::string Prefix(TCanvasColour colour) const {
        return "[" + std::to_string(colour.red) + "," + std::to_string(colour.green) + "," +
               std::to_string(colour.blue) + " w" + std::to_string(PenWidth()) + "] ";
    }
};

} // namespace kestrava
