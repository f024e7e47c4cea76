// SPDX-License-Identifier: GPL-3.0-or-later
// The satellite table and the choice of a run's satellite.

#include "app/core/SatelliteChoice.h"

#include <gtest/gtest.h>

#include <set>

namespace kestrava {
namespace {

TEST(SatelliteTable, EverySatelliteIsFoundByItsNumberCaptionAndNames) {
    std::set<std::string_view> numbers;
    for (const auto& entry : kSatellites) {
        EXPECT_TRUE(numbers.insert(entry.norad).second) << entry.norad << " twice";
        // Addresses are compared, so the lookup has to hand back the table entry itself and not a
        // copy. The loop takes its entries by reference for the same reason.
        EXPECT_EQ(FindSatellite(entry.norad), &entry);
        EXPECT_EQ(FindSatellite(entry.caption), &entry) << entry.caption;
        for (const auto name : entry.elementNames) {
            // An unused name slot is empty, and the empty text must find no satellite, as checked
            // further down.
            if (name.empty()) continue;
            EXPECT_EQ(FindSatellite(name), &entry) << name;
        }
    }
    // The setup's choices are the table's, each once, in order.
    std::set<std::string_view> chosen;
    // A repeated number makes the insert report false, so two choices that lead to one satellite
    // fail here.
    for (int choice = 0; choice < kSatelliteChoices; ++choice)
        EXPECT_TRUE(chosen.insert(SatelliteOfChoice(choice).norad).second) << choice;
    EXPECT_EQ(SatelliteOfChoice(1).norad, "57166");
    EXPECT_EQ(SatelliteOfChoice(7).norad, "40069") << "outside the choices: the first";
    EXPECT_EQ(FindSatellite("NOAA 19"), nullptr);
    EXPECT_EQ(FindSatellite(""), nullptr);
    EXPECT_EQ(FindSatellite("4006"), nullptr) << "a number is padded, not searched for";
}

TEST(SatelliteChoice, ThePassFilesWinThenTheCommandLineThenTheSetting) {
    // The setting counts from 0: 1 is 57166 and 2 is 59051. In the fourth row the pass files and
    // the command line agree on 57166, and the reason mentions no overruled choice although the
    // setting says 59051.
    struct Row {
        std::string passFiles, commandLine;
        int setting;
        std::string norad;
        std::string reason;
    } rows[] = {
        {"", "", 1, "57166", "Satellite: METEOR-M2 3 (57166), from the Satellite setting"},
        {"", "59051", 1, "59051", "Satellite: METEOR-M2 4 (59051), from -satellite="},
        {"METEOR-M2 4", "", 1, "59051",
         "Satellite: METEOR-M2 4 (59051), named by the pass files (not METEOR-M2 3 (57166) of "
         "the Satellite setting)"},
        {"METEOR-M2 3", "57166", 2, "57166", "Satellite: METEOR-M2 3 (57166), named by the pass files"},
        {"FENGYUN 3D", "", 2, "59051",
         "Satellite: METEOR-M2 4 (59051), from the Satellite setting (the pass files name "
         "FENGYUN 3D, not a satellite Kestrava places)"},
    };
    for (const auto& row : rows) {
        const auto choice = ChooseSatellite(row.passFiles, row.commandLine, row.setting);
        // Stops the test on null, because the next checks read through the pointer.
        ASSERT_NE(choice.satellite, nullptr);
        EXPECT_EQ(choice.satellite->norad, row.norad) << row.passFiles << "/" << row.commandLine;
        EXPECT_EQ(choice.reason, row.reason);
    }
}

} // namespace
} // namespace kestrava
