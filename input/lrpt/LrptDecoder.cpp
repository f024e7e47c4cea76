// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/lrpt/LrptDecoder.h"

#include "input/lrpt/MsuMrBlocks.h"
#include "input/lrpt/ReedSolomon.h"
#include "platform/FileIO.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <regex>

namespace kestrava::lrpt {
namespace {

constexpr std::uint8_t kSyncWord[4] = {0x1a, 0xcf, 0xfc, 0x1d};
constexpr std::size_t kSyncLength = 4;
constexpr std::size_t kCaduLength = 1024;
constexpr std::size_t kBodyLength = 1020; // VCDU and check bytes
constexpr std::size_t kVcduLength = 892;
constexpr std::size_t kVcduHeader = 10;    // primary header, insert zone, M_PDU header
constexpr std::size_t kPacketZone = kVcduLength - kVcduHeader; // 882
constexpr unsigned kNoHeaderHere = 0x7ff;  // first-header pointer: packet continues
constexpr int kImageVirtualChannel = 5;
constexpr int kTelemetryApid = 70;
constexpr std::size_t kPrimaryHeader = 6;
constexpr std::size_t kImageHeader = kPrimaryHeader + 14; // time 8, MCU, QT, DC/AC, FFF0, Q
constexpr int kMcuPerLine = kLrptBlocksPerLine;

constexpr std::int64_t kMicrosPerDay = 86'400'000'000;
constexpr std::int64_t kMicrosPerHour = 3'600'000'000;
constexpr std::int64_t kRowMicros = 1'231'200;
// Packets further than this from the pass's median time are not of the pass.
constexpr std::int64_t kLargestOffsetFromMedian = 20 * 60 * std::int64_t{1'000'000};
constexpr double kDayCountOf20001231 = 36891; // days from 1899-12-30
constexpr double kDayCountOfUnixEpoch = 25569;

struct TFrame {
    std::array<std::uint8_t, kVcduLength> Bytes;
    bool GapBefore = false; // a frame was dropped just before this one
};

struct TImagePacket {
    int Apid = 0;
    std::int64_t Time = 0; // microseconds: day field x day + time of day
    int Day = 0;
    int Mcu = 0;
    int Quality = 0;
    std::size_t Offset = 0; // coded data in the packet store
    std::size_t Length = 0;
    int Row = -1;
};

bool IsSyncAt(std::span<const std::uint8_t> bytes, std::size_t pos) {
    return pos + kSyncLength <= bytes.size() && std::memcmp(bytes.data() + pos, kSyncWord, kSyncLength) == 0;
}

std::size_t FindSync(std::span<const std::uint8_t> bytes, std::size_t from) {
    for (std::size_t pos = from; pos + kSyncLength <= bytes.size(); ++pos)
        if (IsSyncAt(bytes, pos))
            return pos;
    return bytes.size();
}

int VersionOf(const std::uint8_t* vcdu) { return vcdu[0] >> 6; }
int SpacecraftOf(const std::uint8_t* vcdu) { return ((vcdu[0] & 0x3f) << 2) | (vcdu[1] >> 6); }
int VirtualChannelOf(const std::uint8_t* vcdu) { return vcdu[1] & 0x3f; }
std::uint32_t CounterOf(const std::uint8_t* vcdu) {
    return static_cast<std::uint32_t>(vcdu[2]) << 16 | static_cast<std::uint32_t>(vcdu[3]) << 8 | vcdu[4];
}

// How many of the VCDU headers look like those of an LRPT downlink: version 1,
// the image channel or another of the same spacecraft.
int PlausibleHeaders(const std::vector<std::array<std::uint8_t, 2>>& heads) {
    std::map<int, int> spacecraft;
    for (const auto& h : heads)
        if ((h[0] >> 6) == 1)
            ++spacecraft[((h[0] & 0x3f) << 2) | (h[1] >> 6)];
    int best = 0;
    for (const auto& [id, count] : spacecraft)
        best = std::max(best, count);
    return best;
}

const std::array<std::uint8_t, 255>& RandomSequence() {
    static const std::array<std::uint8_t, 255> sequence = [] {
        std::array<std::uint8_t, 255> s{};
        std::uint8_t bits[255 * 8 + 8];
        for (int i = 0; i < 8; ++i)
            bits[i] = 1;
        // a(n + 8) = a(n + 7) + a(n + 5) + a(n + 3) + a(n)
        for (int n = 0; n + 8 < 255 * 8 + 8; ++n)
            bits[n + 8] = bits[n + 7] ^ bits[n + 5] ^ bits[n + 3] ^ bits[n];
        for (int i = 0; i < 255; ++i) {
            std::uint8_t v = 0;
            for (int b = 0; b < 8; ++b)
                v = static_cast<std::uint8_t>(v << 1 | bits[i * 8 + b]);
            s[static_cast<std::size_t>(i)] = v;
        }
        return s;
    }();
    return sequence;
}

// --- Frames -------------------------------------------------------------------

// The frames of a .cadu from its first sync word on: sync word, then the
// body, derandomised when the file needs it and corrected by Reed-Solomon.
std::vector<TFrame> ReadCadus(std::span<const std::uint8_t> bytes, std::size_t firstSync, TLrptPass& pass) {
    std::vector<std::size_t> starts;
    std::size_t pos = firstSync;
    pass.Counts.BytesSkipped += static_cast<int>(pos);
    while (pos < bytes.size()) {
        starts.push_back(pos);
        const std::size_t next = pos + kCaduLength;
        if (IsSyncAt(bytes, next)) {
            pos = next;
            continue;
        }
        if (next >= bytes.size())
            break;
        // Lost sync: search from just after this sync word.
        const std::size_t found = FindSync(bytes, pos + 1);
        if (found < next) { // a sync word inside this frame: this one was false
            starts.pop_back();
            pass.Counts.BytesSkipped += static_cast<int>(found - pos);
        } else {
            pass.Counts.BytesSkipped += static_cast<int>(found - std::min(found, next));
        }
        pos = found;
    }

    // Randomised or not: the reading under which Reed-Solomon accepts more of
    // the first frames (or, if it accepts none, more headers look right).
    auto bodyOf = [&](std::size_t start, bool derandomise, std::array<std::uint8_t, kBodyLength>& body) {
        std::memcpy(body.data(), bytes.data() + start + kSyncLength, kBodyLength);
        if (derandomise)
            Derandomise(body);
    };
    int cleanRaw = 0, cleanDerandomised = 0;
    std::vector<std::array<std::uint8_t, 2>> headsRaw, headsDerandomised;
    for (std::size_t i = 0; i < starts.size() && i < 32; ++i) {
        if (starts[i] + kCaduLength > bytes.size())
            continue;
        for (const bool derandomise : {false, true}) {
            std::array<std::uint8_t, kBodyLength> body;
            bodyOf(starts[i], derandomise, body);
            (derandomise ? headsDerandomised : headsRaw).push_back({body[0], body[1]});
            if (RsCorrectInterleaved(body) >= 0)
                ++(derandomise ? cleanDerandomised : cleanRaw);
        }
    }
    const bool derandomise = cleanDerandomised != cleanRaw
                                 ? cleanDerandomised > cleanRaw
                                 : PlausibleHeaders(headsDerandomised) > PlausibleHeaders(headsRaw);
    pass.Derandomised = derandomise;

    std::vector<TFrame> frames;
    frames.reserve(starts.size());
    bool gap = false;
    for (const std::size_t start : starts) {
        ++pass.Counts.Frames;
        if (start + kCaduLength > bytes.size()) {
            ++pass.Counts.FramesDropped;
            gap = true;
            continue;
        }
        std::array<std::uint8_t, kBodyLength> body;
        bodyOf(start, derandomise, body);
        const int corrected = RsCorrectInterleaved(body);
        if (corrected < 0) {
            ++pass.Counts.FramesDropped;
            gap = true;
            continue;
        }
        if (corrected > 0) {
            ++pass.Counts.FramesCorrected;
            pass.Counts.SymbolsCorrected += corrected;
        }
        TFrame& frame = frames.emplace_back();
        std::memcpy(frame.Bytes.data(), body.data(), kVcduLength);
        frame.GapBefore = gap;
        gap = false;
    }
    return frames;
}

std::vector<TFrame> ReadVcdus(std::span<const std::uint8_t> bytes, TLrptPass& pass) {
    std::vector<TFrame> frames;
    const std::size_t count = bytes.size() / kVcduLength;
    frames.reserve(count);
    std::vector<std::array<std::uint8_t, 2>> headsRaw, headsDerandomised;
    for (std::size_t i = 0; i < count && i < 32; ++i) {
        std::array<std::uint8_t, 2> head{bytes[i * kVcduLength], bytes[i * kVcduLength + 1]};
        headsRaw.push_back(head);
        head[0] ^= RandomSequence()[0];
        head[1] ^= RandomSequence()[1];
        headsDerandomised.push_back(head);
    }
    const bool derandomise = PlausibleHeaders(headsDerandomised) > PlausibleHeaders(headsRaw);
    pass.Derandomised = derandomise;
    for (std::size_t i = 0; i < count; ++i) {
        ++pass.Counts.Frames;
        TFrame& frame = frames.emplace_back();
        std::memcpy(frame.Bytes.data(), bytes.data() + i * kVcduLength, kVcduLength);
        if (derandomise)
            Derandomise(frame.Bytes);
    }
    if (bytes.size() % kVcduLength != 0)
        ++pass.Counts.FramesDropped;
    return frames;
}

// --- Packets --------------------------------------------------------------------

class TPacketCollector {
public:
    explicit TPacketCollector(TLrptPass& pass) : pass_(pass) {}

