// SPDX-License-Identifier: GPL-3.0-or-later
// Outline readers, station lines and the outline drawer's runs, with files
// made here. The drawn pixels are checked through the Qt canvas in
// tests/canvas.

#include "imaging/Cartography.h"

#include "platform/FileIO.h"
#include "tests/imaging/CartographyFixtures.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kestrava {
namespace {

using test::AppendCountryRecord;
using test::AppendLe32;
using test::CartographyScratch;
using test::MakeGshhs;
using test::TGshhsRecord;
using test::TPlateCarree;
using test::WriteBytes;
using test::WriteText;

// Returns a copy, so a result stays valid after the list loads something else. The tests establish
// Count() before asking for an index. Each point compares as longitude first, then latitude, the
// reverse of the argument order of GeoToPixel.
std::vector<TOutlinePoint> PointsOf(const TCartogList& list, int index) {
    return list.Segment(index).Points;
}

// --- Countries.dat -------------------------------------------------------------

TEST(CountryRecords, ThreePointsInMinutesBecomeDegrees) {
    std::vector<std::uint8_t> bytes;
    // The record holds minutes of arc, 60 to a degree: {60, 120} is longitude 1, latitude 2, and
    // {-60, -120} checks that the two bytes of each int16 are joined with their sign.
    AppendCountryRecord(bytes, 4, {{60, 120}, {-60, -120}, {0, 0}});
    TCartogList list;
    list.LoadOutlineFile(WriteBytes(CartographyScratch("three") / "Countries.dat", bytes));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Segment(0).Kind, 4);
    EXPECT_EQ(PointsOf(list, 0), (std::vector<TOutlinePoint>{{1, 2}, {-1, -2}, {0, 0}}));
    EXPECT_EQ(list.MaxPoints, 3);
    EXPECT_TRUE(list.CloseSegments);
    // The bounds come from the points after conversion, so they are in degrees: longitudes -1, 0,
    // 1 give west and east, latitudes -2, 0, 2 give south and north.
    const TGeoBounds b = list.Segment(0).Bounds;
    EXPECT_EQ(b.south, -2);
    EXPECT_EQ(b.north, 2);
    EXPECT_EQ(b.west, -1);
    EXPECT_EQ(b.east, 1);
}

