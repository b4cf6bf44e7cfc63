#include "bench/OcrTextGenerator.h"

#include <algorithm>
#include <cmath>

namespace vantorel::bench {

namespace {

constexpr std::size_t vocabularySize = 20'000;
constexpr std::size_t screenLines = 30;
constexpr std::size_t lineLength = 50;
constexpr const char* consonants = "bcdfghklmnprstvwy";
constexpr const char* vowels = "aeiou";

} // namespace

OcrTextGenerator::OcrTextGenerator(std::uint64_t seed) : m_state(seed) {
    m_vocabulary.reserve(vocabularySize);
    double sum = 0;
    for (std::size_t rank = 1; rank <= vocabularySize; ++rank) {
        std::string text;
        const std::size_t syllables = 1 + random() % 4;
        for (std::size_t s = 0; s < syllables; ++s) {
            text += consonants[random() % 17];
            text += vowels[random() % 5];
            if (random() % 3 == 0)
                text += consonants[random() % 17];
        }
        if (random() % 5 == 0)
            text[0] = static_cast<char>(text[0] - 'a' + 'A');
        if (random() % 20 == 0)
            text += std::to_string(random() % 1000);
        m_vocabulary.push_back(std::move(text));
        sum += 1.0 / std::pow(static_cast<double>(rank), 1.07);
        m_cumulative.push_back(sum);
    }
    for (std::size_t i = 0; i < screenLines; ++i)
        m_screen.push_back(line());
}

std::uint64_t OcrTextGenerator::random() {
    // splitmix64
    std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

double OcrTextGenerator::uniform() {
    return static_cast<double>(random() >> 11) * 0x1.0p-53;
}

const std::string& OcrTextGenerator::word() {
    const double target = uniform() * m_cumulative.back();
    const auto found = std::lower_bound(m_cumulative.begin(), m_cumulative.end(), target);
    return m_vocabulary[static_cast<std::size_t>(std::min<std::ptrdiff_t>(
        found - m_cumulative.begin(), static_cast<std::ptrdiff_t>(vocabularySize - 1)))];
}

std::string OcrTextGenerator::line() {
    std::string text;
    while (text.size() < lineLength) {
        if (!text.empty())
            text += random() % 12 == 0 ? ", " : " ";
        text += word();
    }
    return text;
}

std::string OcrTextGenerator::next() {
    // A few lines change; the rest of the screen stays.
    const std::size_t changes = 1 + random() % 4;
    for (std::size_t i = 0; i < changes; ++i)
        m_screen[random() % screenLines] = line();
    std::string text;
    text.reserve(screenLines * (lineLength + 12));
    for (const auto& screenLine : m_screen) {
        text += screenLine;
        text += '\n';
    }
    if (random() % 200 == 0)
        text += std::string("Reminder: ") + selectiveWord + " review\n";
    if (random() % 100 < 22)
        text += std::string("Status A") + broadPiece + "on ready\n";
    return text;
}

} // namespace vantorel::bench
