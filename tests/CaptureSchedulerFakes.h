#pragma once

// Stand-ins for the capture loop's collaborators. Each one answers through a
// replaceable function and writes what it was asked into a shared journal,
// so that a test can check the order of events across collaborators. They
// are called from one thread at a time: the loop's, or the test's own when it
// calls tick() directly; the test reads them after the loop has ended.

#include "VantorelShared/AISummarizing.h"
#include "VantorelShared/DatabaseManaging.h"
#include "VantorelShared/ImageEncoding.h"
#include "VantorelShared/OCRProcessing.h"
#include "VantorelShared/ScreenCapturing.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantorel::test {

using Journal = std::vector<std::string>;

// A 2 x 1 image whose first byte tells the displays apart in the fakes.
inline CapturedImage taggedImage(std::uint8_t tag) {
    return CapturedImage(2, 1, 8, {tag, 0, 0, 255, 0, 0, 0, 255});
}

inline std::uint8_t tagOf(const CapturedImage& image) {
    return image.pixels.empty() ? 0 : image.pixels[0];
}

inline std::vector<CapturedDisplay> displaysWithIDs(const std::vector<std::uint32_t>& ids) {
    std::vector<CapturedDisplay> displays;
    for (auto id : ids)
        displays.push_back({id, taggedImage(static_cast<std::uint8_t>(id))});
    return displays;
}

struct FakeCapturer : ScreenCapturing {
    explicit FakeCapturer(std::shared_ptr<Journal> j) : journal(std::move(j)) {}

    std::vector<CapturedDisplay> captureDisplays(const std::vector<std::uint32_t>& ids) override {
        journal->push_back("capture");
        requests.push_back(ids);
        return respond(ids);
    }
    std::vector<std::uint32_t> availableDisplayIDs() override {
        journal->push_back("available");
        return available;
    }

    std::shared_ptr<Journal> journal;
    std::function<std::vector<CapturedDisplay>(const std::vector<std::uint32_t>&)> respond =
        [](const std::vector<std::uint32_t>& ids) { return displaysWithIDs(ids); };
    std::vector<std::uint32_t> available = {1};
    std::vector<std::vector<std::uint32_t>> requests;
};

struct FakeRecogniser : OCRProcessing {
    explicit FakeRecogniser(std::shared_ptr<Journal> j) : journal(std::move(j)) {}

    std::string recognizeText(const CapturedImage& image) override {
        journal->push_back("recognise " + std::to_string(tagOf(image)));
        return respond(tagOf(image));
    }

    std::shared_ptr<Journal> journal;
    std::function<std::string(std::uint8_t tag)> respond = [](std::uint8_t tag) {
        return "text of " + std::to_string(tag);
    };
};

struct FakeSummarizer : AISummarizing {
    explicit FakeSummarizer(std::shared_ptr<Journal> j) : journal(std::move(j)) {}

    std::string summarize(const std::string& ocrText) override {
        journal->push_back("summarize " + ocrText);
        return respond(ocrText);
    }

    std::shared_ptr<Journal> journal;
    std::function<std::string(const std::string&)> respond = [](const std::string& text) {
        return "summary of " + text;
    };
};

struct FakeEncoder : ImageEncoding {
    explicit FakeEncoder(std::shared_ptr<Journal> j) : journal(std::move(j)) {}

    std::vector<std::uint8_t> encodeJPEG(const CapturedImage& image, double quality) override {
        journal->push_back("encode " + std::to_string(tagOf(image)));
        qualities.push_back(quality);
        if (failForTag == tagOf(image))
            throw ImageEncodingError();
        return bytesFor(tagOf(image));
    }

    static std::vector<std::uint8_t> bytesFor(std::uint8_t tag) { return {0xff, 0xd8, tag, 0xff, 0xd9}; }

    std::shared_ptr<Journal> journal;
    std::vector<double> qualities;
    int failForTag = -1;
};

// Passes everything to the real store and notes each retention deletion.
struct RecordingStore : DatabaseManaging {
    RecordingStore(std::shared_ptr<DatabaseManaging> s, std::shared_ptr<Journal> j)
        : store(std::move(s)), journal(std::move(j)) {}

    void insert(Capture& capture) override {
        journal->push_back("insert " + std::to_string(capture.displayID));
        store->insert(capture);
    }
    std::vector<Capture> search(std::string_view query) override { return store->search(query); }
    std::vector<Capture> fetchRecent(std::int64_t limit) override { return store->fetchRecent(limit); }
    void deleteOlderThan(double seconds) override {
        journal->push_back("cleanup");
        deletions.push_back(seconds);
        store->deleteOlderThan(seconds);
    }
    std::int64_t totalDiskSize(const std::filesystem::path& folder) override {
        return store->totalDiskSize(folder);
    }
    std::unordered_set<std::string> fetchImagePaths() override { return store->fetchImagePaths(); }

    std::shared_ptr<DatabaseManaging> store;
    std::shared_ptr<Journal> journal;
    std::vector<double> deletions;
};

} // namespace vantorel::test
