#pragma once

#include <stdexcept>

namespace vantorel {

// The recogniser could not read an image: its models are missing, or the
// engine failed.
class TextRecognitionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The recognition was broken off because the recogniser was cancelled.
class TextRecognitionCancelled : public TextRecognitionError {
public:
    TextRecognitionCancelled() : TextRecognitionError("text recognition cancelled") {}
};

} // namespace vantorel
