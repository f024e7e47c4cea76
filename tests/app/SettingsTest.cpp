// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/RegistryVariables.h"
#include "app/core/SetupOptions.h"

#include <gtest/gtest.h>

using namespace kestrava;

namespace {

// Written out by hand instead of built with SettingsKeyPath, so that a change in how keys are
// formed shows up as failing reads.
const std::string kKey = "\\Software\\Quarrix\\Kestrava";

// Gives setting objects their store and key, with an empty third member, so no warning callback is
// set. The store is passed on by address and the objects write to it when released, so a test must
// declare the store before them.
TSettingsScope Scope(TMemorySettingsStore& store,
                     const std::string& program = "/opt/k/Kestrava.exe") {
    return {&store, SettingsKeyPath(program), {}};
}

} // namespace

// The folder and the extension are dropped and the letter case is kept:
// "/opt/kestrava/bin/Kestrava.exe" gives "Kestrava", while a bare "kestrava" stays in small
// letters and so has a key of its own.
TEST(RegistryVariables, KeyPathIsCompanyAndProgramName) {
    EXPECT_EQ(SettingsKeyPath("/opt/kestrava/bin/Kestrava.exe"), kKey);
    EXPECT_EQ(SettingsKeyPath("kestrava"), "\\Software\\Quarrix\\kestrava");
    EXPECT_EQ(SettingsKeyPath("C:/Programs/Copy.exe"), "\\Software\\Quarrix\\Copy");
}

// The setting objects live in an inner block because their destructors do the writing. Inside it
// the store must still be untouched; after it the values must be there.
TEST(RegistryVariables, DefaultsWithoutKeyAndFirstWriteCreatesIt) {
    TMemorySettingsStore store;
    {
        TRegistryInteger strength(Scope(store), "HistoStrengthIR", 3);
        TRegistryBoolean boundaries(Scope(store), "ShowBoundaries", false);
        TRegistryString kepler(Scope(store), "KeplerPath", "");
        EXPECT_EQ(strength.value, 3);
        EXPECT_FALSE(boundaries.value);
        EXPECT_EQ(kepler.value, "");
        EXPECT_FALSE(store.KeyExists(kKey)); // nothing written before release
    }
    // Released objects write their value even though it never changed.
    EXPECT_EQ(store.ReadInteger(kKey, "HistoStrengthIR"), 3);
    // A boolean is stored as an integer, false as 0.
    EXPECT_EQ(store.ReadInteger(kKey, "ShowBoundaries"), 0);
    EXPECT_EQ(store.ReadString(kKey, "KeplerPath"), "");
}

// The inner block plays the first run. The second set of objects is given the same defaults, 1 and
// false, so reading 2 and true can only come from the store.
TEST(RegistryVariables, ValueSurvivesARestart) {
    TMemorySettingsStore store;
    {
        TRegistryInteger sharpening(Scope(store), "Sharpening", 1);
        sharpening.value = 2;
        TRegistryBoolean boundaries(Scope(store), "ShowBoundaries", false);
        boundaries.value = true;
    }
    TRegistryInteger sharpening(Scope(store), "Sharpening", 1);
    TRegistryBoolean boundaries(Scope(store), "ShowBoundaries", false);
    EXPECT_EQ(sharpening.value, 2);
    EXPECT_TRUE(boundaries.value);
}

// The text "4" is not converted, though it looks like a number: an integer setting takes a stored
// integer or its default. On release the default 3 replaces the text.
TEST(RegistryVariables, WrongTypeReadsDefaultAndIsOverwritten) {
    TMemorySettingsStore store;
    store.WriteString(kKey, "HistoStrengthIR", "4");
    {
        TRegistryInteger strength(Scope(store), "HistoStrengthIR", 3);
        EXPECT_EQ(strength.value, 3);
    }
    // The raw value shows its type as well as its content. std::get throws if the store still
    // holds the text, and the assertion before it keeps an empty result from being read.
    auto raw = store.Raw(kKey, "HistoStrengthIR");
    ASSERT_TRUE(raw);
    EXPECT_EQ(std::get<std::int32_t>(*raw), 3);
}

