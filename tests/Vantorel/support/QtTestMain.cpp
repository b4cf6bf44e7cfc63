// The main of the tray app's widget tests: a private home, as for every test
// program, and a QApplication on the offscreen platform, so that widgets are
// made and painted without an X server.

#include "tests/support/PrivateHome.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const vantorel::test::PrivateHome home;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The tests check what the app shows, not what a desktop theme adds.
    ::unsetenv("QT_QPA_PLATFORMTHEME");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
