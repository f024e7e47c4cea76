// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Qt implementations of the platform seams.

#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "platform/SettingsStore.h"

#include <QString>
#include <QWidget>

namespace kestrava {

// QSettings under the key path "\Software\Quarrix\<name>": the registry on
// Windows, an INI file (<config>/Quarrix/<name>.ini) elsewhere. An integer whose
// stored text is not a 32-bit signed number reads as absent, so the setting
// keeps its default; a list of items (an INI value with unquoted commas) reads
// as its items joined by commas.
class TQtSettingsStore : public SettingsStore {
public:
    // root: the folder that holds the INI files; empty for the user's
    // configuration folder.
    explicit TQtSettingsStore(QString root = {});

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
    bool WriteValues(const std::string& keyPath,
                     const std::vector<TSettingsWrite>& writes) override;

    // The file (or registry path) that holds a key.
    QString Location(const std::string& keyPath) const;

private:
    QString root_;
};

// A modal box with an OK button.
class TQtMessageSink : public MessageSink {
public:
    explicit TQtMessageSink(QWidget* parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget* parent) { parent_ = parent; }
    void ShowMessage(const std::string& caption, const std::string& text) override;

private:
    QWidget* parent_;
};

class TSystemClock : public Clock {
public:
    double NowUtc() const override;
};

// Called once the program's Qt application object exists: Qt sets the C
// library's locale from the user's environment, whose decimal comma
// (de_DE, fr_FR, ...) would then go into every number the programs print
// with printf (control points, metadata, logs) and be expected by strtod.
// The numbers a program writes and reads keep the classic notation; texts
// keep the user's language.
void KeepClassicNumbers();

} // namespace kestrava
