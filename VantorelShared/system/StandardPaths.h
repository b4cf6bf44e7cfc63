#pragma once

// Where the system keeps its files, by the XDG Base Directory rules. Every
// place that needs a folder computes it anew through these functions; the
// environment is read only to locate the folders.

#include <filesystem>

namespace vantorel {

inline constexpr const char* appBundleIdentifier = "org.vantorel.Vantorel";
inline constexpr const char* captureServiceIdentifier = "org.vantorel.Vantorel.CaptureService";

// $HOME, else the password database entry of the running user.
std::filesystem::path homeFolder();
// $XDG_DATA_HOME, else ~/.local/share (the Application Support folder).
std::filesystem::path applicationSupportFolder();
// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path configFolder();
// The application support folder + the app's bundle identifier: holds
// "captures.sqlite" and the image tree "captures/".
std::filesystem::path dataFolder();
// dataFolder(), made when missing and kept for the user only (0700), also
// when an older installation made it wider. Errors are dropped: a folder
// that cannot be made shows when the store in it cannot be opened.
std::filesystem::path prepareDataFolder();
// $XDG_RUNTIME_DIR, else the empty path.
std::filesystem::path runtimeFolder();
// $TMPDIR, else /tmp.
std::filesystem::path temporaryFolder();

} // namespace vantorel