// Reading stops at the first record that cannot be complete, and what was read before it stays.
// Each case but the last puts a bad tail behind one good record, so one segment with its two
// points must remain.
TEST(CountryRecords, DamagedFilesKeepTheRecordsBeforeTheDamage) {
    std::vector<std::uint8_t> good;
    // This record is 13 bytes: 4 for n, 1 for the kind and 4 for each of two points. The tail
    // therefore starts exactly where the reader looks for the next header.
    AppendCountryRecord(good, 0, {{1, 2}, {3, 4}});
    // Works on a copy of the good record, so the cases don't pile up on one another. The record is
    // captured by reference and must be filled before the first call.
    const auto withTail = [&](std::vector<std::uint8_t> tail) {
        std::vector<std::uint8_t> bytes = good;
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    std::vector<std::uint8_t> negative, tooLarge, cutShort, headerOnly;
    AppendLe32(negative, 0xFFFFFFFEu); // n = -2
    negative.insert(negative.end(), {0, 1, 2, 3, 4, 5, 6, 7});
    // Four bytes a point times 0x7FFFFFFF is 0x1FFFFFFFC, which in 32 bits wraps to -4. A length
    // check done in 32 bits would let this header through.
    AppendLe32(tooLarge, 0x7FFFFFFFu);
    tooLarge.insert(tooLarge.end(), {0, 1, 2, 3, 4});
    AppendCountryRecord(cutShort, 0, {{5, 6}, {7, 8}});
    // Only the high byte of the last latitude is missing. The whole record is dropped, its
    // complete first point included.
    cutShort.pop_back();
    // Five bytes, n = 3 and a kind, with the file ending where the points would begin. No empty
    // segment may come of it.
    AppendLe32(headerOnly, 3);
    headerOnly.push_back(0);
    const struct {
        const char* why;
        std::vector<std::uint8_t> bytes;
        int segments;
    } cases[] = {
        {"n negative", withTail(negative), 1},
        {"n larger than the file", withTail(tooLarge), 1},
        {"last record cut short", withTail(cutShort), 1},
        {"a header that ends exactly at the end adds nothing", withTail(headerOnly), 1},
        {"a header cut short", withTail({9, 0, 0}), 1},
        {"n larger than the file in the first record", tooLarge, 0},
    };
    // The folder is made once, outside the loop, because CartographyScratch deletes what it finds
    // there. Each case then truncates and rewrites the same file, which is closed again by the
    // time the reader opens it.
    const auto folder = CartographyScratch("damaged");
    for (const auto& c : cases) {
        TCartogList list;
        list.LoadOutlineFile(WriteBytes(folder / "Countries.dat", c.bytes));
        EXPECT_EQ(list.Count(), c.segments) << c.why;
        // The last case expects an empty list, so the points are looked at only when there is a
        // segment to ask for.
        if (list.Count() == 1) {
            EXPECT_EQ(PointsOf(list, 0).size(), 2u) << c.why;
        }
    }
}

// A file of records clears the list before it adds its own segments, while a GPX file adds to what
// is there. The order of the names within the string, parted by "|", thus decides what remains.
TEST(CountryRecords, ReplaceWhateverTheListHeldBefore) {
    const auto folder = CartographyScratch("replace");
    WriteText(folder / "a.gpx", "<trkseg>\n<trkpt lat=\"1\" lon=\"2\"/>\n</trkseg>\n");
    std::vector<std::uint8_t> bytes;
    AppendCountryRecord(bytes, 0, {{60, 60}});
    WriteBytes(folder / "b.dat", bytes);
    TCartogList list;
    // The GPX point (longitude 2, latitude 1) is loaded first and then discarded. The surviving
    // point is the record's 60, 60 minutes, which is 1, 1 degrees.
    list.LoadFromList((folder / "a.gpx").string() + "|" + (folder / "b.dat").string());
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(PointsOf(list, 0), (std::vector<TOutlinePoint>{{1, 1}}));
    // The other order keeps both.
    list.LoadFromList((folder / "b.dat").string() + "|" + (folder / "a.gpx").string());
    // The same list is used again without being emptied by hand. It ends at 2 and not 3 because
    // b.dat, now first, drops the segment left from the load above.
    EXPECT_EQ(list.Count(), 2);
}

TEST(OutlineFile, SmallUnreadableAndMarkedFilesLoadNothing) {
    const auto folder = CartographyScratch("nothing");
    TCartogList list;
    list.LoadOutlineFile(folder / "missing.dat");
    // A folder given in place of a file must be turned away like a missing one, without an
    // exception leaving the loader, since the test has no handler for one.
    list.LoadOutlineFile(folder);
    list.LoadOutlineFile(WriteText(folder / "three.dat", "\x01\x00\x00"));
    std::string marked = "# -b";
    std::vector<std::uint8_t> records;
    AppendCountryRecord(records, 0, {{1, 1}, {2, 2}});
    // A well-formed record of two points follows the four-character mark, which makes the file 17
    // bytes long, so it isn't turned away merely for being short.
    marked.append(records.begin(), records.end());
    list.LoadOutlineFile(WriteText(folder / "marked.dat", marked));
    EXPECT_EQ(list.Count(), 0);
}

// The search is made when a list is constructed, so a new list is built after each change on disk.
// The folders are tried in the order given.
TEST(OutlineFile, DefaultFileIsTheFirstFolderHoldingCountriesDat) {
    const auto folder = CartographyScratch("default");
    std::filesystem::create_directories(folder / "tracker");
    std::filesystem::create_directories(folder / "program");
    EXPECT_EQ(TCartogList({folder / "tracker", folder / "program"}).DefaultFile, "");
    // The text is no outline record. Being named as the default file depends on the file being
    // there, not on what it holds.
    WriteText(folder / "program" / "Countries.dat", "xxxxxx");
    EXPECT_EQ(TCartogList({folder / "tracker", folder / "program"}).DefaultFile,
              (folder / "program" / "Countries.dat").string());
    // Now both folders hold the file and the earlier one wins. The extra entry in front of them
    // must not end the search.
    WriteText(folder / "tracker" / "Countries.dat", "xxxxxx");
    EXPECT_EQ(TCartogList({"", folder / "tracker", folder / "program"}).DefaultFile,
              (folder / "tracker" / "Countries.dat").string());
}

// --- GSHHS ---------------------------------------------------------------------

std::vector<TGshhsRecord> SampleShorelines() {
    TGshhsRecord a;
    a.id = 0;
    // Points are in micro-degrees: 10500000 is 10.5. The set holds a negative pair with digits a
    // float can't keep in full, a longitude above 180, which is to come back as 359 and not as -1,
    // and the smallest step of 1.
    a.points = {{10500000, 50250000}, {-179999999, -89000001}, {359000000, 1}};
    TGshhsRecord b;
    b.id = 1;
    b.level = 3;
    b.points = {{1, 2}, {3, 4}};
    return {a, b};
}

// The reader has to find out the byte order and the header size from the bytes alone, since the
// file name is the same in each round. A wrong guess of the size would shift the points and lose
// the second record.
TEST(Shorelines, EveryByteOrderAndHeaderSizeGivesTheSameSegments) {
    const auto folder = CartographyScratch("gshhs");
    const struct {
        int headerSize;
        std::uint32_t version;
    } headers[] = {{44, 7}, {44, 9}, {44, 15}, {40, 0}, {36, 0}};
    for (const auto& header : headers) {
        for (bool bigEndian : {false, true}) {
            // Names the combination in the output of a failing check, as all ten rounds run
            // through the same lines.
            SCOPED_TRACE(std::to_string(header.headerSize) + " bytes, version " +
                         std::to_string(header.version) + (bigEndian ? ", big" : ", little"));
            TCartogList list;
            list.LoadOutlineFile(WriteBytes(
                folder / "shore.b",
                MakeGshhs(SampleShorelines(), header.headerSize, bigEndian, header.version)));
            ASSERT_EQ(list.Count(), 2);
            // Shorelines are left open: the drawer adds no line from the last point back to the
            // first. Records and GPX tracks set this to true.
            EXPECT_FALSE(list.CloseSegments);
            EXPECT_EQ(list.Segment(0).Kind, 1);
            EXPECT_EQ(PointsOf(list, 0),
                      (std::vector<TOutlinePoint>{
                          {10.5f, 50.25f},
                          {static_cast<float>(-179.999999), static_cast<float>(-89.000001)},
                          {359.0f, static_cast<float>(0.000001)}}));
            EXPECT_EQ(PointsOf(list, 1).size(), 2u);
        }
    }
}

// Levels 1, 3 and 6 are kept whatever their area, level 2 only from an area of 100 up, and levels
// 4 and 5 are left out even at 5000. The cases 99 and 100 sit on either side of the limit.
TEST(Shorelines, LevelsAndTheAreaRuleChooseTheRecords) {
    const struct {
        std::uint32_t level, area;
        bool kept;
    } cases[] = {
        {1, 0, true},
        {2, 99, false},
        {2, 100, true},
        {3, 0, true},
        {4, 5000, false},
        {5, 5000, false},
        {6, 0, true},
    };
    const auto folder = CartographyScratch("levels");
    for (const auto& c : cases) {
        TGshhsRecord first; // id 0 makes the file a GSHHS file
        // Level 4 keeps this record out of the result, so it marks the file without adding to the
        // count.
        first.level = 4;
        first.points = {{0, 0}};
        TGshhsRecord probe;
        probe.id = 1;
        probe.level = c.level;
        probe.area = c.area;
        probe.points = {{1000000, 2000000}, {3000000, 4000000}};
        // A level 1 record behind the probe is kept every time. It shows that a skipped record is
        // stepped over by its full length, 44 + 2 x 8 = 60 bytes, and doesn't end the reading.
        TGshhsRecord after = probe;
        after.level = 1;
        TCartogList list;
        list.LoadOutlineFile(
            WriteBytes(folder / "levels.b", MakeGshhs({first, probe, after}, 44, true)));
        // Two segments are the probe and the one after it, one segment is the latter alone.
        EXPECT_EQ(list.Count(), c.kept ? 2 : 1) << "level " << c.level << " area " << c.area;
    }
}

// A header whose points would run past the end of the file ends the reading, and the shoreline
// before it is kept. The claim must be checked before memory is taken or points are read.
TEST(Shorelines, HeadersThatClaimMorePointsThanTheFileEndReading) {
    const auto folder = CartographyScratch("claims");
    // At 8 bytes a point, 0x20000000 and 0x80000000 both wrap to 0 in 32 bits and would seem to
    // fit. 0xFFFFFFF0 is -16 as a signed number, and 3 is just one more than the record holds.
    for (std::uint32_t claimed : {0x80000000u, 0xFFFFFFF0u, 0x20000000u, 3u}) {
        for (bool bigEndian : {false, true}) {
            std::vector<TGshhsRecord> records = SampleShorelines();
            records[1].claimedPoints = claimed; // holds 2
            TCartogList list;
            list.LoadOutlineFile(
                WriteBytes(folder / "claims.b", MakeGshhs(records, 44, bigEndian)));
            EXPECT_EQ(list.Count(), 1) << claimed;
        }
    }
    TCartogList list;
    // One byte short of the 44-byte header, though longer than the two older ones. Read as either
    // of those, n is 0 and there is still no segment to add.
    list.LoadOutlineFile(WriteBytes(folder / "short.b", std::vector<std::uint8_t>(43, 0)));
    EXPECT_EQ(list.Count(), 0);
}

// --- GPX -----------------------------------------------------------------------

TEST(GpxTracks, EachTrackSegmentIsOneSegment) {
    // Of the four track segments two survive. The first loses its three bad points but keeps the
    // good ones around them, and the one without points and the one never closed are dropped. Tag
    // and attribute names match in upper and lower case, and lat and lon may come in either order.
    const std::string gpx = "<?xml version=\"1.0\"?>\r\n<gpx><trk>\r\n"
                            "  <TRKSEG>  \r\n"
                            "    <trkpt lat=\"50.5\" lon=\"-4.25\"><ele>3</ele></trkpt>\r\n"
                            "    <trkpt lat=\"51\" LON=\"-4\"/>\r\n"
                            "    <trkpt lat=\"52\"/>\r\n"           // no lon=: no point
                            "    <trkpt lat=\"x1\" lon=\"2\"/>\r\n" // does not convert
                            "    <trkpt lat=53 lon=\"2\"/>\r\n"     // no quote after lat=
                            "  </trkseg>\r\n"
                            "  <trkseg>\n<trkpt lon=\"7\" lat=\"8\"></trkpt>\n</trkseg>\n"
                            "  <trkseg>\n</trkseg>\n"                     // no points, no segment
                            "  <trkseg>\n<trkpt lat=\"1\" lon=\"1\"/>\n"; // never closed
    const auto folder = CartographyScratch("gpx");
    // The extension picks the reader, whatever its case.
    for (const char* name : {"track.gpx", "track.GPX", "track.Gpx"}) {
        TCartogList list;
        list.LoadOutlineFile(WriteText(folder / name, gpx));
        ASSERT_EQ(list.Count(), 2) << name;
        EXPECT_EQ(PointsOf(list, 0), (std::vector<TOutlinePoint>{{-4.25f, 50.5f}, {-4, 51}}));
        EXPECT_EQ(PointsOf(list, 1), (std::vector<TOutlinePoint>{{7, 8}}));
        EXPECT_TRUE(list.CloseSegments);
    }
}

TEST(GpxTracks, TagsAreReadWhereverTheLinesBreak) {
    // <trk><trkseg> on one line, or a whole track on one line, gave nothing.
    const auto folder = CartographyScratch("gpx-lines");
    // Both texts describe the same track and must give the same points. In the second a line break
    // falls inside a trkpt tag, between its two attributes, so a reader that takes one line at a
    // time would miss the longitude.
    for (const std::string& gpx :
         {std::string("<?xml version=\"1.0\"?>\n<gpx version=\"1.1\">\n<trk><trkseg>\n"
                      "<trkpt lat=\"58.0\" lon=\"12.0\"></trkpt>\n"
                      "<trkpt lat=\"60.0\" lon=\"16.0\"></trkpt>\n</trkseg></trk>\n</gpx>\n"),
          std::string("<gpx><trk><name>a</name><trkseg><trkpt lat=\"58\" lon=\"12\"><ele>3</ele>"
                      "</trkpt><trkpt lat=\"60\"\r\n lon=\"16\"/></trkseg></trk></gpx>")}) {
        SCOPED_TRACE(gpx);
        TCartogList list;
        list.LoadOutlineFile(WriteText(folder / "track.gpx", gpx));
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(PointsOf(list, 0), (std::vector<TOutlinePoint>{{12, 58}, {16, 60}}));
    }
}

// The first two texts end within an attribute value, where a search for the closing quote runs off
// the end. The next two hold numbers too large to convert: their only point is dropped, and the
// segment, left empty, goes with it.
TEST(GpxTracks, BrokenMarkupNeverCrashes) {
    const auto folder = CartographyScratch("gpx-broken");
    for (const std::string& text :
         {std::string("<trkseg>\n<trkpt lat=\""),
          std::string("<trkseg>\n<trkpt lat=\"1\" lon=\""),
          std::string("<trkseg>\n<trkpt lat=\"1e999\" lon=\"2\"/>\n</trkseg>"),
          std::string("<trkseg>\n<trkpt lat=\"") + std::string(500, '9') +
              "\" lon=\"1\"/>\n</trkseg>",
          std::string("\0\0\0\1<trkseg>", 12)}) {
        TCartogList list;
        list.LoadOutlineFile(WriteText(folder / "broken.gpx", text));
        EXPECT_EQ(list.Count(), 0);
    }
}

// --- KML -----------------------------------------------------------------------

TEST(KmlDocument, CoordinatesElementsAndBadPairs) {
    // Coordinates are tuples parted by white space, each longitude, latitude and perhaps an
    // altitude, which is ignored. A piece with a comma that doesn't convert is reported and
    // skipped, and a piece without a comma is skipped in silence. Good tuples next to either are
    // kept.
    const auto folder = CartographyScratch("kml");
    const struct {
        const char* why;
        const char* coordinates;
        std::vector<TOutlinePoint> points;
        std::vector<std::string> boxes;
    } cases[] = {
        {"two pieces", "1.5,2.5,0 3.5,4.5,0", {{1.5f, 2.5f}, {3.5f, 4.5f}}, {}},
        {"a bad pair", "abc,2", {}, {"Bad pair: abc,2"}},
        {"pieces without a comma are skipped", "7 1,2 x", {{1, 2}}, {}},
        {"no altitude", "  -10,20  ", {{-10, 20}}, {}},
        {"line breaks and tabs separate tuples", "\n\t1,2,0\n\t3,4,0\n", {{1, 2}, {3, 4}}, {}},
        {"bad latitude", "1,,0 5,6", {{5, 6}}, {"Bad pair: 1,,0"}},
    };
    for (const auto& c : cases) {
        const std::string kml =
            std::string("<?xml version=\"1.0\"?><kml><Document><Placemark><LineString>"
                        "<coordinates>") +
            c.coordinates + "</coordinates></LineString></Placemark></Document></kml>";
        // Declared before the list, which holds a pointer to it, so the sink is destroyed after
        // the list.
        TCollectingMessageSink messages;
        TCartogList list;
        // Has to be set before loading, because bad pairs are reported while the file is being
        // read.
        list.Messages = &messages;
        list.LoadOutlineFile(WriteText(folder / "doc.KML", kml));
        // An element whose tuples all fail leaves no empty segment behind, so "abc,2" gives a
        // message and a count of 0.
        ASSERT_EQ(list.Count(), c.points.empty() ? 0 : 1) << c.why;
        if (!c.points.empty()) {
            EXPECT_EQ(PointsOf(list, 0), c.points) << c.why;
        }
        std::vector<std::string> texts;
        // Gathers the texts alone, so the check covers the wording, the number and the order of
        // the messages. A case with an empty list of boxes fails on any message at all.
        for (const auto& m : messages.messages)
            texts.push_back(m.text);
        EXPECT_EQ(texts, c.boxes) << c.why;
    }
}

// Elements are found at any depth, here inside a nested Folder and directly below the root, and
// text within CDATA counts as well. Element names are matched exactly, unlike GPX tags:
// "Coordinates" with a capital is passed over, so 9,9 doesn't show up.
TEST(KmlDocument, EveryCoordinatesElementInDocumentOrder) {
    const std::string kml = "<kml><Folder><Placemark><coordinates>1,1 2,2</coordinates>"
                            "</Placemark><Folder><coordinates>3,3</coordinates></Folder>"
                            "<Coordinates>9,9</Coordinates></Folder>"
                            "<coordinates><![CDATA[4,4]]></coordinates></kml>";
    TCartogList list;
    list.LoadOutlineFile(WriteText(CartographyScratch("kml-order") / "a.kml", kml));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(PointsOf(list, 0).size(), 2u);
    EXPECT_EQ(PointsOf(list, 1), (std::vector<TOutlinePoint>{{3, 3}}));
    EXPECT_EQ(PointsOf(list, 2), (std::vector<TOutlinePoint>{{4, 4}}));
}

// A document that isn't well formed is refused as a whole. The first text has a complete
// coordinates element with two good tuples and gives nothing, only because kml is never closed.
TEST(KmlDocument, BrokenOrDeepMarkupLoadsNothingAndNeverCrashes) {
    const auto folder = CartographyScratch("kml-broken");
    std::string deep;
    // 100000 open elements, one within the other. A reader that calls itself once for each level
    // would use up the stack here.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    deep += "<coordinates>1,2</coordinates>";
    for (const std::string& text :
         {std::string("<kml><coordinates>1,2 3,4</coordinates>"), // not closed
          std::string("<kml><coordinates>1,2</coord></kml>"),
          std::string("\xff\xfe<\x00k"),
          deep}) {
        TCartogList list;
        list.LoadOutlineFile(WriteText(folder / "broken.kml", text));
        EXPECT_EQ(list.Count(), 0);
    }
}

// --- GeoJSON -------------------------------------------------------------------

TEST(GeoJson, EveryLineAndRingOfTheGeometryTypes) {
    // Each number is the point count of one segment, in document order. A polygon gives one
    // segment a ring, so the outer ring of 4 and the hole of 3 make {4, 3}. A Point and a null
    // geometry give none. In the last case only [8,9] is left: text, true, a single number, an
    // object and 1e300, too large for a float, are each passed over without losing the line.
    const struct {
        const char* why;
        const char* text;
        std::vector<int> pointsPerSegment;
    } cases[] = {
        {"LineString", R"({"type":"LineString","coordinates":[[1,2],[3,4,5]]})", {2}},
        {"MultiLineString",
         R"({"type":"MultiLineString","coordinates":[[[1,2],[3,4]],[[5,6]]]})",
         {2, 1}},
        {"Polygon with a hole",
         R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1],[0,0]],[[0.2,0.2],[0.3,0.3],[0.2,0.2]]]})",
         {4, 3}},
        {"MultiPolygon",
         R"({"type":"MultiPolygon","coordinates":[[[[0,0],[1,1],[0,0]]],[[[5,5],[6,6],[5,5]]]]})",
         {3, 3}},
        {"Feature",
         R"({"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[[1,2],[3,4]]}})",
         {2}},
        {"FeatureCollection and GeometryCollection",
         R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":null},
            {"type":"Feature","geometry":{"type":"GeometryCollection","geometries":[
              {"type":"Point","coordinates":[1,2]},{"type":"LineString","coordinates":[[1,2],[3,4]]}]}}]})",
         {2}},
        {"wrong types are skipped",
         R"({"type":"FeatureCollection","features":[7,"x",{"type":"Feature","geometry":{"type":"LineString","coordinates":[[1,"2"],[true,1],[1],{"a":1},[1e300,1],[8,9]]}},
            {"type":"Feature","geometry":{"type":"Polygon","coordinates":{"a":[1,2]}}},
            {"type":"Feature","geometry":{"type":7}}],"bbox":[1,2]})",
         {1}},
    };
    const auto folder = CartographyScratch("geojson");
    for (const auto& c : cases) {
        TCartogList list;
        list.LoadOutlineFile(WriteText(folder / "a.geojson", c.text));
        std::vector<int> counts;
        for (const auto& s : list.Segments()) {
            // Comparing the whole vector of counts checks the number of segments and their order
            // in one go.
            counts.push_back(s.Count());
            EXPECT_EQ(s.Kind, 1);
        }
        EXPECT_EQ(counts, c.pointsPerSegment) << c.why;
        // The list flag stays false even for polygons, whose rings repeat their first point at the
        // end and so need no closing line.
        EXPECT_FALSE(list.CloseSegments) << c.why;
    }
    TCartogList list;
    // Mixed case in the extension is accepted too. The third number of [3,4,5] is dropped, leaving
    // longitude 3, latitude 4.
    list.LoadOutlineFile(WriteText(folder / "b.GeoJSON", cases[0].text));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(PointsOf(list, 0), (std::vector<TOutlinePoint>{{1, 2}, {3, 4}}));
}