// The program name is part of the key, so a renamed copy reads another key. The first object has
// to be released before the second is made, or the 0 would not be stored yet and the test would
// prove nothing.
TEST(RegistryVariables, RenamedProgramStartsFromDefaults) {
    TMemorySettingsStore store;
    {
        TRegistryInteger s(Scope(store), "Sharpening", 1);
        s.value = 0;
    }
    TRegistryInteger copy(Scope(store, "/x/Copy.exe"), "Sharpening", 1);
    EXPECT_EQ(copy.value, 1);
}

TEST(RegistryVariables, WriteErrorsAreSwallowed) {
    TMemorySettingsStore store;
    store.failWrites = true;
    // The block covers two writes, the explicit one and the one made when the object is released
    // at its end. An exception leaving a destructor would normally end the whole program, so the
    // release must swallow the error itself.
    EXPECT_NO_THROW({
        TRegistryString s(Scope(store), "UTCoffset", "0");
        s.WriteValue();
    });
    EXPECT_FALSE(store.KeyExists(kKey));
}

// Application paths are kept under a key beside the program's own. An absent entry and an entry of
// the wrong type both read as empty text, so a caller needs just one check.
TEST(RegistryVariables, AppPathsAndSettingExists) {
    TMemorySettingsStore store;
    EXPECT_EQ(ReadAppPath(store, "Lumidex"), "");
    store.WriteString("\\Software\\Quarrix\\App Paths", "Lumidex", "C:\\Lumidex\\Lumidex.exe");
    store.WriteInteger("\\Software\\Quarrix\\App Paths", "Zenlog", 5); // not a string
    EXPECT_EQ(ReadAppPath(store, "Lumidex"), "C:\\Lumidex\\Lumidex.exe");
    EXPECT_EQ(ReadAppPath(store, "Zenlog"), "");
    EXPECT_FALSE(SettingExists(Scope(store), "SaveImageList"));
    // A value that is present but empty still counts as existing. The save list depends on this:
    // absent means the default of ten checked products, empty means that none is checked.
    store.WriteString(kKey, "SaveImageList", "");
    EXPECT_TRUE(SettingExists(Scope(store), "SaveImageList"));
}

// An item is quoted if it holds a blank, a comma or a quote, and inner quotes are doubled, so say
// "x" is written as "say ""x""". The slash in Day/Night needs no quoting.
TEST(CommaText, QuotesOnlyWhereNeededAndRoundTrips) {
    const std::vector<std::string> items = {
        "Remapped", "Day/Night", "two words", "a,b", "say \"x\""};
    const std::string text = ToCommaText(items);
    EXPECT_EQ(text, "Remapped,Day/Night,\"two words\",\"a,b\",\"say \"\"x\"\"\"");
    EXPECT_EQ(FromCommaText(text), items);
    // Empty text gives no items, not one empty item.
    EXPECT_EQ(FromCommaText(""), std::vector<std::string>{});
    // Blanks outside quotes separate items too.
    EXPECT_EQ(FromCommaText("RGB-122 Thermal"), (std::vector<std::string>{"RGB-122", "Thermal"}));
}

// Creates the options on an empty store, checks the defaults, and then checks what the release
// wrote. The stored names and the order of the captions are a format that later runs read back.
TEST(SetupOptions, FirstRunDefaults) {
    TMemorySettingsStore store;
    TCollectingMessageSink messages;
    {
        TSetupOptions options(Scope(store), messages);
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(options.SaveEntryChecked(i)) << i;
        EXPECT_EQ(options.OutputFormat(), 0);
        EXPECT_TRUE(options.AutoThermal());
        EXPECT_FALSE(options.CorrectGeometry());
        EXPECT_EQ(options.SatelliteName(), "METEOR-M2 3");
        EXPECT_EQ(options.OverlayThickness(), 1);
        EXPECT_EQ(options.IrLineOffset(), -4);
        EXPECT_EQ(options.IrPixelOffset(), 2);
        EXPECT_EQ(options.OverlayColour(), 16711680);
        EXPECT_DOUBLE_EQ(options.UtcOffsetHours(), 0.0);
    }
    // Checked after the block, so it covers the release as well as the creation.
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_EQ(store.ReadString(kKey, "SaveImageList"),
              "Remapped,RGB-122,RGB-123,RGB-124,RGB-211,Vegetation,Infrared,Thermal,False-colour,"
              "Day/Night");
    // Every setting exists after the first run, with the value names as written.
    for (const char* name : {"OutputFormat",
                             "SaveWithOverlay",
                             "CrispenRemappedOnSave",
                             "CorrectGeometry",
                             "AutoThermal",
                             "Satellite",
                             "UTCoffset",
                             "UTCoffset+30",
                             "OverlayThickness",
                             "OverlayColour",
                             "IRlineOffset",
                             "IRpixelOffset",
                             "OverlayLineOffset",
                             "OverlayPpixelOffset",
                             "UpDownOverlayLineOffset",
                             "UpDownOverlayPixelOffset",
                             "KeplerPath"})
        EXPECT_TRUE(store.ValueExists(kKey, name)) << name;
}

