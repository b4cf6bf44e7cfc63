// The main of every plain test program: the tests run in a private home.

#include "tests/support/PrivateHome.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const vantorel::test::PrivateHome home;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
