#pragma once

// Deterministic, fast text that looks like what text recognition reads off a
// screen: about 1.5 KB per capture in lines of Zipf-distributed words, where
// consecutive captures are mostly alike (a few lines change each time, as on
// a screen that is mostly still).
//
// Two markers make searches of a known selectivity: selectiveWord occurs in
// about 0.5% of the captures and broadPiece (three letters) in about 22%.
// The vocabulary never contains the letters q, x or j, so no other word
// shares a trigram with them.

#include <cstdint>
#include <string>
#include <vector>

namespace vantorel::bench {

class OcrTextGenerator {
public:
    static constexpr const char* selectiveWord = "qoxaj";
    static constexpr const char* broadPiece = "jxq";

    explicit OcrTextGenerator(std::uint64_t seed = 20261214);

    // The text of the next capture.
    std::string next();

private:
    std::uint64_t random();
    double uniform();
    const std::string& word();
    std::string line();

    std::uint64_t m_state;
    std::vector<std::string> m_vocabulary;
    std::vector<double> m_cumulative; // Zipf weights, summed
    std::vector<std::string> m_screen;
};

} // namespace vantorel::bench
