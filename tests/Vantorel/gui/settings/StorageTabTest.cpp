// The Storage tab: the retention binding on a real preferences suite, the
// disk figure measured off the GUI thread on a real folder, and the button
// that opens it.

#include "Vantorel/gui/settings/StorageTab.h"

#include "Vantorel/qt/ImportJob.h"
#include "tests/Vantorel/support/GatedStore.h"
#include "tests/Vantorel/support/SettingsFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vantorel;
namespace fs = std::filesystem;

namespace {

struct StorageFixture : test::SettingsFixture {
    fs::path dataFolder = root / "data";
    std::shared_ptr<test::GatedStore> db = std::make_shared<test::GatedStore>();
    ImportJob job{db, [] {}};
    std::vector<QUrl> opened;
    std::unique_ptr<StorageTab> tab;

    void open() {
        tab = std::make_unique<StorageTab>(settings, *db, dataFolder, job,
                                           [this](const QUrl& url) { opened.push_back(url); });
        tab->show();
    }
    QComboBox* retention() const { return tab->findChild<QComboBox*>("retention"); }
    void choose(const QString& entry) const {
        const int index = retention()->findText(entry);
        ASSERT_GE(index, 0) << entry.toStdString();
        retention()->setCurrentIndex(index);
        emit retention()->activated(index);
    }
    QString diskUsage() const { return tab->findChild<QLabel*>("diskUsage")->text(); }
    void write(const fs::path& relative, std::size_t bytes) const {
        fs::create_directories((dataFolder / relative).parent_path());
        std::ofstream(dataFolder / relative, std::ios::binary) << std::string(bytes, 'x');
    }
};

} // namespace

TEST(StorageTabTest, RetentionEntriesAndWhatEachStores) {
    StorageFixture f;
    f.open();
    QStringList entries;
    for (int i = 0; i < f.retention()->count(); ++i)
        entries << f.retention()->itemText(i);
    EXPECT_EQ(entries, (QStringList{"7 days", "30 days", "90 days", "1 year", "Forever"}));
    EXPECT_EQ(f.retention()->width(), 120);
    EXPECT_EQ(f.retention()->currentText(), "Forever") << "nothing stored";

    const std::vector<std::pair<QString, std::int64_t>> stored = {
        {"7 days", 7}, {"30 days", 30}, {"90 days", 90}, {"1 year", 365}};
    for (const auto& [entry, days] : stored) {
        f.choose(entry);
        EXPECT_EQ(f.store->value("retentionDays"), PreferenceValue(days));
        EXPECT_EQ(f.retention()->currentText(), entry);
    }
    f.choose("Forever");
    EXPECT_EQ(f.store->value("retentionDays"), std::nullopt) << "Forever removes the key, it stores no 0";
    EXPECT_EQ(f.retention()->currentText(), "Forever");
}

TEST(StorageTabTest, StoredValuesNoEntryHoldsShowNoEntryAndStay) {
    StorageFixture f;
    f.settings.setRetentionDays(0);
    f.open();
    EXPECT_EQ(f.retention()->currentText(), "Forever") << "0 reads as for ever";
    EXPECT_EQ(f.store->value("retentionDays"), PreferenceValue(std::int64_t{0}));

    f.settings.setRetentionDays(45);
    EXPECT_EQ(f.retention()->currentIndex(), -1);
    EXPECT_EQ(f.settings.retentionDays(), 45);
    f.choose("30 days");
    EXPECT_EQ(f.settings.retentionDays(), 30);
}

TEST(StorageTabTest, TheFolderIsMeasuredOffTheGuiThreadEachTimeTheTabComesOnScreen) {
    StorageFixture f;
    f.write("captures.sqlite", 4000);
    f.write("captures/2026/12/14/1_1.jpg", 2000);
    f.write(".hidden", 10);
    f.db->holdWalks(true);
    f.open();
    // The walk is under way and the window answers: it shows the figure it
    // had, 0 at first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.db->walksWaiting() == 1; }));
    EXPECT_EQ(f.diskUsage(), StorageTab::byteCountText(0));
    EXPECT_EQ(f.tab->diskUsageBytes(), 0);
    f.db->holdWalks(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.tab->diskUsageBytes() == 6010; }));
    EXPECT_EQ(f.diskUsage(), StorageTab::byteCountText(6010));
    EXPECT_EQ(f.diskUsage(), "6.0 kB");

    // A redraw does not measure; coming on screen again does.
    f.settings.setRetentionDays(7);
    QTest::qWait(20);
    EXPECT_EQ(f.db->walks(), 1);
    f.write("captures/2026/12/14/2_1.jpg", 1000000);
    f.tab->hide();
    f.tab->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.tab->diskUsageBytes() == 1006010; }));
    EXPECT_EQ(f.diskUsage(), "1.0 MB");
    EXPECT_EQ(f.db->walks(), 2);
}

TEST(StorageTabTest, OneWalkAtATimeAndOneMoreForTheLastRequest) {
    StorageFixture f;
    f.write("a", 100);
    f.db->holdWalks(true);
    f.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.db->walksWaiting() == 1; }));
    for (int i = 0; i < 3; ++i) {
        f.tab->hide();
        f.tab->show();
    }
    QTest::qWait(20);
    EXPECT_EQ(f.db->walks(), 1) << "no second walk while one runs";
    f.write("b", 50);
    f.db->holdWalks(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.tab->diskUsageBytes() == 150; }));
    QTest::qWait(20);
    EXPECT_EQ(f.db->walks(), 2) << "the requests made meanwhile take one walk";
}

TEST(StorageTabTest, AMissingFolderMeasuresZeroAndRevealDoesNothing) {
    StorageFixture f;
    f.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.db->walks() == 1 && f.db->walksWaiting() == 0; }));
    QTest::qWait(20);
    EXPECT_EQ(f.diskUsage(), StorageTab::byteCountText(0));
    auto* reveal = f.tab->findChild<QPushButton*>("revealDataFolder");
    EXPECT_EQ(reveal->text(), "Reveal in File Manager");
    reveal->click();
    EXPECT_TRUE(f.opened.empty());

    fs::create_directories(f.dataFolder);
    reveal->click();
    ASSERT_EQ(f.opened.size(), 1u);
    EXPECT_EQ(f.opened[0], QUrl::fromLocalFile(QString::fromStdString(f.dataFolder.string())));
}
