/*
 * These tests check that SettingsChangeSignal turns each settings store into a changed signal. A
 * store on the GUI thread is signalled before its setter returns, a store on another thread is
 * signalled later on the GUI thread, and no signal arrives once the object is destroyed.
 */
#include "Vantorel/qt/SettingsChangeSignal.h"

#include "tests/Vantorel/support/SettingsFixture.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using namespace vantorel;

TEST(SettingsChangeSignalTest, AStoreOnTheGuiThreadIsSignalledBeforeTheSetterReturns) {
    test::SettingsFixture f;
    SettingsChangeSignal signal(f.settings);
    QSignalSpy changed(&signal, &SettingsChangeSignal::changed);
    f.settings.setCaptureInterval(15);
    EXPECT_EQ(changed.count(), 1);
    // Storing an unchanged value still emits, so a changed signal does not mean that a value
    // differs.
    f.settings.setCaptureInterval(15); // the same value announces again
    EXPECT_EQ(changed.count(), 2);
}

TEST(SettingsChangeSignalTest, AStoreOnAnotherThreadIsSignalledOnTheGuiThread) {
    test::SettingsFixture f;
    SettingsChangeSignal signal(f.settings);
    std::optional<QThread*> emittedOn;
    QObject::connect(&signal, &SettingsChangeSignal::changed, [&] { emittedOn = QThread::currentThread(); });

    std::thread([&] { f.settings.setOcrEnabled(false); }).join();
    // The worker has already been joined, so emittedOn would be set by now if the slot had run on
    // the worker's thread.
    EXPECT_FALSE(emittedOn.has_value()) << "queued, not called on the setter's thread";
    QCoreApplication::processEvents();
    ASSERT_TRUE(emittedOn.has_value());
    EXPECT_EQ(*emittedOn, QThread::currentThread());
}

TEST(SettingsChangeSignalTest, NothingArrivesAfterTheObjectIsGone) {
    test::SettingsFixture f;
    int calls = 0;
    {
        SettingsChangeSignal signal(f.settings);
        QObject::connect(&signal, &SettingsChangeSignal::changed, [&] { ++calls; });
        std::thread([&] { f.settings.setOcrEnabled(false); }).join();
    } // gone with its call still queued
    // This store on the GUI thread tests the direct path after destruction. processEvents then
    // drains the call queued from the worker, and that call must be dropped too.
    f.settings.setOcrEnabled(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}