// The numbers in the rows are positions in the product list, from 0 for Remapped to 9 for
// Day/Night. An unknown caption is passed over without disturbing the ones beside it.
TEST(SetupOptions, StoredSaveListChecksExactlyItsCaptions) {
    struct Row {
        const char* stored;
        std::vector<int> checked;
    } rows[] = {
        {"Remapped,RGB-122", {0, 1}},
        {"Thermal,NoSuchProduct", {7}},
        {"", {}},
        {"\"Day/Night\",Infrared", {6, 9}},
        // The spelling that older versions stored.
        {"Vegetation,InfraRed", {5, 6}},
    };
    for (const auto& row : rows) {
        // Each row gets its own store, since releasing the options writes the settings back and
        // would leak into the next row.
        TMemorySettingsStore store;
        TCollectingMessageSink messages;
        store.WriteString(kKey, "SaveImageList", row.stored);
        TSetupOptions options(Scope(store), messages);
        for (int i = 0; i < 10; ++i) {
            const bool expected =
                std::find(row.checked.begin(), row.checked.end(), i) != row.checked.end();
            EXPECT_EQ(options.SaveEntryChecked(i), expected) << row.stored << " entry " << i;
        }
    }
}

// Edits go to the options object first. Done writes the save list and the output format, and the
// remaining settings follow when the object is released, so the store is checked at both moments.
TEST(SetupOptions, EditsAndTheirWriteBack) {
    TMemorySettingsStore store;
    TCollectingMessageSink messages;
    {
        TSetupOptions options(Scope(store), messages);
        options.SetUtcOffsetText("3");
        options.SetUtcPlus30(true);
        // The half hour is a separate switch added to the whole hours: 3 + 0.5 = 3.5.
        EXPECT_DOUBLE_EQ(options.UtcOffsetHours(), 3.5);
        options.SetOverlayColour(0); // black is the overlay's transparent colour
        EXPECT_EQ(options.OverlayColour(), 0x040404);
        options.SetIrLineOffsetText("25"); // clamped to the up-down's range
        EXPECT_EQ(options.IrLineOffset(), 10);
        options.SetIrPixelOffsetText("abc"); // not a number: the position stays
        EXPECT_EQ(options.IrPixelOffset(), 2);
        // Entry 3 is RGB-124, which is the caption absent from the list stored below.
        options.SetSaveEntry(3, false);
        options.SetOutputFormat(2);
        options.Done(); // writes the save list and the output format at once
        EXPECT_EQ(store.ReadInteger(kKey, "OutputFormat"), 2);
        EXPECT_EQ(
            store.ReadString(kKey, "SaveImageList"),
            "Remapped,RGB-122,RGB-123,RGB-211,Vegetation,Infrared,Thermal,False-colour,Day/Night");
        EXPECT_FALSE(store.ValueExists(kKey, "OverlayColour")); // the rest at the end
    }
    EXPECT_EQ(store.ReadInteger(kKey, "OverlayColour"), 0x040404);
    // The hours are stored as text and the half-hour switch as an integer, so each has to be read
    // with the matching call.
    EXPECT_EQ(store.ReadString(kKey, "UTCoffset"), "3");
    EXPECT_EQ(store.ReadInteger(kKey, "UTCoffset+30"), 1);
}