// The extension .json alone doesn't settle the format, so the content decides.
TEST(GeoJson, JsonFilesAreReadAsGeoJsonOnlyWhenTheyHoldIt) {
    const auto folder = CartographyScratch("json");
    TCartogList list;
    list.LoadOutlineFile(
        WriteText(folder / "a.json", R"({"type":"LineString","coordinates":[[1,2],[3,4]]})"));
    EXPECT_EQ(list.Count(), 1);
    // TopoJSON is no GeoJSON: read as records, which gives nothing here.
    list.LoadOutlineFile(WriteText(folder / "b.json", R"({"type":"Topology","arcs":[]})"));
    EXPECT_EQ(list.Count(), 0);
}

// The document must be one complete value: the first text lacks its closing brackets, and the
// second has a complete LineString but more text after it. Both give nothing, not the part that
// could be read.
TEST(GeoJson, BrokenOrDeepDocumentsLoadNothingAndNeverCrash) {
    const auto folder = CartographyScratch("geojson-broken");
    std::string deepArrays = R"({"type":"LineString","coordinates":)";
    // Balanced brackets, so the syntax is right and only the depth of 5000 is unusual. The objects
    // below are balanced as well, whereas the last text is 200000 brackets that never close.
    deepArrays += std::string(5000, '[') + std::string(5000, ']') + "}";
    std::string deepObjects;
    for (int i = 0; i < 5000; ++i)
        deepObjects += R"({"type":"Feature","geometry":)";
    deepObjects += "null" + std::string(5000, '}');
    for (const std::string& text :
         {std::string(R"({"type":"LineString","coordinates":[[1,2],[3,4])"),
          std::string(R"({"type":"LineString","coordinates":[[1,2],[3,4]]} trailing)"),
          std::string("[1,2,3]"),
          std::string("\"text\""),
          std::string("{}"),
          deepArrays,
          deepObjects,
          std::string(200000, '[')}) {
        TCartogList list;
        list.LoadOutlineFile(WriteText(folder / "broken.geojson", text));
        // The message is cut to 60 characters because the longest text has 200000.
        EXPECT_EQ(list.Count(), 0) << text.substr(0, 60);
    }
}

