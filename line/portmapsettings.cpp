// SPDX-License-Identifier: GPL-3.0-or-later
// The port map from a settings store, apart from the rest of the map so that a program that
// reads its "Ports" without Qt links none of it.
#include "line/portmap.h"
#include "line/ports.h"
#include "platform/settingsstore.h"

PortMap::Entries PortMap::entriesOf(const SettingsStore* settings) {
    Entries entries;
    if (settings) {
        const QString section = QStringLiteral("Ports");
        for (const QString& key : settings->keys(section)) {
            entries.emplace_back(key.toStdString(),
                                 settings->value(section, key, QString()).toStdString());
        }
    }
    return entries;
}

PortMap PortMap::build(const SettingsStore* settings, std::vector<Ignored>* ignored) {
    return build(entriesOf(settings), ignored);
}

PortMap PortMap::forNumber(const SettingsStore* settings, int number,
                           std::vector<Ignored>* ignored) {
    return forNumber(entriesOf(settings), number, ignored);
}

PortMap cliPortMap(std::vector<std::string>& warnings, int number) {
    const std::unique_ptr<QtSettingsStore> store =
        QtSettingsStore::forApplication(QStringLiteral("tm60e"));
    if (!store->warning().isEmpty()) {
        warnings.push_back(store->warning().toStdString());
    }
    std::vector<PortMap::Ignored> ignored;
    PortMap map = number > 0 ? PortMap::forNumber(store.get(), number, &ignored)
                             : PortMap::build(store.get(), &ignored);
    for (const PortMap::Ignored& e : ignored) {
        warnings.push_back(PortMap::describe(e));
    }
    return map;
}
