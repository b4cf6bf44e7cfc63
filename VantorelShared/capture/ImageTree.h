#pragma once

// The dated tree of captured images under the data folder:
// "captures/YYYY/MM/DD/<seconds>_<display>.jpg", folders and files for the
// user only. Everything that writes or removes a file of the tree is here.
//
// Nothing is half stored: an image is written under a temporary name in its
// folder and takes its final name, one that no other file has (the next free
// one when a restart within the same second took it), only once it is whole.
// A process killed while saving leaves at most a temporary file, or a whole
// image whose row was never inserted; removeLeftovers() clears both at the
// next start.
//
// Used from one thread at a time.

#include "VantorelShared/capture/CapturedImage.h"
#include "VantorelShared/capture/FrameDigest.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

class DatabaseManaging;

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

    // Removes what a process killed while saving can have left in the
    // "captures" tree: temporary files, and images named as the tree names
    // them, as new as the newest row or newer, that no row names. With no row
    // at all only temporary files go: the tree cannot tell a leftover from
    // an image whose store was removed. Only the days from shortly before the
    // newest row on are looked at; nothing outside the tree is touched, and
    // nothing is followed through a link. Errors are dropped.
    static void removeLeftovers(const std::filesystem::path& storageDir, DatabaseManaging& db);

    // Whether `name` is the temporary name of an image being written.
    static bool isTemporaryName(std::string_view name);

private:
    // Gives `file` the contents of the display's last saved file by a hard
    // link when that file holds the same frame at the same quality. 0 when
    // linked, EEXIST when the name is taken, another value when no link
    // serves.
    int linkToPreviousImage(std::uint32_t displayID, const FrameDigest& digest, double quality,
                            const std::string& file) const;

    std::filesystem::path m_storageDir;
    // Per display, the last file written for it and what it holds.
    struct SavedImage {
        FrameDigest digest;
        double quality = 0;
        std::string file;
    };
    std::map<std::uint32_t, SavedImage> m_savedImages;
};

} // namespace vantorel