// The name holds 201 opening brackets while the real nesting is four deep: Feature, geometry,
// coordinates, point. A depth count that took in the contents of strings would refuse this file.
TEST(GeoJson, BracketsWithinStringsAreNoNesting) {
    const auto folder = CartographyScratch("geojson-strings");
    // The middle part is an escaped quote and a brace. A scan that took the escaped quote for the
    // end of the string would count the 100 braces after it as nesting.
    const std::string name = std::string(100, '[') + "\\\"{" + std::string(100, '{');
    TCartogList list;
    list.LoadOutlineFile(WriteText(folder / "named.geojson",
                                   R"({"type":"Feature","properties":{"name":")" + name +
                                       R"("},"geometry":{"type":"LineString","coordinates":[[1,2],[3,4]]}})"));
    EXPECT_EQ(list.Count(), 1);
}

// --- Station lines -------------------------------------------------------------

TEST(StationLines, FieldsAndWhatIsIgnored) {
    // The marker is the first character of the first field, '\0' when that field is empty.
    // Longitude comes before latitude. The direction is turned to upper case and is S when absent
    // or unknown, as with ZZ. Spaces can part the fields when there are no commas, and quotes keep
    // "New York" together.
    const struct {
        const char* line;
        bool usable;
        // The defaults let a row for a line that is not usable stop after false.
        char marker = 0;
        const char* label = "";
        float longitude = 0, latitude = 0;
        const char* direction = "";
    } cases[] = {
        {"*,Home,10,50,NE", true, '*', "Home", 10, 50, "NE"},
        {"# *,Home,10,50,NE", false},
        {"#,Commented,0.0,0.0,N", false},
        {"*,Home,10", false},
        {"+,,10.0,50.0,n", true, '+', "", 10, 50, "N"},
        {"x,\"New York\",-74.0060,40.7128", true, 'x', "New York", -74.006f, 40.7128f, "S"},
        {"o Tokyo 139.6503 35.6762 ZZ", true, 'o', "Tokyo", 139.6503f, 35.6762f, "S"},
        {"  X , Rome , +12.5 , 41.9 , se  ", true, 'X', "Rome", 12.5f, 41.9f, "SE"},
        {"\"say \"\"hi\"\"\",L,1,2,W", true, 's', "L", 1, 2, "W"},
        {",nomarker,1,2", true, '\0', "nomarker", 1, 2, "S"},
        {"+,Broken,abc,12.0,N", false},
        {"+,Broken,1,12.0.0", false},
        {"+,Broken,1,1e999", false},
        {"+,Broken,1,nan", false},
        {"+,Broken,1,inf", false},
        {"+,Broken,0x10,1", false},
        {"+,Broken,++1,1", false},
        {"", false},
        {"\"unterminated,1,2,3", false},
    };
    for (const auto& c : cases) {
        const auto station = ParseStationLine(c.line);
        ASSERT_EQ(station.has_value(), c.usable) << c.line;
        // The line was rejected as expected, and there are no fields to compare.
        if (!station) continue;
        EXPECT_EQ(station->marker, c.marker) << c.line;
        EXPECT_EQ(station->label, c.label) << c.line;
        // Compared with a small tolerance, as the coordinates come from decimal text that a float
        // can't always hold exactly.
        EXPECT_FLOAT_EQ(station->longitude, c.longitude) << c.line;
        EXPECT_FLOAT_EQ(station->latitude, c.latitude) << c.line;
        EXPECT_EQ(station->direction, c.direction) << c.line;
    }
    // An empty field between commas and one after the last comma both count, so "a,,b," splits
    // into four pieces.
    EXPECT_EQ(SplitCommaText("a,,b,"), (std::vector<std::string>{"a", "", "b", ""}));
}

