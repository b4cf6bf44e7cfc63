#pragma once

// Shows a file selected in the desktop's file manager through
// org.freedesktop.FileManager1.ShowItems on the session bus; when no file
// manager answers, opens the file's folder instead. Never blocks: the answer
// is awaited on the event loop. GUI thread only.

#include <filesystem>

namespace vantorel {

void revealInFileManager(const std::filesystem::path& file);

} // namespace vantorel
