// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Setting objects: one named value under the program's settings key, read when
// the object is created and written back when it is released. Every store
// error is swallowed: a read keeps the default, a write is skipped. A stored
// value the setting cannot have is read as the default, with a warning.

#include "platform/SettingsStore.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrava {

inline constexpr const char* kCompanySegment = "Quarrix";

// "\Software\Quarrix\" + the program file's name without folder and extension,
// so copies of the program under other names keep separate settings.
std::string SettingsKeyPath(const std::string& programFile);

// Where setting objects live: a store and the program's key path, and where
// the warnings about unusable stored values go (nowhere when empty).
struct TSettingsScope {
    SettingsStore* store = nullptr;
    std::string keyPath;
    std::function<void(const std::string&)> warn;
};

class TRegistryVariable {
public:
    TRegistryVariable(const TSettingsScope& scope, std::string name);
    virtual ~TRegistryVariable() = default;
    TRegistryVariable(const TRegistryVariable&) = delete;
    TRegistryVariable& operator=(const TRegistryVariable&) = delete;

    // Stores the current value now; creates the key when missing.
    virtual void WriteValue() = 0;
    const std::string& Name() const { return name_; }
    const std::string& Key() const { return key_; }

protected:
    // Reads a stored integer; a value that is not one (or not in range) is
    // reported through scope.warn and leaves the default.
    std::optional<std::int32_t> ReadStoredInteger(const TSettingsScope& scope,
                                                  std::int32_t defaultValue,
                                                  std::int32_t low,
                                                  std::int32_t high) const;

    SettingsStore* store_;
    std::string name_;
    std::string key_;
};

// Stored as a 32-bit integer, 1 for true and 0 for false; reads true when not 0.
class TRegistryBoolean final : public TRegistryVariable {
public:
    TRegistryBoolean(const TSettingsScope& scope, std::string name, bool defaultValue);
    ~TRegistryBoolean() override { WriteValue(); }
    void WriteValue() override;
    bool value;
};

// The values an integer setting can have; a stored value outside them reads
// as the default.
struct TIntegerRange {
    std::int32_t low, high;
};

class TRegistryInteger final : public TRegistryVariable {
public:
    TRegistryInteger(const TSettingsScope& scope,
                     std::string name,
                     std::int32_t defaultValue,
                     std::optional<TIntegerRange> range = std::nullopt);
    ~TRegistryInteger() override { WriteValue(); }
    void WriteValue() override;
    std::int32_t value;
};

class TRegistryString final : public TRegistryVariable {
public:
    TRegistryString(const TSettingsScope& scope, std::string name, std::string defaultValue);
    ~TRegistryString() override { WriteValue(); }
    void WriteValue() override;
    std::string value;
};

// A store in front of another. While held, writes are collected and then
// handed on together, one WriteValues per key, so that the settings objects
// released at the end of the program rewrite the settings file once. A write
// that would store the value already stored is left out, held or not, so an
// unchanged file is not rewritten at all. Reads see the collected writes.
class TBatchedSettingsStore final : public SettingsStore {
public:
    explicit TBatchedSettingsStore(SettingsStore* inner) : inner_(inner) {}
    // Hands on whatever is still held.
    ~TBatchedSettingsStore() override;
    TBatchedSettingsStore(const TBatchedSettingsStore&) = delete;
    TBatchedSettingsStore& operator=(const TBatchedSettingsStore&) = delete;

    void Hold() { ++held_; }
    // Ends one Hold; the last one hands on the collected writes.
    void Release();

    bool KeyExists(const std::string& keyPath) const override;
    bool ValueExists(const std::string& keyPath, const std::string& name) const override;
    std::optional<std::int32_t> ReadInteger(const std::string& keyPath,
                                            const std::string& name) const override;
    std::optional<std::string> ReadString(const std::string& keyPath,
                                          const std::string& name) const override;
    bool
    WriteInteger(const std::string& keyPath, const std::string& name, std::int32_t value) override;
    bool WriteString(const std::string& keyPath,
                     const std::string& name,
                     const std::string& value) override;

private:
    using TValue = std::variant<std::int32_t, std::string>;
    const TValue* Held(const std::string& keyPath, const std::string& name) const;
    bool Write(const std::string& keyPath, const std::string& name, TValue value);
    bool Stored(const std::string& keyPath, const std::string& name, const TValue& value) const;
    void HandOn();

    SettingsStore* inner_;
    int held_ = 0;
    struct THeldKey {
        std::string keyPath;
        std::vector<TSettingsWrite> writes;
    };
    std::vector<THeldKey> keys_;
};

// The value of programName under "\Software\Quarrix\App Paths", or empty when
// the key or value is missing or not a string. Read only: the key belongs to
// the maker's other programs.
std::string ReadAppPath(const SettingsStore& store, const std::string& programName);

// True when the program's own key exists and holds a value of that name.
bool SettingExists(const TSettingsScope& scope, const std::string& name);

} // namespace kestrava
