// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding a 6000-line pass from a .cadu on one core: the 40 scan rows of the
// real METEOR-M2 4 fragment (three channels and telemetry) sent 750 times
// over with the times of a 15-minute pass, as randomised frames with check
// bytes; once clean, once with 8 symbol errors in every codeword that
// Reed-Solomon has to correct. Reports the time per pass and the lines a
// second; the aim is a 6000-line pass in under a second.

#include "input/lrpt/LrptDecoder.h"
#include "platform/FileIO.h"
#include "tests/lrpt/LrptFrames.h"

#include <benchmark/benchmark.h>
#include <map>
#include <random>

namespace kestrava {
namespace {

constexpr int kRows = 750; // 6000 lines

std::vector<std::uint8_t> MakeCadu(int errorsPerWord) {
    const auto bytes = ReadWholeFile(std::filesystem::path(KESTRAVA_SOURCE_DIR) /
                                     "tests/data/real/jradio-2025-05-24-m2-4/frames/2025_05_24_13_07_m2-4.vcdu");
    const auto packets = test::PacketsOf(test::SplitVcdus(bytes));
    std::map<std::int64_t, std::vector<test::TPacketBytes>> scans; // by packet time
    for (const auto& p : packets)
        scans[test::PacketMicrosOfDay(p)].push_back(p);
    const std::int64_t start = scans.begin()->first;
    std::vector<test::TPacketBytes> pass;
    auto scan = scans.begin();
    for (int row = 0; row < kRows; ++row, ++scan) {
        if (scan == scans.end())
            scan = scans.begin();
        for (test::TPacketBytes p : scan->second) {
            test::SetPacketTime(p, 8910, start + std::int64_t{row} * 1'231'200);
            pass.push_back(std::move(p));
        }
    }
    auto cadu = test::CaduOf(test::PackVcdus(pass));
    std::mt19937 random(1);
    for (std::size_t frame = 0; frame + 1024 <= cadu.size(); frame += 1024)
        for (int word = 0; word < 4; ++word)
            for (int e = 0; e < errorsPerWord; ++e)
                cadu[frame + 4 + (random() % 255) * 4 + static_cast<std::size_t>(word)] ^=
                    static_cast<std::uint8_t>(1 + random() % 255);
    return cadu;
}

void DecodeCadu(benchmark::State& state) {
    const auto cadu = MakeCadu(static_cast<int>(state.range(0)));
    int lines = 0;
    for (auto _ : state) {
        const lrpt::TLrptPass pass = lrpt::DecodeLrptBytes(cadu);
        lines = pass.Height;
        benchmark::DoNotOptimize(pass.Channels.data());
    }
    state.counters["lines"] = lines;
    state.counters["frames"] = static_cast<double>(cadu.size() / 1024);
    state.counters["lines_per_s"] = benchmark::Counter(lines, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(DecodeCadu)->Arg(0)->Arg(8)->ArgName("errors_per_word")->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrava

BENCHMARK_MAIN();
