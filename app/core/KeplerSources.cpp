// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/KeplerSources.h"

#include "app/core/RegistryVariables.h"
#include "platform/SettingsStore.h"

namespace kestrava {

namespace {

// A registry error reads as no value.
template <typename Read> std::string OrEmpty(Read read) {
    try {
        return read();
    } catch (...) {
        return {};
    }
}

} // namespace

TKeplerContext KeplerContextFromSettings(const SettingsStore* store,
                                         MessageSink* messages,
                                         std::string programFolder) {
    TKeplerContext context;
    context.messages = messages;
    context.programFolder = std::move(programFolder);
    if (!store) return context;
    const std::string zenlogKey = std::string("\\Software\\") + kCompanySegment + "\\Zenlog";
    context.zenlogKeplerFolder = OrEmpty(
        [&] { return store->ReadString(zenlogKey, "TwoLineDataPath").value_or(std::string()); });
    context.lumidexProgram = OrEmpty([&] { return ReadAppPath(*store, "Lumidex"); });
    return context;
}

} // namespace kestrava
