// SPDX-License-Identifier: GPL-3.0-or-later
// The companion programs' folders handed to the Kepler finder: read from
// their registry values by app/core, so that orbit/ reads no settings.

#include "app/core/KeplerSources.h"

#include "platform/MessageSink.h"
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace kestrava;

namespace {

// A store whose every read fails, as a broken registry would.
class FailingStore : public TMemorySettingsStore {
public:
    // Both lookups throw, so the failure is met whether the code tests for the key first or reads
    // the value at once.
    bool KeyExists(const std::string&) const override { throw std::runtime_error("no registry"); }
    std::optional<std::string> ReadString(const std::string&, const std::string&) const override {
        throw std::runtime_error("no registry");
    }
};

} // namespace

TEST(KeplerContextFromSettings, ReadsZenlogsFolderAndLumidexsProgram) {
    TMemorySettingsStore store;
    TCollectingMessageSink messages;
    store.WriteString("\\Software\\Quarrix\\Zenlog", "TwoLineDataPath", "/srv/zenlog/keps");
    store.WriteString("\\Software\\Quarrix\\App Paths", "Lumidex", "/opt/lumidex/Lumidex.exe");
    const TKeplerContext context = KeplerContextFromSettings(&store, &messages, "/opt/k/");
    EXPECT_EQ(context.zenlogKeplerFolder, "/srv/zenlog/keps");
    EXPECT_EQ(context.lumidexProgram, "/opt/lumidex/Lumidex.exe");
    // The context holds the caller's own sink, compared by address, so the sink has to outlive any
    // use of it.
    EXPECT_EQ(context.messages, &messages);
    EXPECT_EQ(context.programFolder, "/opt/k/");
}

TEST(KeplerContextFromSettings, MissingWrongOrUnreadableValuesAreEmpty) {
    TMemorySettingsStore store;
    // Has to run before the writes below, while the store has no such key.
    EXPECT_EQ(KeplerContextFromSettings(&store, nullptr, "").zenlogKeplerFolder, "");
    // The values now exist under the right names but hold integers; the result must be empty, not
    // the text 7.
    store.WriteInteger("\\Software\\Quarrix\\Zenlog", "TwoLineDataPath", 7);
    store.WriteInteger("\\Software\\Quarrix\\App Paths", "Lumidex", 7);
    const TKeplerContext wrongType = KeplerContextFromSettings(&store, nullptr, "");
    EXPECT_EQ(wrongType.zenlogKeplerFolder, "");
    EXPECT_EQ(wrongType.lumidexProgram, "");
    const FailingStore failing;
    // An exception from the store must end inside the function: if one came through, the test
    // would fail here before any field is compared.
    const TKeplerContext broken = KeplerContextFromSettings(&failing, nullptr, "");
    EXPECT_EQ(broken.zenlogKeplerFolder, "");
    EXPECT_EQ(broken.lumidexProgram, "");
    // A null store counts as one without values.
    EXPECT_EQ(KeplerContextFromSettings(nullptr, nullptr, "").lumidexProgram, "");
}
