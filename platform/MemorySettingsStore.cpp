// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SettingsStore.h"

#include <algorithm>
#include <cctype>

namespace kestrava {

std::string TMemorySettingsStore::Fold(const std::string& text) {
    std::string folded = text;
    std::transform(folded.begin(), folded.end(), folded.begin(), [](unsigned char c) {
        return static_cast<char>(std::tolower(c));
    });
    return folded;
}

bool TMemorySettingsStore::KeyExists(const std::string& keyPath) const {
    return keys_.count(Fold(keyPath)) != 0;
}

bool TMemorySettingsStore::ValueExists(const std::string& keyPath, const std::string& name) const {
    return Raw(keyPath, name).has_value();
}

std::optional<TMemorySettingsStore::Value>
TMemorySettingsStore::Raw(const std::string& keyPath, const std::string& name) const {
    auto key = keys_.find(Fold(keyPath));
    if (key == keys_.end()) return std::nullopt;
    auto value = key->second.find(Fold(name));
    if (value == key->second.end()) return std::nullopt;
    return value->second;
}

std::optional<std::int32_t> TMemorySettingsStore::ReadInteger(const std::string& keyPath,
                                                              const std::string& name) const {
    auto value = Raw(keyPath, name);
    if (!value || !std::holds_alternative<std::int32_t>(*value)) return std::nullopt;
    return std::get<std::int32_t>(*value);
}

std::optional<std::string> TMemorySettingsStore::ReadString(const std::string& keyPath,
                                                            const std::string& name) const {
    auto value = Raw(keyPath, name);
    if (!value || !std::holds_alternative<std::string>(*value)) return std::nullopt;
    return std::get<std::string>(*value);
}

bool TMemorySettingsStore::WriteInteger(const std::string& keyPath,
                                        const std::string& name,
                                        std::int32_t value) {
    if (failWrites) return false;
    keys_[Fold(keyPath)][Fold(name)] = value;
    return true;
}

bool TMemorySettingsStore::WriteString(const std::string& keyPath,
                                       const std::string& name,
                                       const std::string& value) {
    if (failWrites) return false;
    keys_[Fold(keyPath)][Fold(name)] = value;
    return true;
}

} // namespace kestrava