// Unreadable text in one offset ends the reading of those after it: the line offset has a valid 3
// stored, yet it stays at -4. Such text is reported through the message sink, once.
TEST(SetupOptions, BadStoredOffsetIsReportedOnceAndLaterOnesKeepDesignPositions) {
    TMemorySettingsStore store;
    TCollectingMessageSink messages;
    store.WriteString(kKey, "UTCoffset", "x1");
    store.WriteString(kKey, "IRlineOffset", "3");
    TSetupOptions options(Scope(store), messages);
    // Asserted rather than expected, because the next check indexes the first message.
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].text, "'x1' is not a valid integer value");
    EXPECT_DOUBLE_EQ(options.UtcOffsetHours(), 0.0);
    EXPECT_EQ(options.IrLineOffset(), -4);
}

namespace {

// A store that counts what reaches it.
class TCountingStore : public TMemorySettingsStore {
public:
    // Counts the call and then stores the value as usual, so reads from this store behave as they
    // do in its base class.
    bool
    WriteInteger(const std::string& keyPath, const std::string& name, std::int32_t value) override {
        ++singleWrites;
        return TMemorySettingsStore::WriteInteger(keyPath, name, value);
    }
    bool WriteString(const std::string& keyPath,
                     const std::string& name,
                     const std::string& value) override {
        ++singleWrites;
        return TMemorySettingsStore::WriteString(keyPath, name, value);
    }
    // Counts one batch and the number of values in it. The base class writes are called by their
    // qualified names, which bypasses the overrides above; a plain call would count each value as
    // a single write too.
    bool WriteValues(const std::string& keyPath,
                     const std::vector<TSettingsWrite>& writes) override {
        ++batches;
        values += static_cast<int>(writes.size());
        for (const auto& write : writes) {
            // get_if gives null when the value holds another type, and the other branch then takes
            // it as text.
            if (const auto* number = std::get_if<std::int32_t>(&write.value))
                TMemorySettingsStore::WriteInteger(keyPath, write.name, *number);
            else
                TMemorySettingsStore::WriteString(
                    keyPath, write.name, std::get<std::string>(write.value));
        }
        return true;
    }
    int singleWrites = 0, batches = 0, values = 0;
};

} // namespace

// Holds nest: two calls to Hold need two calls to Release before anything reaches the inner store.
// Until then writes are kept in the batching store, and its own reads answer from them.
TEST(BatchedSettingsStore, HeldWritesReachTheStoreInOneGoAndUnchangedOnesNotAtAll) {
    TCountingStore inner;
    inner.WriteInteger(kKey, "Sharpening", 1);
    // The seeding write above was counted as well, so the counter starts again from 0.
    inner.singleWrites = 0;
    TBatchedSettingsStore store(&inner);
    store.Hold();
    store.Hold();
    store.WriteInteger(kKey, "Sharpening", 1); // already stored
    store.WriteInteger(kKey, "HistoStrengthIR", 2);
    store.WriteString(kKey, "KeplerPath", "/a/");
    store.WriteString(kKey, "KeplerPath", "/b/");           // the last write wins
    EXPECT_EQ(store.ReadString(kKey, "KeplerPath"), "/b/"); // reads see held writes
    EXPECT_TRUE(store.ValueExists(kKey, "KeplerPath"));
    store.Release(); // one hold is left
    EXPECT_FALSE(inner.ValueExists(kKey, "KeplerPath"));
    store.Release();
    EXPECT_EQ(inner.batches, 1);
    // Four writes shrink to two values: Sharpening already had its value 1, and the two writes of
    // KeplerPath count as one.
    EXPECT_EQ(inner.values, 2);
    EXPECT_EQ(inner.singleWrites, 0);
    EXPECT_EQ(inner.ReadString(kKey, "KeplerPath"), "/b/");
    EXPECT_EQ(inner.ReadInteger(kKey, "HistoStrengthIR"), 2);

    // Not held: a write goes through at once, unless it changes nothing.
    store.WriteInteger(kKey, "HistoStrengthIR", 2);
    EXPECT_EQ(inner.singleWrites, 0);
    store.WriteInteger(kKey, "HistoStrengthIR", 4);
    EXPECT_EQ(inner.singleWrites, 1);
    EXPECT_EQ(inner.ReadInteger(kKey, "HistoStrengthIR"), 4);

    // Setting objects released while held are written in one go, when the
    // store is released or goes.
    {
        // The order of declaration matters. Locals are released in reverse, so b and a hand their
        // values to the batch first, and the batch, still held, passes them on when it goes last.
        TBatchedSettingsStore batch(&inner);
        const TSettingsScope scope{&batch, kKey, {}};
        batch.Hold();
        TRegistryInteger a(scope, "A", 1);
        TRegistryString b(scope, "B", "x");
    }
    // One batch from the first part and one from this block. A and B were not in the inner store
    // before, so their defaults are written although nobody changed them.
    EXPECT_EQ(inner.batches, 2);
    EXPECT_EQ(inner.ReadInteger(kKey, "A"), 1);
    EXPECT_EQ(inner.ReadString(kKey, "B"), "x");
}

