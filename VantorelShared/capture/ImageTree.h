#pragma once

// The dated tree of captured images under the data folder:
// "captures/YYYY/MM/DD/<seconds>_<display>.jpg", folders and files for the
// user only. Everything that writes or removes a file of the tree is here.
//
// Nothing is half stored: an image is written under a name no other file
// has (the next free one when a restart within the same second took it), and
// a file that could not be written whole is removed.
//
// Used from one thread at a time.

#include "VantorelShared/capture/CapturedImage.h"
#include "VantorelShared/capture/FrameDigest.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vantorel {

class ImageTree {
public:
    // Gives the encoded image; called at most once per save.
    using Encode = std::function<std::vector<std::uint8_t>()>;

    explicit ImageTree(std::filesystem::path storageDir);

    // Stores the image of `displayID` taken at `now` (seconds since 1970
    // UTC) in the day's folder of the local calendar date, and gives its path
    // relative to the storage folder. Throws when it could not be written
    // whole; nothing of it stays on disk then. An unchanged frame (same
    // digest and quality as the display's last saved file) is saved as a
    // second name of that file, where the file system allows.
    std::string save(double now, std::uint32_t displayID, const FrameDigest& digest, double quality,
                     const Encode& encode);

    // Removes the files of `paths` (as rows hold them), each only where it
    // leads into the "captures" tree: an absolute path (an archive row's
    // image), a path that climbs with "..", or one through a folder that is a
    // link to elsewhere is left alone. Errors are dropped: a file that stays
    // costs space, never a capture.
    static void removeImages(const std::filesystem::path& storageDir, const std::vector<std::string>& paths);

private:
    // Gives `file` the contents of the display's last saved file by a hard
    // link when that file holds the same frame at the same quality. 0 when
    // linked, EEXIST when the name is taken, another value when no link
    // serves.
    int linkToPreviousImage(std::uint32_t displayID, const FrameDigest& digest, double quality,
                            const std::filesystem::path& file) const;

    std::filesystem::path m_storageDir;
    // Per display, the last file written for it and what it holds.
    struct SavedImage {
        FrameDigest digest;
        double quality = 0;
        std::filesystem::path file;
    };
    std::map<std::uint32_t, SavedImage> m_savedImages;
};

} // namespace vantorel