    void Packet(std::span<const std::uint8_t> packet, bool whole) {
        ++pass_.Counts.Packets;
        if (packet.size() < kPrimaryHeader)
            return;
        const int apid = ((packet[0] & 0x07) << 8) | packet[1];
        if (apid == kTelemetryApid) {
            if (whole && packet.size() > 26)
                ++msuMrNumbers_[packet[26] >> 4];
            return;
        }
        if (apid < 64 || apid > 69)
            return;
        if (packet.size() <= kImageHeader) {
            ++pass_.Counts.PacketsBad;
            return;
        }
        const int day = packet[6] << 8 | packet[7];
        const std::uint32_t ms = static_cast<std::uint32_t>(packet[8]) << 24 |
                                 static_cast<std::uint32_t>(packet[9]) << 16 |
                                 static_cast<std::uint32_t>(packet[10]) << 8 | packet[11];
        const int us = packet[12] << 8 | packet[13];
        const int mcu = packet[14];
        const int quality = packet[19];
        const bool headerGood = packet[15] == 0 && packet[16] == 0 && packet[17] == 0xff &&
                                packet[18] == 0xf0 && quality > 0;
        if (!headerGood || ms >= 86'400'000u || us >= 1000 || mcu % kBlocksPerPacket != 0 ||
            mcu >= kMcuPerLine) {
            ++pass_.Counts.PacketsBad;
            return;
        }
        TImagePacket p;
        p.Apid = apid;
        p.Day = day;
        p.Time = static_cast<std::int64_t>(ms) * 1000 + us;
        p.Mcu = mcu;
        p.Quality = quality;
        p.Offset = store_.size();
        p.Length = packet.size() - kImageHeader;
        store_.insert(store_.end(), packet.begin() + kImageHeader, packet.end());
        packets_.push_back(p);
    }

