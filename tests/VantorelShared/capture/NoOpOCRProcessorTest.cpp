#include "VantorelShared/capture/NoOpOCRProcessor.h"

#include <gtest/gtest.h>

using vantorel::CapturedImage;

TEST(NoOpOCRProcessorTest, ReadsNothingFromAnyImage) {
    vantorel::NoOpOCRProcessor recogniser;
    vantorel::OCRProcessing& asRecogniser = recogniser;
    EXPECT_EQ(asRecogniser.recognizeText(CapturedImage(1, 1, 4, {0, 0, 0, 255})), "");
    // Not even an image that could not be read fails.
    EXPECT_EQ(asRecogniser.recognizeText(CapturedImage(-1, 0, 0, {})), "");
}
