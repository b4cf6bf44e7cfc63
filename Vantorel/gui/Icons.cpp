#include "Vantorel/gui/Icons.h"

#include <QString>

// The bundled icons live in a static library: nothing would pull their
// resource object into the program unless it is named.
static void initIconResources() {
    Q_INIT_RESOURCE(icons);
}

namespace vantorel::icons {

namespace {

void ensureResources() {
    static const bool loaded = (initIconResources(), true);
    (void)loaded;
}

QIcon bundled(const char* path) {
    ensureResources();
    return QIcon(QString::fromLatin1(path));
}

QIcon themed(const char* name, const char* fallback) {
    ensureResources();
    return QIcon::fromTheme(QString::fromLatin1(name), QIcon(QString::fromLatin1(fallback)));
}

} // namespace

QIcon appIcon() {
    return bundled(":/icons/org.vantorel.Vantorel.svg");
}

QIcon magnifyingGlass() {
    return themed("edit-find", ":/icons/magnifyingglass.svg");
}

QIcon clearField() {
    return themed("edit-clear", ":/icons/xmark.circle.fill.svg");
}

QIcon warningShield() {
    return bundled(":/icons/exclamationmark.shield.fill.svg");
}

QIcon sparkles() {
    return bundled(":/icons/sparkles.svg");
}

} // namespace vantorel::icons
