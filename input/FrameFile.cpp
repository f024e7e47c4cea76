// SPDX-License-Identifier: GPL-3.0-or-later
// LRPT frame files (.cadu, VCDU dumps): decoded by input/lrpt, then given the
// shape of every other pass.

#include "input/PassReaders.h"
#include "input/lrpt/LrptDecoder.h"
#include "platform/Format.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kestrava {

// Decodes an LRPT frame file and repacks the result as a TPassFiles, so later code can treat it
// like a pass from channel pictures. Pictures are copied first, then line times and the values
// derived from them, then the satellite and the decoder's counts. Missing times or an unnamed
// satellite leave those fields at their defaults, but a failed decode or a file without any
// picture rows throws EPassInput.
TPassFiles ReadFrameFile(const std::filesystem::path& file) {
    lrpt::TLrptPass decoded;
    try {
        decoded = lrpt::DecodeLrptFile(file);
    } catch (const std::exception& e) {
        throw EPassInput(e.what());
    }
    TPassFiles pass;
    pass.kind = TPassKind::FrameFile;
    pass.given = file;
    pass.folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    for (const lrpt::TLrptChannel& channel : decoded.Channels) {
        // A channel without rows is left out, so the empty check after the loop also catches a
        // file whose channels all have height 0.
        if (channel.Height <= 0) continue;
        TChannelPicture picture;
        picture.apid = channel.Apid;
        picture.file = file;
        picture.picture.Reset(lrpt::kLrptPictureWidth, channel.Height, TPixelFormat::pf8bit);
        // The decoder's rows lie back to back, row y starting at y * kLrptPictureWidth; going
        // through ScanLine avoids assuming the bitmap spaces its rows the same way.
        for (int y = 0; y < channel.Height; ++y)
            std::memcpy(picture.picture.ScanLine(y),
                        channel.Pixels.data() +
                            static_cast<std::size_t>(y) * lrpt::kLrptPictureWidth,
                        lrpt::kLrptPictureWidth);
        pass.channels.push_back(std::move(picture));
    }
    if (pass.channels.empty()) throw EPassInput("the frame file holds no channel picture");
    // NaN marks a line without a time, so indexes still match picture lines.
    pass.lineTimes.assign(decoded.LineTimes.size(), std::numeric_limits<double>::quiet_NaN());
    bool anyTime = false;
    for (std::size_t i = 0; i < decoded.LineTimes.size(); ++i)
        if (decoded.LineTimes[i]) {
            pass.lineTimes[i] = *decoded.LineTimes[i];
            anyTime = true;
        }
    if (anyTime) {
        // Seconds to days: 0.1538925 s becomes about 0.00000178.
        pass.linePeriodDays = decoded.LinePeriod / 86400.0;
        pass.linePeriodMeasured = true;
        pass.timesFrom =
            "the packets of " + file.string() +
            (decoded.MoscowTime ? " (Moscow time of day, the date from " + decoded.DateSource + ")"
                                : "");
        // Dereferencing is sound only because anyTime means at least one line has a time.
        const double first = *pass.FirstTime();
        // The fraction of the day count: 45000.75 gives 0.75, or 18:00.
        pass.firstLineTimeOfDay = first - std::floor(first);
        pass.nameStart = first;
    } else {
        // An empty list, not one full of NaN, tells callers there are no times; linePeriodDays
        // stays nominal.
        pass.lineTimes.clear();
        pass.notes.push_back("The frame file gives no line a date and time: the pass has no line "
                             "times");
    }
    if (decoded.Satellite && decoded.Satellite->Norad > 0) {
        pass.satellite = decoded.Satellite->Name;
        pass.noradId = FormatText("%05d", decoded.Satellite->Norad);
        pass.satelliteFrom = "APID 70 of " + file.string();
    }
    const lrpt::TLrptCounts& n = decoded.Counts;
    pass.notes.push_back(FormatText("Frames: %d read, %d corrected by Reed-Solomon, %d dropped; "
                                    "%d packets, %d image packets lost, %d bad",
                                    n.Frames,
                                    n.FramesCorrected,
                                    n.FramesDropped,
                                    n.Packets,
                                    n.PacketsLost,
                                    n.PacketsBad));
    return pass;
}

} // namespace kestrava