TEST(StationLines, SampleStationListOfTheProgramIsUsable) {
    // KESTRAVA_SOURCE_DIR comes from the build, so the list is found whatever folder the test runs
    // in.
    const auto lines =
        ReadTextLines(std::filesystem::path(KESTRAVA_SOURCE_DIR) / "data" / "Stations.dat");
    int usable = 0;
    for (const auto& line : lines) {
        // The test for an empty line comes first, since line[0] is of use only when there is a
        // character to look at.
        if (line.empty() || line[0] == '#') continue;
        EXPECT_TRUE(ParseStationLine(line).has_value()) << line;
        ++usable;
    }
    // Without this lower limit an empty list of lines would pass, the loop above having checked
    // nothing.
    EXPECT_GE(usable, 5);
}

// --- Drawing: runs and calls ---------------------------------------------------

TEST(DrawOutlines, LongRunsArePolylinesOfAtMost16000PointsThatJoin) {
    // A serpentine through all 40000 pixels of a 200 x 200 picture: no jump,
    // no repeated point, so one run.
    TPlateCarree projection(0, 199, 1, 200, 200);
    // Odd rows run from right to left, so each point is one pixel from the one before, also at the
    // change of rows. With north 199 and one pixel a degree, latitude 199 - row lands on line row.
    std::vector<TOutlinePoint> points;
    for (int row = 0; row < 200; ++row)
        for (int i = 0; i < 200; ++i)
            points.push_back(
                {static_cast<float>(row % 2 ? 199 - i : i), static_cast<float>(199 - row)});
    TCartogList list;
    list.AddSegment(TLineSegment(0, points));
    // A closing point would add a 40001st point and a line from (0,199) back to (0,0).
    list.CloseSegments = false;
    list.Mapping = &projection;
    TRecordingCanvas canvas;
    list.DrawOutlines(canvas, 0, 0);
    ASSERT_EQ(canvas.polylines.size(), 3u);
    EXPECT_EQ(canvas.polylines[0].size(), 16000u);
    EXPECT_EQ(canvas.polylines[1].size(), 16000u);
    // Each run after the first begins with the last point of the one before, so it brings 15999
    // new points. That leaves 40000 - 31998 = 8002 for the third, its shared first point included.
    EXPECT_EQ(canvas.polylines[2].size(), 40000u - 2 * 15999);
    // Without the shared point there would be a gap of one line piece between two runs.
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_EQ(canvas.polylines[i].front(), canvas.polylines[i - 1].back());
    EXPECT_EQ(canvas.polylines[2].back(), (TCanvasPoint{0, 199}));

    // 16001 points with the closing point: 16000, then the last two.
    points.resize(16000);
    // A new list closes its segments unless told otherwise, which is what adds the extra point
    // here.
    TCartogList closed;
    closed.AddSegment(TLineSegment(0, points));
    closed.Mapping = &projection;
    TRecordingCanvas closedCanvas;
    closed.DrawOutlines(closedCanvas, 0, 0);
    ASSERT_EQ(closedCanvas.polylines.size(), 2u);
    EXPECT_EQ(closedCanvas.polylines[1].size(), 2u);
    EXPECT_EQ(closedCanvas.polylines[1].back(), (TCanvasPoint{0, 0}));
}