    std::vector<TImagePacket>& Packets() { return packets_; }
    const std::vector<std::uint8_t>& Store() const { return store_; }
    const std::map<int, int>& MsuMrNumbers() const { return msuMrNumbers_; }

private:
    TLrptPass& pass_;
    std::vector<TImagePacket> packets_;
    std::vector<std::uint8_t> store_;
    std::map<int, int> msuMrNumbers_;
};

// M_PDU reassembly of the image channel's frames. A packet cut by a lost frame
// is handed on with the bytes it has (its leading blocks decode); the rest
// after the gap is skipped up to the next first-header pointer.
void Reassemble(const std::vector<TFrame>& frames, TLrptPass& pass, TPacketCollector& collector) {
    // Frame counters tell the gaps when they count up (by one, or by the
    // frames lost); some recorders write them wrongly (the same count for
    // many frames), and then only the dropped frames and the packets' own
    // lengths tell.
    int steps = 0, forward = 0;
    const std::uint8_t* previous = nullptr;
    for (const TFrame& frame : frames) {
        const std::uint8_t* v = frame.Bytes.data();
        if (VersionOf(v) != 1 || VirtualChannelOf(v) != kImageVirtualChannel)
            continue;
        if (previous) {
            ++steps;
            const std::uint32_t step = (CounterOf(v) - CounterOf(previous)) & 0xffffff;
            forward += step >= 1 && step <= 4096;
        }
        previous = v;
    }
    const bool countersWork = steps > 0 && forward * 10 >= steps * 9;

    // Packets that ran across a frame boundary wait in `pending` until the
    // next first-header pointer agrees with where they ended, and the packet
    // there follows them in the packets' sequence count: a frame lost unseen
    // (no frame counter to tell) would have spliced two packets, and then one
    // of the two disagrees and they are dropped rather than decoded wrong.
    // Packets wholly inside the frame whose pointer they start from need no
    // wait. (The sequence count runs over all APIDs of the channel; it is
    // relied on only while packets that follow each other in a frame step
    // it by one.)
    std::map<int, int> spacecraft;
    std::vector<std::uint8_t> carry; // the packet being gathered
    std::vector<std::vector<std::uint8_t>> pending;
    bool inSync = false;
    auto sequenceOf = [](const std::uint8_t* packet) { return ((packet[2] & 0x3f) << 8) | packet[3]; };
    auto apidOf = [](const std::uint8_t* packet) { return ((packet[0] & 0x07) << 8) | packet[1]; };
    int sequenceSteps = 0, sequenceOnes = 0;
    int lastInFrame = -1; // sequence count of the packet before in the same frame, -1 for none
    auto release = [&] {
        for (const auto& p : pending)
            collector.Packet(p, true);
        pending.clear();
    };
    auto dropPending = [&] {
        for (const auto& p : pending) {
            const int apid = ((p[0] & 0x07) << 8) | p[1];
            pass.Counts.PacketsBad += apid >= 64 && apid <= 69;
        }
        pending.clear();
    };
    auto endRun = [&] { // the run of frames ends: what was gathered is all there is
        release();
        if (!carry.empty())
            collector.Packet(carry, false);
        carry.clear();
        inSync = false;
    };
    previous = nullptr;
    for (const TFrame& frame : frames) {
        const std::uint8_t* v = frame.Bytes.data();
        if (VersionOf(v) != 1 || VirtualChannelOf(v) != kImageVirtualChannel) {
            ++pass.Counts.FramesOtherChannel;
            continue;
        }
        if (previous && std::memcmp(previous, v, kVcduLength) == 0) {
            ++pass.Counts.FramesDuplicate;
            continue;
        }
        // With counters, a dropped frame of another channel is no gap here.
        const bool gap = countersWork ? previous && ((CounterOf(v) - CounterOf(previous)) & 0xffffff) != 1
                                      : frame.GapBefore;
        previous = v;
        ++spacecraft[SpacecraftOf(v)];
        if (gap)
            endRun();
        const unsigned pointer = (static_cast<unsigned>(v[8] & 0x07) << 8) | v[9];
        const std::uint8_t* zone = v + kVcduHeader;
        const bool anchored = pointer != kNoHeaderHere;
        if (!anchored) {
            if (inSync)
                carry.insert(carry.end(), zone, zone + kPacketZone);
        } else {
            if (pointer >= kPacketZone) { // a pointer past the zone: nothing here to trust
                endRun();
                continue;
            }
            if (inSync)
                carry.insert(carry.end(), zone, zone + pointer);
            // What was gathered before the pointer is one packet when its
            // length agrees, and then everything pending is confirmed.
            const std::size_t length = carry.size() >= kPrimaryHeader
                                           ? ((std::size_t{carry[4]} << 8) | carry[5]) + 7
                                           : 0;
            bool follows = true; // the packet at the pointer follows the pending ones
            if (inSync && length == carry.size() && length > 0 && pointer + 4 <= kPacketZone &&
                apidOf(zone + pointer) != 2047 && sequenceSteps >= 8 && sequenceOnes * 10 >= sequenceSteps * 9)
                follows = sequenceOf(zone + pointer) == ((sequenceOf(carry.data()) + 1) & 0x3fff);
            if (!inSync || (length == carry.size() && follows)) {
                if (!carry.empty())
                    pending.push_back(carry);
                release();
            } else {
                if (carry.size() >= 2)
                    pending.push_back(carry);
                dropPending();
            }
            carry.assign(zone + pointer, zone + kPacketZone);
            inSync = true;
        }
        // Whole packets at the front of the carry.
        std::size_t start = 0;
        lastInFrame = -1;
        while (inSync && carry.size() - start >= kPrimaryHeader) {
            const std::size_t length = ((std::size_t{carry[start + 4]} << 8) | carry[start + 5]) + 7;
            if (carry.size() - start < length)
                break;
            const std::span<const std::uint8_t> packet(carry.data() + start, length);
            if (anchored) {
                if (lastInFrame >= 0 && apidOf(packet.data()) != 2047) {
                    ++sequenceSteps;
                    sequenceOnes += sequenceOf(packet.data()) == ((lastInFrame + 1) & 0x3fff);
                }
                lastInFrame = sequenceOf(packet.data());
                collector.Packet(packet, true);
            } else {
                pending.emplace_back(packet.begin(), packet.end());
            }
            start += length;
        }
        carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(start));
    }
    endRun();
    int best = 0;
    for (const auto& [id, count] : spacecraft)
        if (count > best) {
            best = count;
            pass.SpacecraftId = id;
        }
}

// --- Satellite and time ------------------------------------------------------------

TLrptSatellite SatelliteOf(int number) {
    TLrptSatellite s;
    s.MsuMrNumber = number;
    switch (number) {
    case 0: s.Name = "METEOR-M 2"; s.Norad = 40069; break;
    case 2: s.Name = "METEOR-M2 2"; s.Norad = 44387; break;
    case 3: s.Name = "METEOR-M2 3"; s.Norad = 57166; break;
    case 4: s.Name = "METEOR-M2 4"; s.Norad = 59051; break;
    default: s.Name = "METEOR (MSU-MR number " + std::to_string(number) + ")"; break;
    }
    return s;
}

// What kind of file, and its frames: .cadu frames start with the sync word,
// a VCDU dump has VCDU headers every 892 bytes.
std::vector<TFrame> ReadFrames(std::span<const std::uint8_t> bytes, TLrptPass& pass) {
    // A sync word with another one frame later, within the first 64 KiB.
    const auto head = bytes.first(std::min<std::size_t>(bytes.size(), 64 * 1024));
    std::size_t firstSync = FindSync(head, 0);
    while (firstSync < head.size() && !IsSyncAt(bytes, firstSync + kCaduLength))
        firstSync = FindSync(head, firstSync + 1);
    if (firstSync < head.size()) {
        pass.Cadu = true;
        std::vector<TFrame> frames = ReadCadus(bytes, firstSync, pass);
        if (frames.empty())
            throw ELrptError("No frame of the file passed the Reed-Solomon check (" +
                             std::to_string(pass.Counts.Frames) + " frames with a sync word): it is "
                             "not a readable LRPT frame file.");
        return frames;
    }
    std::vector<TFrame> frames = ReadVcdus(bytes, pass);
    std::vector<std::array<std::uint8_t, 2>> heads;
    for (std::size_t i = 0; i < frames.size() && i < 32; ++i)
        heads.push_back({frames[i].Bytes[0], frames[i].Bytes[1]});
    const int plausible = PlausibleHeaders(heads);
    if (frames.empty() || plausible * 4 < static_cast<int>(heads.size()) * 3)
        throw ELrptError("Not an LRPT frame file: it has neither the sync word 1ACFFC1D of "
                         "1024-byte frames nor the headers of 892-byte VCDUs.");
    return frames;
}

// Packet times as one count of microseconds. Passes whose packets leave the
// day 0 (most of them do, or none) count the time of day only: a time that
// falls back by half a day has passed midnight, and a packet with a day is
// damaged. Then the packets far from the pass's median time are not of it.
// Returns whether the pass counts time of day only.
bool MakeTimesOnePass(std::vector<TImagePacket>& packets, TLrptPass& pass) {
    const auto dayZeroPackets = std::count_if(packets.begin(), packets.end(), [](const auto& p) { return p.Day == 0; });
    const bool dayZero = 2 * static_cast<std::size_t>(dayZeroPackets) >= packets.size();
    std::int64_t carryDays = 0;
    std::optional<std::int64_t> last;
    for (TImagePacket& p : packets) {
        std::int64_t key = static_cast<std::int64_t>(p.Day) * kMicrosPerDay + p.Time;
        if (dayZero && p.Day == 0) {
            key += carryDays;
            if (last && key < *last - kMicrosPerDay / 2) {
                carryDays += kMicrosPerDay;
                key += kMicrosPerDay;
            }
            last = key;
        }
        p.Time = key; // from here on: microseconds from the day field's epoch
    }
    std::vector<std::int64_t> times;
    times.reserve(packets.size());
    for (const auto& p : packets)
        if (!dayZero || p.Day == 0)
            times.push_back(p.Time);
    std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
    const std::int64_t median = times[times.size() / 2];
    std::erase_if(packets, [&](const TImagePacket& p) {
        const bool bad = std::llabs(p.Time - median) > kLargestOffsetFromMedian || (dayZero && p.Day != 0);
        pass.Counts.PacketsBad += bad;
        return bad;
    });
    if (packets.empty()) // cannot be: the median packet stays; a guard for what follows
        throw ELrptError("No MSU-MR image packet of the frame file has a usable time.");
    return dayZero;
}

// The row of every packet (TImagePacket::Row) and the time of every row
// (absent for rows no scan came for); sets the pass's height.
std::vector<std::optional<std::int64_t>> PlaceRows(std::vector<TImagePacket>& packets, TLrptPass& pass) {
    // Rows: every scan time (all packets of one scan carry the same) on one
    // grid of row periods, anchored at the scan with the most packets. A time
    // off the grid by more than a twentieth of a row, or a second time for a
    // row, is no scan of this pass: its packets are dropped. (Real scans sit
    // within a millisecond or two of the grid; the margin also keeps the
    // line times of one row before the next row's.)
    std::map<std::int64_t, int> scanPackets;
    for (const auto& p : packets)
        ++scanPackets[p.Time];
    const std::int64_t anchor =
        std::max_element(scanPackets.begin(), scanPackets.end(), [](const auto& x, const auto& y) {
            return x.second < y.second;
        })->first;
    auto stepsFrom = [&](std::int64_t t, double period) { return static_cast<double>(t - anchor) / period; };
    // The period: nominal, then refined over the span of the scans on it.
    double period = static_cast<double>(kRowMicros);
    {
        std::optional<std::pair<std::int64_t, long long>> low, high; // time, grid index
        for (const auto& [t, count] : scanPackets) {
            const double steps = stepsFrom(t, period);
            const long long k = std::llround(steps);
            if (std::abs(steps - static_cast<double>(k)) > 0.25)
                continue;
            if (!low)
                low = std::make_pair(t, k);
            high = std::make_pair(t, k);
        }
        if (low && high->second > low->second)
            period = static_cast<double>(high->first - low->first) / static_cast<double>(high->second - low->second);
    }
    std::map<long long, std::pair<std::int64_t, int>> gridScans; // grid index -> time, packets
    for (const auto& [t, count] : scanPackets) {
        const double steps = stepsFrom(t, period);
        const long long k = std::llround(steps);
        if (std::abs(steps - static_cast<double>(k)) > 0.05)
            continue;
        auto [it, fresh] = gridScans.try_emplace(k, t, count);
        if (!fresh && count > it->second.second)
            it->second = {t, count};
    }
    const long long firstIndex = gridScans.begin()->first;
    const int rows = static_cast<int>(gridScans.rbegin()->first - firstIndex) + 1;
    std::map<std::int64_t, int> rowOfTime;
    for (const auto& [k, scan] : gridScans)
        rowOfTime[scan.first] = static_cast<int>(k - firstIndex);
    std::erase_if(packets, [&](const TImagePacket& p) {
        const bool offGrid = !rowOfTime.contains(p.Time);
        pass.Counts.PacketsBad += offGrid;
        return offGrid;
    });
    pass.Height = rows * kLrptLinesPerRow;
    std::vector<std::optional<std::int64_t>> rowTime(static_cast<std::size_t>(rows));
    for (const auto& [t, row] : rowOfTime)
        rowTime[static_cast<std::size_t>(row)] = t;
    for (auto& p : packets)
        p.Row = rowOfTime.at(p.Time);

    return rowTime;
}

void MakePictures(const std::vector<TImagePacket>& packets, const std::vector<std::uint8_t>& store, int rows,
                  TLrptPass& pass) {
    std::map<int, TLrptChannel> channels;
    for (const auto& p : packets) {
        TLrptChannel& c = channels[p.Apid];
        if (c.Pixels.empty()) {
            c.Apid = p.Apid;
            c.Height = pass.Height;
            c.Pixels.assign(static_cast<std::size_t>(pass.Height) * kLrptPictureWidth, 0);
            c.BlockPresent.assign(static_cast<std::size_t>(rows) * kLrptBlocksPerLine, 0);
        }
    }
    std::array<std::uint8_t, kBlocksPerPacket * kBlockPixels> blocks;
    for (const auto& p : packets) {
        TLrptChannel& c = channels[p.Apid];
        std::uint8_t* present = c.BlockPresent.data() + static_cast<std::size_t>(p.Row) * kLrptBlocksPerLine + p.Mcu;
        if (std::any_of(present, present + kBlocksPerPacket, [](std::uint8_t b) { return b != 0; })) {
            ++pass.Counts.PacketsDuplicate;
            continue;
        }
        const int decoded = DecodeMsuMrBlocks(
            std::span<const std::uint8_t>(store.data() + p.Offset, p.Length), p.Quality, blocks);
        if (decoded == 0) {
            ++pass.Counts.PacketsBad;
            continue;
        }
        for (int b = 0; b < decoded; ++b) {
            present[b] = 1;
            for (int y = 0; y < 8; ++y) {
                std::uint8_t* line = c.Pixels.data() +
                                     (static_cast<std::size_t>(p.Row) * kLrptLinesPerRow + static_cast<std::size_t>(y)) *
                                         kLrptPictureWidth +
                                     static_cast<std::size_t>(p.Mcu + b) * 8;
                std::memcpy(line, blocks.data() + b * kBlockPixels + y * 8, 8);
            }
        }
        c.QualityMin = c.PacketsPlaced == 0 ? p.Quality : std::min(c.QualityMin, p.Quality);
        c.QualityMax = std::max(c.QualityMax, p.Quality);
        ++c.PacketsPlaced;
    }
    for (auto& [apid, c] : channels) {
        pass.Counts.PacketsLost += rows * (kLrptBlocksPerLine / kBlocksPerPacket) - c.PacketsPlaced;
        if (c.PacketsPlaced > 0)
            pass.Channels.push_back(std::move(c));
    }
    if (pass.Channels.empty())
        throw ELrptError("No MSU-MR image packet of the frame file could be decoded.");

}

// Line period, and the day count of every line.
void SetLineTimes(const std::vector<std::optional<std::int64_t>>& rowTime, bool dayZero, const TLrptOptions& options,
                  const std::optional<double>& nameDate, TLrptPass& pass) {
    const int rows = static_cast<int>(rowTime.size());
    // Line period from the first and last row with a time.
    int firstRow = -1, lastRow = -1;
    for (int r = 0; r < rows; ++r)
        if (rowTime[static_cast<std::size_t>(r)]) {
            if (firstRow < 0)
                firstRow = r;
            lastRow = r;
        }
    if (lastRow > firstRow)
        pass.LinePeriod = static_cast<double>(*rowTime[static_cast<std::size_t>(lastRow)] -
                                              *rowTime[static_cast<std::size_t>(firstRow)]) /
                          1e6 / (lastRow - firstRow) / kLrptLinesPerRow;

    // Day count of each row's first line.
    const std::int64_t moscowOffset = pass.MoscowTime ? 3 * kMicrosPerHour : 0;
    std::optional<double> dayOfKeyZero; // day count at key 0, after the Moscow offset
    if (!dayZero) {
        dayOfKeyZero = kDayCountOf20001231;
        pass.DateSource = "packets";
    } else {
        std::optional<double> hint = options.DateHint;
        pass.DateSource = "hint";
        if (!hint && nameDate) {
            hint = nameDate;
            pass.DateSource = "file name";
        }
        if (hint) {
            // The midnight that puts the first row nearest to the hint.
            const double tod = static_cast<double>(*rowTime[static_cast<std::size_t>(firstRow)] - moscowOffset) /
                               static_cast<double>(kMicrosPerDay);
            dayOfKeyZero = std::round(*hint - tod);
        } else {
            pass.DateSource.clear();
        }
    }
    pass.LineTimes.assign(static_cast<std::size_t>(pass.Height), std::nullopt);
    if (dayOfKeyZero) {
        for (int r = 0; r < rows; ++r) {
            const auto& t = rowTime[static_cast<std::size_t>(r)];
            if (!t)
                continue;
            const double rowStart = *dayOfKeyZero + static_cast<double>(*t - moscowOffset) / static_cast<double>(kMicrosPerDay);
            for (int i = 0; i < kLrptLinesPerRow; ++i)
                pass.LineTimes[static_cast<std::size_t>(r * kLrptLinesPerRow + i)] =
                    rowStart + i * pass.LinePeriod / 86400.0;
        }
    }
}

TLrptPass Decode(std::span<const std::uint8_t> bytes, const TLrptOptions& options,
                 const std::optional<double>& nameDate) {
    TLrptPass pass;
    const std::vector<TFrame> frames = ReadFrames(bytes, pass);
    TPacketCollector collector(pass);
    Reassemble(frames, pass, collector);
    if (!collector.MsuMrNumbers().empty()) {
        const auto best = std::max_element(collector.MsuMrNumbers().begin(), collector.MsuMrNumbers().end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        pass.Satellite = SatelliteOf(best->first);
    }
    auto& packets = collector.Packets();
    if (packets.empty())
        throw ELrptError("The frame file holds no MSU-MR image packet (" + std::to_string(pass.Counts.Frames) +
                         " frames, " + std::to_string(pass.Counts.Packets) + " packets).");
    const bool dayZero = MakeTimesOnePass(packets, pass);
    // Moscow time of day for the old satellite (and for day-0 packets of an
    // unnamed one).
    pass.MoscowTime = pass.Satellite ? pass.Satellite->MsuMrNumber == 0 : dayZero;
    const auto rowTime = PlaceRows(packets, pass);
    MakePictures(packets, collector.Store(), static_cast<int>(rowTime.size()), pass);
    SetLineTimes(rowTime, dayZero, options, nameDate, pass);
    return pass;
}

} // namespace

const TLrptChannel* TLrptPass::Channel(int apid) const {
    for (const auto& c : Channels)
        if (c.Apid == apid)
            return &c;
    return nullptr;
}

void Derandomise(std::span<std::uint8_t> bytes) {
    const auto& sequence = RandomSequence();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] ^= sequence[i % sequence.size()];
}

