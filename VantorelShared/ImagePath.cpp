#include "VantorelShared/ImagePath.h"

namespace vantorel {

std::filesystem::path resolveImagePath(const std::filesystem::path& storageDir, std::string_view imagePath) {
    std::filesystem::path stored{imagePath};
    if (stored.is_absolute())
        return stored;
    return storageDir / stored;
}

} // namespace vantorel