TEST(DrawOutlines, SplitsAtBreaksAndAtPointsOffThePictureAndOffsetsPoints) {
    TPlateCarree projection(0, 100, 1, 120, 100); // break distance 100
    TCartogList list;
    // Longitude is the column and 100 - latitude the line, so {1, 99} is (1,1) and {115, 99} is
    // (115,1). The jump from column 2 to 115 is 113, more than the break distance. {-5, 50} falls
    // left of the picture.
    list.AddSegment(TLineSegment(
        0, {{1, 99}, {2, 99}, {2, 99}, {115, 99}, {116, 98}, {-5, 50}, {10, 50}, {11, 50}}));
    list.Mapping = &projection;
    TRecordingCanvas canvas;
    list.DrawOutlines(canvas, 3, 2);
    // (1,1)+(3,-2); the repeated point is dropped; the jump to 115 breaks; the
    // point off the picture breaks; the closing point joins the last run.
    EXPECT_EQ(canvas.calls,
              (std::vector<std::string>{
                  "[0,0,0 w1] polyline 2: 4,-1 5,-1",
                  "[0,0,0 w1] polyline 2: 118,-1 119,0",
                  "[0,0,0 w1] polyline 3: 13,48 14,48 4,-1",
              }));
}

// The drawer draws kinds 0, 1, 4, 5, 8 and 9 and leaves out 2, 3, 6, 7, 10, 11 and 255.
TEST(DrawOutlines, OnlyKinds0145And9AreDrawn) {
    TPlateCarree projection(0, 10, 1, 10, 10);
    TCartogList list;
    // The second point carries the kind into the picture as column kind % 8 + 2. The remainder
    // keeps it within the 10 columns: kind 9 goes to column 3, where 11 would be off the picture.
    for (int kind = 0; kind < 12; ++kind)
        list.AddSegment(TLineSegment(static_cast<std::uint8_t>(kind),
                                     {{1, 1}, {static_cast<float>(kind % 8 + 2), 1}}));
    list.AddSegment(TLineSegment(255, {{1, 1}, {2, 2}}));
    list.Mapping = &projection;
    TRecordingCanvas canvas;
    list.DrawOutlines(canvas, 0, 0);
    std::vector<int> drawn;
    for (const auto& line : canvas.polylines)
        drawn.push_back(line[1].x - 2);
    EXPECT_EQ(drawn, (std::vector<int>{0, 1, 4, 5, 0, 1}));
}

// The projection counts its calls, so the test sees which segments were turned away by their
// bounds before the costly step, something the drawn lines alone wouldn't show.
TEST(DrawOutlines, SegmentsOutsideTheBoundsAreNeverProjected) {
    TPlateCarree projection(-180, 90, 1, 360, 180);
    TCartogList list;
    list.AddSegment(TLineSegment(0, {{10, 10}, {20, 20}}));   // inside
    list.AddSegment(TLineSegment(0, {{100, 10}, {110, 20}})); // east of it
    list.AddSegment(TLineSegment(0, {{10, -60}, {20, -50}})); // south of it
    list.AddSegment(TLineSegment(0, {{179, 0}, {185, 1}}));   // across 180, inside
    list.AddSegment(TLineSegment(0, {{-170, 0}, {-160, 1}})); // inside the wrapped part
    list.Mapping = &projection;
    TRecordingCanvas canvas;
    list.DrawOutlines(canvas, 0, 0, TGeoBounds{-10, 40, 0, 30});
    // Just the first segment's two points. Closing it needs no third call, as the first point's
    // pixel is already known.
    EXPECT_EQ(projection.calls, 2);
    projection.calls = 0;
    // West 170 and east -150 mean a box that runs across 180. It takes in the segment from 179 to
    // 185 and the one from -170 to -160, two points each.
    list.DrawOutlines(canvas, 0, 0, TGeoBounds{-10, 40, 170, -150});
    EXPECT_EQ(projection.calls, 4);
    // Longitudes are compared around the circle: 350 to 360 is the same as -10 to 0, which meets
    // -10 to -5 but not -20 to -15. A range wider than 360 degrees meets every longitude.
    EXPECT_TRUE((TGeoBounds{0, 1, 350, 360}.Meets(TGeoBounds{0, 1, -10, -5})));
    EXPECT_FALSE((TGeoBounds{0, 1, 350, 360}.Meets(TGeoBounds{0, 1, -20, -15})));
    EXPECT_TRUE((TGeoBounds{0, 1, -400, 400}.Meets(TGeoBounds{0, 1, 5, 6})));
}

// The position marginKm along a bearing (degrees) from a start, on a sphere.
TOutlinePoint Offset(float latitude, float longitude, double bearing, double km) {
    const double r = 3.14159265358979323846 / 180.0;
    // The distance as an angle on the sphere: 299 km is about 0.0469 radians or 2.69 degrees, so
    // going north from latitude 60 ends near 62.69.
    const double d = km / 6378.135;
    const double lat1 = latitude * r, lon1 = longitude * r, b = bearing * r;
    const double lat2 =
        std::asin(std::sin(lat1) * std::cos(d) + std::cos(lat1) * std::sin(d) * std::cos(b));
    const double lon2 = lon1 + std::atan2(std::sin(b) * std::sin(d) * std::cos(lat1),
                                          std::cos(d) - std::sin(lat1) * std::sin(lat2));
    // Longitude goes first, unlike the parameters. The remainder brings it into -180 to 180, so a
    // start near the date line may come back with the other sign.
    return {static_cast<float>(std::remainder(lon2 / r, 360.0)), static_cast<float>(lat2 / r)};
}

