// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/QtSeams.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <clocale>
#include <cstdio>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrava {

namespace {

// "\Software\Quarrix\Kestrava" -> ("Quarrix", "Kestrava").
std::pair<QString, QString> SplitKey(const std::string& keyPath) {
    // Either slash separates, and empty parts are dropped, so leading or doubled separators do not
    // matter.
    QString path = QString::fromStdString(keyPath);
    path.replace('/', '\\');
    QStringList parts = path.split('\\', Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.front().compare("Software", Qt::CaseInsensitive) == 0)
        parts.pop_front();
    const QString company = parts.isEmpty() ? QString("Quarrix") : parts.takeFirst();
    // Deeper levels join into one name: "\Software\Quarrix\A\B" gives the program "A B". A path
    // with no parts left gives ("Quarrix", "Settings").
    const QString program = parts.isEmpty() ? QString("Settings") : parts.join(' ');
    return {company, program};
}

// Larger than any settings file of the program could be.
constexpr qint64 kLargestSettingsFile = qint64{4} << 20;

// Whether an INI file may be handed to QSettings, which reads it as soon as
// it is made: a FIFO would block it, a device or a huge file exhaust memory.
// A missing file is fine (it is created when written). Says once why not.
bool SettingsFileUsable(const QString& file) {
    struct stat info {};
    // A stat that fails counts as usable. stat follows symbolic links, so the checks below judge
    // the link's target.
    if (::stat(QFile::encodeName(file).constData(), &info) != 0) return true;
    const char* why = nullptr;
    // The kind of file comes first, since the size says something only for a regular file. A file
    // of exactly 4194304 bytes still passes.
    if (!S_ISREG(info.st_mode))
        why = "is not a regular file";
    else if (info.st_size > kLargestSettingsFile)
        why = "is larger than any settings file can be";
    // A file its owner may not read (mode 000) is not ours to replace, even
    // for a user who could read it anyway.
    else if ((info.st_mode & S_IRUSR) == 0 ||
             ::access(QFile::encodeName(file).constData(), R_OK) != 0)
        why = "cannot be read (no read permission)";
    if (why == nullptr) return true;
    // One flag serves the whole process: after the first refused file, others are refused without
    // a message.
    static bool told = false;
    if (!told)
        std::fprintf(stderr,
                     "kestrava: settings file %s %s; the defaults are used and nothing is saved\n",
                     QFile::encodeName(file).constData(),
                     why);
    told = true;
    return false;
}

// Opens the settings of one key for the length of one store call. Where the file is refused there
// is no QSettings object behind it, so callers have to ask Usable before they use * or ->;
// FileName works either way.
class TScopedSettings {
public:
    TScopedSettings(const QString& root, const std::string& keyPath) {
#ifdef Q_OS_WIN
        Q_UNUSED(root);
        QString path = QString::fromStdString(keyPath);
        path.replace('/', '\\');
        // The prefix below ends in a backslash of its own: "\Software\X" becomes
        // "HKEY_CURRENT_USER\Software\X".
        if (path.startsWith('\\')) path.remove(0, 1);
        settings_ =
            std::make_unique<QSettings>("HKEY_CURRENT_USER\\" + path, QSettings::NativeFormat);
        fileName_ = settings_->fileName();
#else
        const auto [company, program] = SplitKey(keyPath);
        QString folder = root;
        if (folder.isEmpty())
            folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        // Set before the file is checked, so that Location can name a refused file too.
        fileName_ = folder + "/" + company + "/" + program + ".ini";
        if (SettingsFileUsable(fileName_))
            settings_ = std::make_unique<QSettings>(fileName_, QSettings::IniFormat);
#endif
    }
    // False when the file must not be read: then there is no QSettings.
    bool Usable() const {
        // The null test must come first. The status also rules out a file that QSettings opened
        // but could not access or parse.
        return settings_ != nullptr && settings_->status() == QSettings::NoError;
    }
    const QString& FileName() const {
        return fileName_;
    }
    QSettings& operator*() {
        return *settings_;
    }
    QSettings* operator->() {
        return settings_.get();
    }

private:
    std::unique_ptr<QSettings> settings_;
    QString fileName_;
};

} // namespace

TQtSettingsStore::TQtSettingsStore(QString root) : root_(std::move(root)) {}

QString TQtSettingsStore::Location(const std::string& keyPath) const {
    TScopedSettings settings(root_, keyPath);
    return settings.FileName();
}

bool TQtSettingsStore::KeyExists(const std::string& keyPath) const {
#ifdef Q_OS_WIN
    TScopedSettings settings(root_, keyPath);
    // Values in subkeys count as well; a registry key that holds no values at all reads as absent.
    return !settings->allKeys().isEmpty();
#else
    // The file's presence is enough here, even when its contents are refused for reading.
    return QFileInfo::exists(Location(keyPath));
#endif
}

