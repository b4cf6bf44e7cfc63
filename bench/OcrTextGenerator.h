#pragma once

// Deterministic text that looks like what text recognition reads off a Linux
// desktop: documentation, terminals and applications, English with Japanese
// interface strings in about a third of the screens, 500 to 2,000 characters
// per capture. Consecutive captures are mostly alike (a few lines change
// each time, and now and then another program comes to the front), and the
// words follow a Zipf law, so common trigrams occur in most rows, as in real
// text.
//
// The queries below have known shares of the rows (measured on the first
// 100,000 captures).

#include <cstdint>
#include <string>
#include <vector>

namespace vantorel::bench {

class OcrTextGenerator {
public:
    // A frequent English word made of common trigrams: 19.5 % of the rows.
    static constexpr const char* broadPiece = "connection";
    static constexpr const char* selectiveWord = "checksum";   // 0.76 %
    static constexpr const char* broadJapanese = "ファイル";   // 15 %
    static constexpr const char* selectiveJapanese = "議事録"; // 0.79 %
    // Three common words that occur together in 1.7 % of the rows.
    static constexpr const char* severalWords = "server connection error";

    explicit OcrTextGenerator(std::uint64_t seed = 20261214);

    // The text of the next capture.
    std::string next();
    // `words` words of prose, as a user might paste a paragraph into the
    // search field.
    std::string paragraph(std::size_t words);

private:
    enum class ScreenKind { documentation, terminal, application };

    std::uint64_t random();
    double uniform();
    std::size_t below(std::size_t bound);
    const std::string& word();
    std::string identifier();
    std::string proseLine();
    std::string interfaceLine(bool japanese);
    std::string terminalLine();
    std::string line();
    void newScreen();

    std::uint64_t m_state;
    std::vector<std::string> m_vocabulary;
    std::vector<double> m_cumulative; // Zipf weights, summed
    ScreenKind m_kind = ScreenKind::documentation;
    bool m_japanese = false;
    std::size_t m_target = 0;
    std::vector<std::string> m_screen;
};

} // namespace vantorel::bench
