// SPDX-License-Identifier: GPL-3.0-or-later
// The products a pass can have, by the channels it brings.

#include "app/core/ProductTable.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>

namespace kestrava {
namespace {

// The bits are ORed together, so the order of the list and a repeated channel make no difference,
// and an empty list gives mask 0, which the last row of the table relies on.
TChannelMask Channels(std::initializer_list<int> apids) {
    TChannelMask mask = 0;
    for (int apid : apids)
        mask |= ChannelBit(apid);
    return mask;
}

// One blank goes between captions and none before the first, so an empty list gives an empty
// string. The captions keep the order of the vector, which makes the order part of what is
// compared.
std::string Captions(const std::vector<TProduct>& products) {
    std::string text;
    for (TProduct product : products)
        text += (text.empty() ? "" : " ") + std::string(ProductEntry(product).caption);
    return text;
}

TEST(ProductTable, ProductsFollowTheChannelsPresent) {
    struct Row {
        std::initializer_list<int> channels;
        const char* products;
        const char* why;
    } rows[] = {
        {{64, 65, 68},
         "Source Remapped RGB-122 RGB-123 RGB-124 RGB-211 Vegetation Infrared Thermal "
         "False-colour Day/Night",
         "the old satellite's set: every product"},
        {{64, 65, 66},
         "Source Remapped RGB-122 RGB-123 RGB-124 RGB-211 Vegetation",
         "summer: nothing thermal is made from the visible 66"},
        {{64, 65, 67},
         "Source Remapped RGB-122 RGB-123 RGB-124 RGB-211 Vegetation Infrared Day/Night",
         "winter: 67 gives the infrared pictures but no temperature"},
        {{64, 65}, "Source Remapped RGB-122 RGB-211 Vegetation", "two visible channels"},
        {{65, 68},
         "Source Remapped Infrared Thermal False-colour Day/Night",
         "no channel 64: no composite that needs it"},
        {{68}, "Source Remapped Infrared Thermal Day/Night", "thermal alone"},
        {{66}, "Source Remapped", "one channel without infrared"},
        {{}, "", "no channel: nothing"},
    };
    // The whole list must match, so a missing, extra or moved product fails the row. With 65 and
    // 68, for example, False-colour is expected, but with 68 alone it must be gone.
    for (const Row& row : rows)
        EXPECT_EQ(Captions(ProductsAvailable(Channels(row.channels))), row.products) << row.why;
}

} // namespace
} // namespace kestrava