std::optional<double> DateOfFrameFileName(const std::string& fileName) {
    static const std::regex pattern(
        R"((20\d\d)[-_]?(\d\d)[-_]?(\d\d)(?:[-_T ]?(\d\d)[-_:]?(\d\d)[-_:]?(\d\d))?)");
    for (auto it = std::sregex_iterator(fileName.begin(), fileName.end(), pattern); it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        const int year = std::stoi(m[1]), month = std::stoi(m[2]), day = std::stoi(m[3]);
        const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                               std::chrono::day{static_cast<unsigned>(day)}};
        if (!date.ok())
            continue;
        double seconds = 12 * 3600; // a date alone: its noon is within 12 hours of any pass that day
        if (m[4].matched) {
            const int h = std::stoi(m[4]), n = std::stoi(m[5]), s = std::stoi(m[6]);
            if (h < 24 && n < 60 && s < 60)
                seconds = h * 3600 + n * 60 + s;
        }
        const double days = std::chrono::sys_days(date).time_since_epoch().count();
        return kDayCountOfUnixEpoch + days + seconds / 86400.0;
    }
    return std::nullopt;
}

TLrptPass DecodeLrptBytes(std::span<const std::uint8_t> bytes, const TLrptOptions& options) {
    return Decode(bytes, options, std::nullopt);
}

TLrptPass DecodeLrptFile(const std::filesystem::path& path, const TLrptOptions& options) {
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    return Decode(bytes, options, DateOfFrameFileName(path.filename().string()));
}

} // namespace kestrava::lrpt
