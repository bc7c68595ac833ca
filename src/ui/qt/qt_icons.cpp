#include "ui/qt/qt_icons.h"

#include <QFile>
#include <map>
#include <string>

// The resource initialiser lives in a static library, so nothing would pull it in on its own.
static void InitIconResourcesOutsideNamespace() {
    Q_INIT_RESOURCE(icons);
}

void InitIconResources() {
    InitIconResourcesOutsideNamespace();
}

QString IconResourcePath(int id) {
    if (id < icon::kApplication || id > icon::kConnected) {
        return {};
    }
    return QStringLiteral(":/icons/%1.svg").arg(id);
}

QIcon IconFromRef(const IconRef& icon) {
    // Each image is read and parsed once: the windows set the same few icons again and again
    // (the state icon at every resize). Only the windows' thread asks.
    static std::map<int, QIcon> resources;
    static std::map<std::string, QIcon> files;
    if (icon.resource != 0) {
        const QString path = IconResourcePath(icon.resource);
        if (path.isEmpty()) {
            return {};
        }
        auto [entry, added] = resources.try_emplace(icon.resource);
        if (added) {
            entry->second = QIcon(path);
        }
        return entry->second;
    }
    if (icon.file.empty()) {
        return {};
    }
    auto [entry, added] = files.try_emplace(icon.file);
    if (added) {
        entry->second = QIcon(QFile::decodeName(QByteArray::fromStdString(icon.file)));
    }
    return entry->second;
}