bool TQtSettingsStore::ValueExists(const std::string& keyPath, const std::string& name) const {
    TScopedSettings settings(root_, keyPath);
    // A refused file reads as one without values, so the caller sees the setting as absent.
    return settings.Usable() && settings->contains(QString::fromStdString(name));
}

std::optional<std::int32_t> TQtSettingsStore::ReadInteger(const std::string& keyPath,
                                                          const std::string& name) const {
    TScopedSettings settings(root_, keyPath);
    if (!settings.Usable()) return std::nullopt;
    const QVariant value = settings->value(QString::fromStdString(name));
    if (!value.isValid()) return std::nullopt;
    // A value that arrives as a number is taken directly; text, as read from an INI file, goes on
    // to the parsing below.
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::UInt ||
        value.typeId() == QMetaType::LongLong)
        return static_cast<std::int32_t>(value.toLongLong());
    bool ok = false;
    // The whole text has to be a decimal integer apart from outer blanks: " 42 " gives 42, while
    // "12abc", "1.5" and an empty text clear ok and read as absent.
    const qlonglong number = value.toString().trimmed().toLongLong(&ok);
    // Beyond 32 signed bits is no value the program wrote: 2147483648 must not
    // come back as -2147483648.
    if (!ok || number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(number);
}

std::optional<std::string> TQtSettingsStore::ReadString(const std::string& keyPath,
                                                        const std::string& name) const {
    TScopedSettings settings(root_, keyPath);
    if (!settings.Usable()) return std::nullopt;
    const QVariant value = settings->value(QString::fromStdString(name));
    if (!value.isValid()) return std::nullopt;
    // Name=a,b without quotes is read as a list of items: the text is theirs.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(',').toStdString();
    // A value of another type, such as an integer, comes back as its text; one with no text form
    // reads as absent.
    if (!value.canConvert<QString>()) return std::nullopt;
    return value.toString().toStdString();
}

bool TQtSettingsStore::WriteInteger(const std::string& keyPath,
                                    const std::string& name,
                                    std::int32_t value) {
    TScopedSettings settings(root_, keyPath);
    if (!settings.Usable()) return false; // never overwrite a garbled file
    settings->setValue(QString::fromStdString(name), value);
    // Writes now rather than when the object is destroyed, so that the status read next covers
    // this write. Without it a full disk or a read-only folder would go unreported.
    settings->sync();
    return settings->status() == QSettings::NoError;
}

bool TQtSettingsStore::WriteString(const std::string& keyPath,
                                   const std::string& name,
                                   const std::string& value) {
    TScopedSettings settings(root_, keyPath);
    // A file that was refused or did not parse is left as it is, and the caller learns that
    // nothing was saved.
    if (!settings.Usable()) return false;
    settings->setValue(QString::fromStdString(name), QString::fromStdString(value));
    settings->sync();
    return settings->status() == QSettings::NoError;
}

bool TQtSettingsStore::WriteValues(const std::string& keyPath,
                                   const std::vector<TSettingsWrite>& writes) {
    // Nothing to write is a success even when the file could not be used, as it is not opened.
    if (writes.empty()) return true;
    TScopedSettings settings(root_, keyPath);
    if (!settings.Usable()) return false;
    for (const auto& write : writes) {
        const QString name = QString::fromStdString(write.name);
        // An integer keeps its type; whatever is not an integer must hold a string, or std::get
        // throws.
        if (const auto* number = std::get_if<std::int32_t>(&write.value))
            settings->setValue(name, *number);
        else
            settings->setValue(name, QString::fromStdString(std::get<std::string>(write.value)));
    }
    // One sync for the whole batch, so the file is not rewritten for each value. A false result
    // does not tell which value failed.
    settings->sync();
    return settings->status() == QSettings::NoError;
}

void TQtMessageSink::ShowMessage(const std::string& caption, const std::string& text) {
    // Blocks until the box is closed, while Qt goes on handling events in a loop of its own. With
    // a null parent the box belongs to no window.
    QMessageBox::information(
        parent_, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok);
}

double TSystemClock::NowUtc() const {
    // Day count from 1899-12-30 00:00 UTC.
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    // 25569 is the number of days from 1899-12-30 to 1970-01-01, and a day has 86400000 ms:
    // 43200000 ms after the epoch gives 25569.5, noon of that first day.
    return 25569.0 + static_cast<double>(ms) / 86400000.0;
}

void KeepClassicNumbers() {
    // Applies to the whole process, but only to numbers; the other locale categories stay as they
    // were set.
    std::setlocale(LC_NUMERIC, "C");
}

} // namespace kestrava
