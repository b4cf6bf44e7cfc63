#include "VantorelShared/system/FatalError.h"

#include <gtest/gtest.h>
#include <string>

using namespace vantorel;

TEST(FatalErrorTest, NamesTheSourceFromTheProjectFolderOnInOneLine) {
    struct Case {
        const char* file;
        const char* named;
    };
    const Case cases[] = {
        {"/home/ana/src/vantorel/VantorelCaptureService/CaptureServiceApp.cpp",
         "VantorelCaptureService/CaptureServiceApp.cpp"},
        // A build through ccache names sources from the build folder.
        {"../../Vantorel/state/AppState.cpp", "Vantorel/state/AppState.cpp"},
        // A checkout inside a folder named like one of the project's.
        {"/home/ana/Vantorel/VantorelShared/store/DatabaseManager.cpp",
         "VantorelShared/store/DatabaseManager.cpp"},
        {"/home/ana/VantorelShared/Vantorel/app/VantorelApp.cpp", "Vantorel/app/VantorelApp.cpp"},
        {"Vantorel/main.cpp", "Vantorel/main.cpp"},
        {"elsewhere.cpp", "elsewhere.cpp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fatalErrorLine("SQLite error 14:\nunable to open database", c.file, 52),
                  std::string(c.named) + ":52: SQLite error 14: unable to open database");
    }
}
