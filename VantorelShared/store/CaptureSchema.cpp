#include "VantorelShared/store/CaptureSchema.h"

namespace vantorel {

Migrator CaptureSchema::migratorUpToV2() {
    Migrator migrator;
    migrator.add("v1", [](SqliteConnection& connection) {
        connection.execute(createCapturesTable);
        connection.execute(createFullTextIndex);
        connection.execute(createTriggers);
    });
    migrator.add("v2", [](SqliteConnection& connection) { connection.execute(addIsArchived); });
    return migrator;
}

Migrator CaptureSchema::migrator() {
    Migrator migrator = migratorUpToV2();
    migrator.add("v3", [](SqliteConnection& connection) { connection.execute(createCapturedAtIndex); });
    return migrator;
}

} // namespace vantorel
