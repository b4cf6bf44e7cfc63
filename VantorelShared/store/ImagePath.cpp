#include "VantorelShared/store/ImagePath.h"

namespace vantorel {

std::filesystem::path resolveImagePath(const std::filesystem::path& storageDir, std::string_view imagePath) {
    // Joining an absolute path gives that path as it stands.
    return storageDir / std::filesystem::path(imagePath);
}

} // namespace vantorel