TEST(DrawOutlines, PassBoxesHoldEverythingWithinTheMarginAcrossTheDateLineAndThePoles) {
    // The margin of 300 km is about 2.7 degrees of latitude. From -88 it reaches over the pole, so
    // each longitude is within it, but from -85 it doesn't, and the box may still leave out -120.
    const struct {
        const char* why;
        std::vector<std::pair<float, float>> positions; // (latitude, longitude)
        std::pair<float, float> far;                    // outside the box
        bool allLongitudes;
    } cases[] = {
        {"Europe", {{40, -5}, {60, 25}, {50, 10}}, {50, 60}, false},
        {"high north, where a degree of longitude is short",
         {{68, 120}, {74, 150}},
         {70, 175},
         false},
        {"across 180", {{60, 170}, {70, -170}, {65, 179.5f}}, {65, 120}, false},
        {"longitudes beyond 180 fold back", {{0, 190}, {1, 200}}, {0, 150}, false},
        {"near the north pole", {{80, 0}, {86, 120}, {84, -120}}, {60, 0}, true},
        {"the south pole within the margin", {{-80, 10}, {-88, 20}}, {-60, 10}, true},
        {"near the south pole", {{-80, 10}, {-85, 20}}, {-80, -120}, false},
    };
    constexpr float kMarginKm = 300.0f;
    for (const auto& c : cases) {
        TBoundsBuilder builder;
        // A position that isn't a number must be ignored. It is added first, where it would
        // otherwise become the starting value of the box.
        builder.Add(std::nanf(""), 3);
        for (const auto& [lat, lon] : c.positions)
            builder.Add(lat, lon);
        const TGeoBounds box = builder.Bounds(kMarginKm);
        for (const auto& [lat, lon] : c.positions)
            for (double bearing = 0; bearing < 360; bearing += 15) {
                // Walks around each position in 24 directions. Staying 1 km inside the margin
                // leaves room for rounding to float.
                const TOutlinePoint p = Offset(lat, lon, bearing, kMarginKm - 1);
                EXPECT_TRUE(box.Meets({p.latitude, p.latitude, p.longitude, p.longitude}))
                    << c.why << ": " << p.latitude << "," << p.longitude;
            }
        const auto [farLat, farLon] = c.far;
        EXPECT_FALSE(box.Meets({farLat, farLat, farLon, farLon})) << c.why;
        // The full circle is given as exactly -180 to 180. The check runs both ways, so a box that
        // needlessly takes in each longitude fails as well.
        EXPECT_EQ(box.west == -180 && box.east == 180, c.allLongitudes) << c.why;
    }
    TBoundsBuilder orbit; // every degree of longitude
    // Positions one degree apart all the way round leave no gap wide enough to part west from
    // east, so the box has to be the full circle.
    for (int lon = -180; lon < 180; ++lon)
        orbit.Add(0, static_cast<float>(lon));
    EXPECT_FLOAT_EQ(orbit.Bounds(200).west, -180);
    EXPECT_FLOAT_EQ(orbit.Bounds(200).east, 180);
    EXPECT_TRUE(TBoundsBuilder().Empty());
}

TEST(DrawOutlines, FootprintsHoldEverythingWithinTheMarginAndLittleMore) {
    const struct {
        const char* why;
        std::vector<std::pair<float, float>> track; // (latitude, longitude), joined
        std::vector<std::pair<float, float>> far;   // outside the footprint
    } cases[] = {
        {"slanted across Europe", {{35, -10}, {65, 30}}, {{35, 25}, {65, -8}, {50, 40}}},
        {"across 180", {{55, 165}, {65, -165}}, {{55, -150}, {65, 150}, {60, 0}}},
        {"over the pole", {{60, 10}, {85, 10}, {85, -170}, {60, -170}}, {{45, 100}, {40, 10}}},
    };
    constexpr float kMarginDegrees = 4.5f;
    // The same margin as a distance, about 501 km, using the radius that Offset uses, so the angle
    // given to Finish and the kilometres walked below agree.
    constexpr double kMarginKm = kMarginDegrees * 6378.135 * 3.14159265358979 / 180.0;
    for (const auto& c : cases) {
        std::vector<TOutlinePoint> points;
        // Fills each piece of the track with 101 positions, because a footprint is built from
        // positions and knows nothing of the lines between them.
        for (std::size_t k = 0; k + 1 < c.track.size(); ++k)
            for (int i = 0; i <= 100; ++i) {
                const float t = static_cast<float>(i) / 100.0f;
                float dlon = c.track[k + 1].second - c.track[k].second;
                // Takes the short way round: from 165 to -165 the difference is -330, which
                // becomes +30, so the track crosses 180 and doesn't run back through 0.
                dlon -= 360.0f * std::round(dlon / 360.0f);
                points.push_back({std::remainder(c.track[k].second + t * dlon, 360.0f),
                                  c.track[k].first + t * (c.track[k + 1].first - c.track[k].first)});
            }
        TGeoFootprint footprint;
        // Until Finish is called the footprint meets everything, so using it too early costs time
        // but loses no line.
        EXPECT_TRUE(footprint.Meets({0, 1, 0, 1})) << "before it is finished";
        footprint.Add(std::nanf(""), 3);
        for (const TOutlinePoint& p : points)
            footprint.Add(p.latitude, p.longitude);
        // Comes after the last Add: the margin is applied to the positions gathered so far.
        footprint.Finish(kMarginDegrees);
        for (const TOutlinePoint& p : points)
            for (double bearing = 0; bearing < 360; bearing += 15) {
                const TOutlinePoint q = Offset(p.latitude, p.longitude, bearing, kMarginKm - 1);
                EXPECT_TRUE(footprint.Meets({q.latitude, q.latitude, q.longitude, q.longitude}))
                    << c.why << ": " << q.latitude << "," << q.longitude;
            }
        // Keeps the footprint tight. A plain box around the slanted track would also contain the
        // corners (35, 25) and (65, -8).
        for (const auto& [lat, lon] : c.far)
            EXPECT_FALSE(footprint.Meets({lat, lat, lon, lon})) << c.why << ": " << lat << "," << lon;
    }
}

TEST(DrawOutlines, PiecesOutsideTheFootprintBreakLinesAsUnmappedPointsDo) {
    // A picture of a slanted strip (a pass across the meridians): only the
    // positions within 3 degrees of latitude = longitude map.
    struct TStrip : TPlateCarree {
        TStrip() : TPlateCarree(0, 60, 4, 240, 240) {}
        bool GeoToPixel(float latitude, float longitude, int& column, int& line) const override {
            // The base class counts its own calls, so only the positions turned away here need
            // counting, and none is counted twice.
            if (std::fabs(latitude - longitude) > 3) {
                ++calls;
                return false;
            }
            return TPlateCarree::GeoToPixel(latitude, longitude, column, line);
        }
    } strip;
    TGeoFootprint footprint;
    for (float t = 0; t <= 60; t += 0.5f)
        for (float across = -3; across <= 3; across += 0.5f)
            footprint.Add(t + across, t - across);
    footprint.Finish(4.5f);
    const TGeoBounds within{-8, 68, -8, 68};
    // A line meandering over the whole square in and out of the strip,
    // starting far from it: closed, and open.
    std::vector<TOutlinePoint> meander;
    // 12 rows of 601 points, 5 degrees of latitude apart, with alternate rows running backwards so
    // that the end of one row is near the start of the next.
    for (int row = 0; row < 12; ++row)
        for (int i = 0; i <= 600; ++i) {
            const float x = static_cast<float>(row % 2 ? 600 - i : i) * 0.1f;
            meander.push_back({x, static_cast<float>(row) * 5.0f + 2.0f * std::sin(x)});
        }
    // Moves the start to point 49 of the second row, longitude 55.1 and latitude near 5. That is
    // about 50 degrees off the strip, so the first drawn run begins in the middle of the list and
    // the closing piece lies outside.
    std::rotate(meander.begin(), meander.begin() + 650, meander.end());
    for (const bool closing : {true, false}) {
        TCartogList list;
        list.AddSegment(TLineSegment(0, meander));
        list.CloseSegments = closing;
        list.Mapping = &strip;
        TRecordingCanvas all, cut;
        list.DrawOutlines(all, 1, 2);
        const long every = strip.calls;
        strip.calls = 0;
        // The same lines with the bounds and the footprint given. Pieces left out must still end
        // the current run, or the points on either side of the gap would be joined.
        list.DrawOutlines(cut, 1, 2, within, &footprint);
        EXPECT_EQ(cut.calls, all.calls) << closing;
        // Makes sure that the comparison above covers many breaks and not two empty canvases.
        EXPECT_GT(all.polylines.size(), 10u) << closing;
        // The footprint has to spare at least a quarter of the projection calls to be worth
        // having.
        EXPECT_LT(strip.calls, every * 3 / 4) << closing;
        strip.calls = 0;
    }
}