TEST(RegistryVariables, OutOfRangeOrGarbageValuesReadAsTheDefaultWithAWarning) {
    // Fault: such values were taken as they stood (and written back so).
    TMemorySettingsStore store;
    std::vector<std::string> warnings;
    // The callback keeps a reference to the list of warnings, which therefore has to outlive the
    // scope and the setting objects that use it.
    const TSettingsScope scope{
        &store, kKey, [&](const std::string& line) { warnings.push_back(line); }};
    store.WriteInteger(kKey, "OutputFormat", 7);
    store.WriteInteger(kKey, "Satellite", -1);
    store.WriteString(kKey, "Sharpening", "lots");
    store.WriteString(kKey, "ShowBoundaries", "yes");
    store.WriteInteger(kKey, "Inside", 2);
    TRegistryInteger outputFormat(scope, "OutputFormat", 0, TIntegerRange{0, 2});
    // The default 1 differs from the nearest limit, so this shows that -1 is replaced by the
    // default and not moved up to 0.
    TRegistryInteger satellite(scope, "Satellite", 1, TIntegerRange{0, 2});
    TRegistryInteger sharpening(scope, "Sharpening", 1, TIntegerRange{0, 2});
    TRegistryBoolean boundaries(scope, "ShowBoundaries", false);
    TRegistryInteger inside(scope, "Inside", 0, TIntegerRange{0, 2});
    // The default 5 lies outside the range on purpose: the range is applied to a stored value, not
    // to the default.
    TRegistryInteger absent(scope, "Absent", 5, TIntegerRange{0, 2});
    EXPECT_EQ(outputFormat.value, 0);
    EXPECT_EQ(satellite.value, 1);
    EXPECT_EQ(sharpening.value, 1);
    EXPECT_FALSE(boundaries.value);
    EXPECT_EQ(inside.value, 2);
    EXPECT_EQ(absent.value, 5); // a missing value is no fault
    // The whole list is compared, so the order is that of creation and neither Inside nor Absent
    // may add a line. A setting without a range, such as ShowBoundaries, leaves the limits out of
    // its text.
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "Setting OutputFormat: the stored value '7' is not a whole number from 0 to 2; "
                  "the default 0 is used",
                  "Setting Satellite: the stored value '-1' is not a whole number from 0 to 2; the "
                  "default 1 is used",
                  "Setting Sharpening: the stored value 'lots' is not a whole number from 0 to 2; "
                  "the default 1 is used",
                  "Setting ShowBoundaries: the stored value 'yes' is not a whole number; the "
                  "default 0 is used"}));
}

