// SPDX-License-Identifier: GPL-3.0-or-later
// A station whose language writes a decimal comma: the programs' numbers
// (control points, metadata, the settings they read) keep the decimal point,
// so that the files are the same bytes as under the classic locale.

#include "UiFixture.h"
#include "platform/FileIO.h"

#include <QtTest>

using namespace kestrava;
using namespace kestrava::test;
namespace fs = std::filesystem;

class LocaleRunTest : public QObject {
    Q_OBJECT
private slots:
    void aDecimalCommaLocaleChangesNoNumberWrittenOrRead();
};

void LocaleRunTest::aDecimalCommaLocaleChangesNoNumberWrittenOrRead() {
    TUiBench bench("locale-run");
    // A German locale of the test's own (the locales package's sources).
    const fs::path locales = bench.folder / "locales";
    fs::create_directories(locales);
    const auto generated = test::RunProgram(
        "/bin/sh", {"-c", "localedef -i de_DE -f UTF-8 " +
                              test::ShellQuote((locales / "de_DE.UTF-8").string()) + " 2>&1"});
    QVERIFY2(fs::exists(locales / "de_DE.UTF-8"), generated.output.c_str());

    std::string why;
    const fs::path pass = SimulatePass(bench.folder / "pass", 600, {"--europe"}, &why);
    QVERIFY2(!pass.empty(), why.c_str());
    const fs::path config = bench.folder / "config";
    fs::create_directories(config / "Quarrix");
    // Settings with fractions, read by the run: the map's area and the station.
    WriteFileAtomically(config / "Quarrix" / "kestrava.ini",
                        "[General]\nKeplerPath=" + (bench.folder / "pass" / "keps").string() +
                            "/\nSaveImageList=RGB-122\nMapArea=42.5 58.5 -2.5 22.5\n"
                            "StationPosition=52.52 13.4\n");
    // The C library keeps the LOCPATH it was given for the program's life,
    // which the leak checker of a sanitizer build reports; only that is let
    // through.
    const fs::path suppressions = bench.folder / "lsan.supp";
    WriteFileAtomically(suppressions, std::string("leak:__argz_add_sep\n"));
    const auto run = [&](const std::string& locale) {
        const fs::path out = bench.folder / locale;
        fs::create_directories(out);
        const auto made = test::RunProgram(
            std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava",
            {pass.string(), "/out=" + out.string(), "-close", "-gcp", "-map=station"}, {},
            "-u DISPLAY -u WAYLAND_DISPLAY -u LANG -u LANGUAGE HOME=" +
                test::ShellQuote(bench.folder.string()) + " XDG_CONFIG_HOME=" +
                test::ShellQuote(config.string()) + " LOCPATH=" + test::ShellQuote(locales.string()) +
                " LC_ALL=" + locale + " LSAN_OPTIONS=suppressions=" +
                test::ShellQuote(suppressions.string()));
        return std::pair{made, out};
    };
    const auto [classic, classicOut] = run("C");
    QVERIFY2(classic.status == 0, classic.output.c_str());
    const auto [german, germanOut] = run("de_DE.UTF-8");
    QVERIFY2(german.status == 0, german.output.c_str());
    const std::string name = pass.stem().string() + ".RGB122";
    const auto sidecar = [&](const fs::path& folder) {
        const std::vector<std::uint8_t> bytes = ReadWholeFile(folder / (name + ".bmp.aux.xml"));
        return std::string(bytes.begin(), bytes.end());
    };
    const std::string text = sidecar(germanOut);
    const std::size_t pixel = text.find("Pixel=\"");
    QVERIFY2(pixel != std::string::npos, text.c_str());
    const std::string first = text.substr(pixel + 7, text.find('"', pixel + 7) - pixel - 7);
    QVERIFY2(first.find(',') == std::string::npos && first.find('.') != std::string::npos,
             first.c_str());
    QCOMPARE(text, sidecar(classicOut));
    QVERIFY(ReadWholeFile(germanOut / (name + ".map.png")) ==
            ReadWholeFile(classicOut / (name + ".map.png")));
}

QTEST_MAIN(LocaleRunTest)
#include "LocaleRunTest.moc"