TEST(DrawOutlines, NothingWithoutMappingAndHalfWidthBreaksForKind12) {
    TCartogList list;
    list.AddSegment(TLineSegment(0, {{1, 1}, {60, 1}}));
    TRecordingCanvas canvas;
    list.DrawOutlines(canvas, 0, 0);
    // With no projection set, drawing returns without touching the canvas.
    EXPECT_TRUE(canvas.calls.empty());
    TPlateCarree projection(0, 10, 1, 100, 10);
    list.Mapping = &projection;
    // With closing on, the first point would be added again behind the second and alter the runs
    // counted here.
    list.CloseSegments = false;
    list.DrawOutlines(canvas, 0, 0); // a jump of 59 is below 100 x 5 div 6
    EXPECT_EQ(canvas.polylines.size(), 1u);
    projection.kind = 12; // break distance 100 x 3 div 6 = 50
    TRecordingCanvas halfCanvas;
    list.DrawOutlines(halfCanvas, 0, 0);
    // The jump of 59 is now over the limit of 50 and parts the two points. Each run is a single
    // point, and such a run is not drawn.
    EXPECT_TRUE(halfCanvas.polylines.empty());
}

// --- Drawing stations: placement and restored canvas -------------------------

TEST(DrawStations, LabelPlacementByDirection) {
    // Text 6 pixels a character and 10 high: "Home" is 24 x 10, w = 12.
    const struct {
        const char* direction;
        int left, top;
    } cases[] = {
        {"N", 50 - 12, 50 - 5 - 10},
        {"NE", 57, 35},
        {"E", 57, 50 - 1 - 5},
        {"SE", 57, 60},
        {"S", 38, 60},
        {"SW", 50 - 31, 60},
        {"W", 19, 44},
        {"NW", 19, 35},
        {"", 38, 60},
        {"Q", 38, 60},
    };
    TPlateCarree projection(0, 100, 1, 100, 100);
    TCartogList list;
    list.Mapping = &projection;
    for (const auto& c : cases) {
        TRecordingCanvas canvas;
        // Sets a pen unlike any the drawer uses, so the checks at the end of the round can tell
        // that it was put back.
        canvas.SetPenColour({0, 0, 255});
        canvas.SetPenWidth(2);
        list.DrawStations(canvas, 0, {std::string("?,Home,50,50,") + c.direction}, 0);
        const std::string at = std::to_string(c.left) + "," + std::to_string(c.top) + " Home";
        // The marker "?" draws nothing, so all five calls belong to the label: text in the dark
        // colour first, and in yellow last so that it lies on top.
        ASSERT_EQ(canvas.calls.size(), 5u) << c.direction;
        EXPECT_EQ(canvas.calls[4], "[255,255,0 w3] text " + at) << c.direction;
        EXPECT_EQ(canvas.calls[0].substr(0, 15), "[2,10,2 w3] tex") << c.direction;
        EXPECT_EQ(canvas.PenColour(), (TCanvasColour{0, 0, 255}));
        EXPECT_EQ(canvas.PenWidth(), 2);
        EXPECT_EQ(canvas.BrushStyle(), TBrushStyle::kSolid);
    }
    // After a "." marker the pen is 1 pixel wide and labels below move up 4.
    TRecordingCanvas canvas;
    // The offsets put the station at (50 + 5, 50 + 3), as the last one is subtracted. The dot
    // spans 3 pixels to each side, and the label's top is 53 + 10 - 4 = 59. The second station is
    // at column 500, off the picture, and adds no call.
    list.DrawStations(canvas, 5, {".,Home,50,50,S", "+,Far,500,50"}, -3);
    ASSERT_EQ(canvas.calls.size(), 6u);
    EXPECT_EQ(canvas.calls[0], "[255,255,0 w1] ellipse 52,50 59,57");
    EXPECT_EQ(canvas.calls[5], "[255,255,0 w1] text 43,59 Home");
}

// The four calls are the strokes of the "*" marker. The five for the label are missing, and the
// lack of a font doesn't stop the marker.
TEST(DrawStations, NoLabelWithoutAFontButTheMarkerStays) {
    TPlateCarree projection(0, 100, 1, 100, 100);
    TCartogList list;
    list.Mapping = &projection;
    TRecordingCanvas canvas;
    canvas.hasFont = false;
    list.DrawStations(canvas, 0, {"*,Home,10,50,NE"}, 0);
    EXPECT_EQ(canvas.calls.size(), 4u);
}

} // namespace
} // namespace kestrava

namespace kestrava {
namespace {

// A list of files of both kinds: the rings of a KML file are closed, the
// lines of a GeoJSON file are not, whichever file came last; a Countries.dat
// that holds GeoJSON is read as GeoJSON.
TEST(DrawOutlines, EachFileOfAListClosesItsSegmentsItsOwnWay) {
    const auto folder = CartographyScratch("mixed-list");
    const auto kml = WriteText(folder / "ring.kml",
                               "<kml><Placemark><coordinates>10,10 20,10 20,20</coordinates>"
                               "</Placemark></kml>");
    // The leading space must not hide that this is GeoJSON. Since it isn't read as records, it
    // adds to the list and doesn't clear it, which is why both orders end with two segments.
    const auto geojson = WriteText(folder / "Countries.dat",
                                   R"( {"type":"LineString","coordinates":[[30,30],[40,30],[40,40]]})");
    TPlateCarree projection(0, 100, 1, 100, 100);
    for (const std::string& order : {kml.string() + "|" + geojson.string(),
                                     geojson.string() + "|" + kml.string()}) {
        TCartogList list;
        list.LoadFromList(order);
        ASSERT_EQ(list.Count(), 2) << order;
        list.Mapping = &projection;
        TRecordingCanvas canvas;
        list.DrawOutlines(canvas, 0, 0);
        ASSERT_EQ(canvas.polylines.size(), 2u);
        for (const auto& run : canvas.polylines) {
            // The ring starts at column 10 and the open line at column 30, so the first column
            // tells them apart whichever was loaded first.
            const bool ring = run.front().x == 10;
            // Three points each, plus the closing point for the ring. A single setting for the
            // whole list would give both lines the same count.
            EXPECT_EQ(run.size(), ring ? 4u : 3u) << order;
            EXPECT_EQ(run.front() == run.back(), ring) << order;
        }
    }
}

} // namespace
} // namespace kestrava