// Fault: UTCoffset=13 was taken as 12 in silence, placing the pass hours off.
TEST(SetupOptions, OffsetsOutsideTheirLimitsAreSaidWithTheLimitsAndNotClamped) {
    // The limits themselves are allowed: 12 is taken and gives no warning, while 13 falls back to
    // the default 0. The infrared offsets fall back to -4 and 2, which are defaults and not the
    // limits.
    struct Row {
        const char* name;
        std::string stored;
        std::string warning;
    } rows[] = {
        {"UTCoffset", "13", "Setting UTCoffset: 13 is outside -12 to 12; 0 is used"},
        {"UTCoffset", "-13", "Setting UTCoffset: -13 is outside -12 to 12; 0 is used"},
        {"IRlineOffset", "11", "Setting IRlineOffset: 11 is outside -10 to 10; -4 is used"},
        {"IRpixelOffset", "-99", "Setting IRpixelOffset: -99 is outside -10 to 10; 2 is used"},
        {"UTCoffset", "12", ""},
    };
    for (const auto& row : rows) {
        TMemorySettingsStore store;
        TCollectingMessageSink messages;
        std::vector<std::string> warnings;
        const TSettingsScope scope{
            &store, kKey, [&](const std::string& line) { warnings.push_back(line); }};
        store.WriteString(kKey, row.name, row.stored);
        TSetupOptions options(scope, messages);
        EXPECT_EQ(warnings,
                  row.warning.empty() ? std::vector<std::string>{}
                                      : std::vector<std::string>{row.warning})
            << row.name << "=" << row.stored;
        if (std::string(row.name) == "UTCoffset") {
            EXPECT_EQ(options.UtcOffsetHours(), row.warning.empty() ? 12.0 : 0.0) << row.stored;
        }
        // A number outside its limits goes to the warning callback and not to the message sink,
        // unlike text that is no number at all.
        EXPECT_TRUE(messages.messages.empty());
    }
}

TEST(SetupOptions, GarbageSaveListOrOutOfRangeValuesReadAsTheDefaultsWithAWarning) {
    // Fault: a garbage save list checked nothing, so nothing was saved.
    struct Row {
        // Three cases are kept apart: a list with no known caption checks all ten entries, a
        // partly known one loses just the unknown captions, and an empty one checks nothing.
        std::string stored;
        std::vector<int> checked;
        std::string warning; // empty: none
    } rows[] = {
        {"@@@,###",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         "Setting SaveImageList: '@@@,###' names none of the products; every product is saved"},
        {"Thermal,NoSuchProduct",
         {7},
         "Setting SaveImageList: 'NoSuchProduct' is not a product; left out"},
        // An empty list saves nothing, as the user chose, and says so.
        {"", {}, "Setting SaveImageList is empty: no product is saved"},
    };
    for (const auto& row : rows) {
        TMemorySettingsStore store;
        TCollectingMessageSink messages;
        std::vector<std::string> warnings;
        const TSettingsScope scope{
            &store, kKey, [&](const std::string& line) { warnings.push_back(line); }};
        store.WriteString(kKey, "SaveImageList", row.stored);
        TSetupOptions options(scope, messages);
        for (int i = 0; i < 10; ++i) {
            const bool expected =
                std::find(row.checked.begin(), row.checked.end(), i) != row.checked.end();
            EXPECT_EQ(options.SaveEntryChecked(i), expected) << row.stored << " entry " << i;
        }
        EXPECT_EQ(warnings,
                  row.warning.empty() ? std::vector<std::string>{}
                                      : std::vector<std::string>{row.warning})
            << row.stored;
    }

    TMemorySettingsStore store;
    TCollectingMessageSink messages;
    std::vector<std::string> warnings;
    const TSettingsScope scope{
        &store, kKey, [&](const std::string& line) { warnings.push_back(line); }};
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so the smallest value
    // cannot be written as one plain negated literal.
    store.WriteInteger(kKey, "OutputFormat", -2147483647 - 1);
    store.WriteInteger(kKey, "Satellite", 3);
    store.WriteInteger(kKey, "OverlayThickness", 9);
    // One more than 0xFFFFFF, the largest value that fits in 24 bits.
    store.WriteInteger(kKey, "OverlayColour", 0x1000000);
    store.WriteInteger(kKey, "UpDownOverlayLineOffset", 61);
    {
        TSetupOptions options(scope, messages);
        EXPECT_EQ(options.OutputFormat(), 0);
        EXPECT_EQ(options.Satellite(), 1);
        EXPECT_EQ(options.OverlayThickness(), 1);
        EXPECT_EQ(options.OverlayColour(), kOverlayColourDefault);
        EXPECT_EQ(options.OverlayLineOffset(), 0);
        // One warning for each of the five stored values; the settings that are absent from the
        // store add none.
        EXPECT_EQ(warnings.size(), 5u);
    }
    // The defaults are what is written back.
    EXPECT_EQ(store.ReadInteger(kKey, "OutputFormat"), 0);
    EXPECT_EQ(store.ReadInteger(kKey, "OverlayColour"), kOverlayColourDefault);
}
