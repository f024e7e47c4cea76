// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Persistent named values under a key path such as "\Software\Quarrix\Kestrava".
// Values are 32-bit integers or strings, as in the user's registry hive. Every
// operation reports failure by its result and never throws; the settings
// objects above it swallow failures (a read keeps the default, a write is
// skipped).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestrava {

// One value to store under a key: a 32-bit integer or a string.
struct TSettingsWrite {
    std::string name;
    std::variant<std::int32_t, std::string> value;
};

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    virtual bool KeyExists(const std::string& keyPath) const = 0;
    virtual bool ValueExists(const std::string& keyPath, const std::string& name) const = 0;
    // Empty when the value is missing or is not a 32-bit integer.
    virtual std::optional<std::int32_t> ReadInteger(const std::string& keyPath,
                                                    const std::string& name) const = 0;
    // Empty when the value is missing or is not a string.
    virtual std::optional<std::string> ReadString(const std::string& keyPath,
                                                  const std::string& name) const = 0;
    // Create the key when missing; false when the value could not be stored.
    virtual bool
    WriteInteger(const std::string& keyPath, const std::string& name, std::int32_t value) = 0;
    virtual bool
    WriteString(const std::string& keyPath, const std::string& name, const std::string& value) = 0;
    // Several values of one key in one go (a settings file is rewritten once);
    // false when any of them could not be stored. By default one after another.
    virtual bool WriteValues(const std::string& keyPath,
                             const std::vector<TSettingsWrite>& writes) {
        bool stored = true;
        for (const auto& write : writes)
            stored = (std::holds_alternative<std::int32_t>(write.value)
                          ? WriteInteger(keyPath, write.name, std::get<std::int32_t>(write.value))
                          : WriteString(keyPath, write.name, std::get<std::string>(write.value))) &&
                     stored;
        return stored;
    }
};

// Test fake: an in-memory tree of keys with typed values. Key paths compare
// without regard to letter case, as registry keys do.
class TMemorySettingsStore : public SettingsStore {
public:
    using Value = std::variant<std::int32_t, std::string>;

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

    // Test controls: refuse every write (access denied), inspect raw values.
    bool failWrites = false;
    std::optional<Value> Raw(const std::string& keyPath, const std::string& name) const;

private:
    static std::string Fold(const std::string& text);
    std::map<std::string, std::map<std::string, Value>> keys_;
};

} // namespace kestrava
