/*
 * Keeps string settings in an INI file through QSettings. Reading and writing each work out the
 * path afresh and open their own QSettings object, so no state is held here between calls. Both
 * address a value as section/key, so a read finds what a write stored.
 */
#include "ui/win/profile_store.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <cstdlib>

namespace kivo::win {

std::string ProfilePath() {
    // The XDG rule: an absolute XDG_CONFIG_HOME, else ~/.config.
    std::string base;
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    // An empty or relative value counts as unset.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char *home = std::getenv("HOME");
        base = std::string(home ? home : ".") + "/.config";
    }
    return base + "/KIVOView/kv.ini";
}

namespace {
QString KeyPath(const std::string &section, const std::string &key) {
    return QString::fromStdString(section) + "/" + QString::fromStdString(key);
}
} // namespace

std::string GetProfileString(const std::string &section, const std::string &key,
                             const std::string &def, int bufferSize) {
    QSettings ini(QString::fromStdString(ProfilePath()), QSettings::IniFormat);
    std::string value = def;
    QVariant v = ini.value(KeyPath(section, key));
    if (v.isValid()) {
        // An unquoted value holding commas comes back as a list; the profile holds one string.
        if (v.typeId() == QMetaType::QStringList)
            value = v.toStringList().join(",").toStdString();
        else
            value = v.toString().toStdString();
    }
    // Checked first: with 0, bufferSize - 1 would become a huge size_t and nothing would be cut.
    if (bufferSize <= 0)
        return std::string();
    // Counts UTF-8 bytes and cuts def too: bufferSize 4 turns "abcde" into "abc".
    if (value.size() > size_t(bufferSize - 1))
        value.resize(size_t(bufferSize - 1));
    return value;
}

bool WriteProfileString(const std::string &section, const std::string &key,
                        const std::string &value) {
    QString path = QString::fromStdString(ProfilePath());
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings ini(path, QSettings::IniFormat);
    ini.setValue(KeyPath(section, key), QString::fromStdString(value));
    // Writes to disk now, so that status() reports the outcome of this write.
    ini.sync();
    return ini.status() == QSettings::NoError;
}

} // namespace kivo::win
