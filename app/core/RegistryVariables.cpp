// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/RegistryVariables.h"

#include <algorithm>
#include <filesystem>
#include <limits>

namespace kestrava {

std::string SettingsKeyPath(const std::string& programFile) {
    return std::string("\\Software\\") + kCompanySegment + "\\" +
           std::filesystem::path(programFile).stem().string();
}

TRegistryVariable::TRegistryVariable(const TSettingsScope& scope, std::string name)
    : store_(scope.store), name_(std::move(name)), key_(scope.keyPath) {}

std::optional<std::int32_t> TRegistryVariable::ReadStoredInteger(const TSettingsScope& scope,
                                                                 std::int32_t defaultValue,
                                                                 std::int32_t low,
                                                                 std::int32_t high) const {
    if (!store_ || !store_->KeyExists(key_) || !store_->ValueExists(key_, name_))
        return std::nullopt;
    const auto stored = store_->ReadInteger(key_, name_);
    if (stored && *stored >= low && *stored <= high) return stored;
    if (scope.warn) {
        const std::string text =
            stored ? std::to_string(*stored) : store_->ReadString(key_, name_).value_or("?");
        const bool whole = low == std::numeric_limits<std::int32_t>::min() &&
                           high == std::numeric_limits<std::int32_t>::max();
        scope.warn(
            "Setting " + name_ + ": the stored value '" + text + "' is not " +
            (whole ? std::string("a whole number")
                   : "a whole number from " + std::to_string(low) + " to " + std::to_string(high)) +
            "; the default " + std::to_string(defaultValue) + " is used");
    }
    return std::nullopt;
}

TRegistryBoolean::TRegistryBoolean(const TSettingsScope& scope, std::string name, bool defaultValue)
    : TRegistryVariable(scope, std::move(name)), value(defaultValue) {
    const auto stored = ReadStoredInteger(scope,
                                          defaultValue ? 1 : 0,
                                          std::numeric_limits<std::int32_t>::min(),
                                          std::numeric_limits<std::int32_t>::max());
    if (stored) value = *stored != 0;
}

void TRegistryBoolean::WriteValue() {
    if (store_) store_->WriteInteger(key_, name_, value ? 1 : 0);
}

TRegistryInteger::TRegistryInteger(const TSettingsScope& scope,
                                   std::string name,
                                   std::int32_t defaultValue,
                                   std::optional<TIntegerRange> range)
    : TRegistryVariable(scope, std::move(name)), value(defaultValue) {
    const TIntegerRange limits = range.value_or(TIntegerRange{
        std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()});
    if (const auto stored = ReadStoredInteger(scope, defaultValue, limits.low, limits.high))
        value = *stored;
}

void TRegistryInteger::WriteValue() {
    if (store_) store_->WriteInteger(key_, name_, value);
}

TRegistryString::TRegistryString(const TSettingsScope& scope,
                                 std::string name,
                                 std::string defaultValue)
    : TRegistryVariable(scope, std::move(name)), value(std::move(defaultValue)) {
    if (store_ && store_->KeyExists(key_) && store_->ValueExists(key_, name_)) {
        if (auto stored = store_->ReadString(key_, name_)) value = *stored;
    }
}

void TRegistryString::WriteValue() {
    if (store_) store_->WriteString(key_, name_, value);
}

// --- Batched writes ------------------------------------------------------------

TBatchedSettingsStore::~TBatchedSettingsStore() {
    HandOn();
}

void TBatchedSettingsStore::Release() {
    if (held_ > 0 && --held_ == 0) HandOn();
}

void TBatchedSettingsStore::HandOn() {
    held_ = 0;
    auto keys = std::move(keys_);
    keys_.clear();
    if (!inner_) return;
    for (auto& key : keys) {
        std::erase_if(key.writes, [&](const TSettingsWrite& write) {
            return Stored(key.keyPath, write.name, write.value);
        });
        if (!key.writes.empty()) inner_->WriteValues(key.keyPath, key.writes);
    }
}

const TBatchedSettingsStore::TValue* TBatchedSettingsStore::Held(const std::string& keyPath,
                                                                 const std::string& name) const {
    for (const auto& key : keys_)
        if (key.keyPath == keyPath)
            for (const auto& write : key.writes)
                if (write.name == name) return &write.value;
    return nullptr;
}

bool TBatchedSettingsStore::Stored(const std::string& keyPath,
                                   const std::string& name,
                                   const TValue& value) const {
    if (!inner_) return false;
    if (const auto* number = std::get_if<std::int32_t>(&value))
        return inner_->ReadInteger(keyPath, name) == *number;
    return inner_->ReadString(keyPath, name) == std::get<std::string>(value);
}

bool TBatchedSettingsStore::Write(const std::string& keyPath,
                                  const std::string& name,
                                  TValue value) {
    if (!inner_) return false;
    if (held_ == 0) {
        if (Stored(keyPath, name, value)) return true;
        return std::holds_alternative<std::int32_t>(value)
                   ? inner_->WriteInteger(keyPath, name, std::get<std::int32_t>(value))
                   : inner_->WriteString(keyPath, name, std::get<std::string>(value));
    }
    auto key = std::find_if(
        keys_.begin(), keys_.end(), [&](const THeldKey& held) { return held.keyPath == keyPath; });
    if (key == keys_.end()) key = keys_.insert(keys_.end(), THeldKey{keyPath, {}});
    auto write = std::find_if(key->writes.begin(), key->writes.end(), [&](const TSettingsWrite& w) {
        return w.name == name;
    });
    if (write == key->writes.end())
        key->writes.push_back({name, std::move(value)});
    else
        write->value = std::move(value);
    return true;
}

bool TBatchedSettingsStore::KeyExists(const std::string& keyPath) const {
    for (const auto& key : keys_)
        if (key.keyPath == keyPath && !key.writes.empty()) return true;
    return inner_ && inner_->KeyExists(keyPath);
}

bool TBatchedSettingsStore::ValueExists(const std::string& keyPath, const std::string& name) const {
    return Held(keyPath, name) || (inner_ && inner_->ValueExists(keyPath, name));
}

std::optional<std::int32_t> TBatchedSettingsStore::ReadInteger(const std::string& keyPath,
                                                               const std::string& name) const {
    if (const auto* value = Held(keyPath, name)) {
        if (const auto* number = std::get_if<std::int32_t>(value)) return *number;
        return std::nullopt;
    }
    return inner_ ? inner_->ReadInteger(keyPath, name) : std::nullopt;
}

std::optional<std::string> TBatchedSettingsStore::ReadString(const std::string& keyPath,
                                                             const std::string& name) const {
    if (const auto* value = Held(keyPath, name)) {
        if (const auto* text = std::get_if<std::string>(value)) return *text;
        return std::nullopt;
    }
    return inner_ ? inner_->ReadString(keyPath, name) : std::nullopt;
}

bool TBatchedSettingsStore::WriteInteger(const std::string& keyPath,
                                         const std::string& name,
                                         std::int32_t value) {
    return Write(keyPath, name, value);
}

bool TBatchedSettingsStore::WriteString(const std::string& keyPath,
                                        const std::string& name,
                                        const std::string& value) {
    return Write(keyPath, name, value);
}

std::string ReadAppPath(const SettingsStore& store, const std::string& programName) {
    const std::string key = std::string("\\Software\\") + kCompanySegment + "\\App Paths";
    if (!store.KeyExists(key)) return {};
    return store.ReadString(key, programName).value_or(std::string());
}

bool SettingExists(const TSettingsScope& scope, const std::string& name) {
    return scope.store && scope.store->KeyExists(scope.keyPath) &&
           scope.store->ValueExists(scope.keyPath, name);
}

} // namespace kestrava
