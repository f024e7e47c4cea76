// SPDX-License-Identifier: GPL-3.0-or-later
#include "geo/Satellites.h"

#include "platform/Text.h"

#include <algorithm>

namespace kestrava {

namespace {

// Upper case without blanks and hyphens.
std::string NameKey(std::string_view name) {
    std::string key;
    // Both sides of a name comparison go through here: "meteor-m2 3" and "METEOR-M23" both become
    // "METEORM23", while "METEOR-M 2" gives "METEORM2" and stays distinct.
    for (char c : name)
        if (c != ' ' && c != '-' && c != '\t') key += c;
    return UpperAscii(key);
}

} // namespace

// Compares the text exactly, so a number with its leading zeros left out must be padded first, as
// FindSatellite does. The pointer refers into the constant table; callers don't own it.
const TSatelliteEntry* SatelliteByNorad(std::string_view norad) {
    for (const auto& entry : kSatellites)
        if (entry.norad == norad) return &entry;
    return nullptr;
}

const TSatelliteEntry* FindSatellite(std::string_view nameOrNorad) {
    const std::string text = TrimBlanks(nameOrNorad);
    // One to five digits are taken as a number only, with no fallback to names: "123" is looked up
    // as "00123". The empty check matters because all_of accepts an empty range.
    if (!text.empty() && text.size() <= 5 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return SatelliteByNorad(std::string(5 - text.size(), '0') + text);
    const std::string key = NameKey(text);
    // Input of nothing but blanks and hyphens ends here.
    if (key.empty()) return nullptr;
    for (const auto& entry : kSatellites) {
        if (NameKey(entry.caption) == key) return &entry;
        for (const auto name : entry.elementNames)
            if (!name.empty() && NameKey(name) == key) return &entry;
    }
    return nullptr;
}

const TSatelliteEntry& SatelliteOfChoice(int choice) {
    for (const auto& entry : kSatellites)
        if (entry.settingChoice == choice) return entry;
    return kSatellites[0];
}

std::array<std::string, kSatelliteChoices> SatelliteChoiceCaptions() {
    std::array<std::string, kSatelliteChoices> captions;
    // Goes by settingChoice, not table position: choice 1 is the third entry.
    for (int choice = 0; choice < kSatelliteChoices; ++choice)
        captions[static_cast<std::size_t>(choice)] = std::string(SatelliteOfChoice(choice).caption);
    return captions;
}

std::string KnownSatellites() {
    std::string text;
    // The separator is chosen before the append, so the first entry gets none.
    for (const auto& entry : kSatellites)
        text += (text.empty() ? "" : ", ") + std::string(entry.caption) + " (" +
                std::string(entry.norad) + ")";
    return text;
}

} // namespace kestrava
