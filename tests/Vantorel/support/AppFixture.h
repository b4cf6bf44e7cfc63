#pragma once

// An AppState for the widget tests: private settings, a journaled in-memory
// store seeded with captures, and JPEG files under the data folder (which
// the test main points into a private home).

#include "Vantorel/state/AppState.h"
#include "VantorelShared/settings/AppSettings.h"
#include "VantorelShared/settings/CredentialStore.h"
#include "VantorelShared/settings/PreferencesStore.h"
#include "VantorelShared/system/StandardPaths.h"
#include "tests/Vantorel/support/JournaledStore.h"
#include "tests/support/NoCredentials.h"

#include <QImage>
#include <QStringList>
#include <filesystem>
#include <memory>

namespace vantorel::test {

struct AppFixture {
    std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>();
    JournaledStore* store = nullptr;
    bool permitted = true;
    // The desktop's programs installed, and those started.
    QStringList installed;
    QStringList started;

    std::unique_ptr<AppState> makeState(const std::vector<Capture>& seed) {
        AppState::Dependencies d;
        d.makeSettings = [] {
            return std::make_unique<AppSettings>(std::make_shared<PreferencesStore>(configFolder() / "suite"),
                                                 std::make_shared<NoCredentials>());
        };
        d.dataFolder = dataFolder();
        d.openStore = [this, seed](const std::optional<std::string>&) -> std::unique_ptr<DatabaseManaging> {
            auto opened = std::make_unique<JournaledStore>(journal);
            store = opened.get();
            for (auto capture : seed)
                opened->insert(capture);
            return opened;
        };
        d.screenPermission = [this] { return permitted; };
        d.currentDesktop = QStringLiteral("GNOME");
        d.isInstalled = [this](const QString& program) { return installed.contains(program); };
        d.startProgram = [this](const QString& program, const QStringList& arguments) {
            started.push_back((QStringList(program) + arguments).join(' '));
            return true;
        };
        return std::make_unique<AppState>(std::move(d));
    }

    // Writes a 1920 by 1080 JPEG of one colour with a white band at the
    // given stored path under the data folder.
    static void writeImage(const std::string& storedPath, QColor colour) {
        const auto file = dataFolder() / storedPath;
        std::filesystem::create_directories(file.parent_path());
        QImage image(1920, 1080, QImage::Format_RGB32);
        image.fill(colour);
        for (int y = 500; y < 580; ++y)
            for (int x = 0; x < 1920; ++x)
                image.setPixelColor(x, y, Qt::white);
        image.save(QString::fromStdString(file.string()), "JPEG", 85);
    }

    static Capture capture(double capturedAt, std::optional<std::string> text,
                           std::optional<std::string> summary = std::nullopt, std::string imagePath = {}) {
        Capture c;
        c.capturedAt = capturedAt;
        c.displayID = 1;
        c.imagePath = imagePath.empty() ? "captures/2026/12/14/" +
                                              std::to_string(static_cast<long long>(capturedAt)) + "_1.jpg"
                                        : std::move(imagePath);
        c.ocrText = std::move(text);
        c.aiSummary = std::move(summary);
        return c;
    }
};

} // namespace vantorel::test
