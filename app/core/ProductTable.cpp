// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/ProductTable.h"

#include <algorithm>
#include <stdexcept>

namespace kestrava {

namespace {

// The table is indexed by id.
constexpr bool InIdOrder() {
    for (std::size_t i = 0; i < kProductTable.size(); ++i)
        if (static_cast<std::size_t>(kProductTable[i].id) != i) return false;
    return true;
}
static_assert(InIdOrder(), "kProductTable must list the products in id order");

} // namespace

const TProductEntry& ProductEntry(TProduct product) {
    const auto index = static_cast<std::size_t>(product);
    if (index >= kProductTable.size()) throw std::out_of_range("no such product");
    return kProductTable[index];
}

bool IsThermalProduct(TProduct product) {
    return static_cast<int>(product) >= static_cast<int>(TProduct::Infrared);
}

std::vector<TProduct> SavedProducts() {
    std::vector<TProduct> products;
    for (const TProductEntry& entry : kProductTable)
        if (!entry.saveName.empty()) products.push_back(entry.id);
    return products;
}

std::vector<std::string> SaveListCaptions() {
    std::vector<std::string> captions;
    for (const TProduct product : SavedProducts())
        captions.emplace_back(ProductEntry(product).saveName);
    return captions;
}

std::string_view OlderSaveName(std::string_view saveName) {
    return saveName == "Infrared" ? std::string_view("InfraRed") : std::string_view();
}

bool HasChannelsFor(TProduct product, TChannelMask channels) {
    const unsigned needs = ProductEntry(product).needs;
    const auto has = [channels](int apid) { return (channels & ChannelBit(apid)) != 0; };
    if ((needs & kNeedsChannel64) && !has(64)) return false;
    if ((needs & kNeedsChannel65) && !has(65)) return false;
    if ((needs & kNeedsRedPlane) && !has(66) && !has(67) && !has(68)) return false;
    if ((needs & kNeedsInfrared) && !has(67) && !has(68)) return false;
    if ((needs & kNeedsThermal) && !has(68)) return false;
    // Source and Remapped need a channel of any kind.
    return (channels & kAllChannels) != 0;
}

std::vector<TProduct> ProductsAvailable(TChannelMask channels) {
    std::vector<TProduct> products;
    for (const TProductEntry& entry : kProductTable)
        if (HasChannelsFor(entry.id, channels)) products.push_back(entry.id);
    return products;
}

} // namespace kestrava
