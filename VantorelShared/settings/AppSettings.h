#pragma once

// Typed access to the system's settings. Every setting but the AI service
// key is one key of the preferences suite that the menu-bar app and the
// capture service share; the key lives in the credential store. The object
// keeps no copy of any value: every read goes to the store, so a value stored
// by the other program is seen at the next read. Every setter stores, then
// announces the change to the subscribed observers on the calling thread,
// also when the value did not change. No getter or setter throws: a value
// that cannot be read gives the setting's default, and a store that fails is
// reported on standard error (never with the value).
//
// Reads may come from any thread; the store serialises writers itself.

#include "VantorelShared/settings/ChangeObservers.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

class CredentialStore;
class PreferencesStore;

enum class CompressionLevel { none, low, medium, high };

inline constexpr std::array<CompressionLevel, 4> allCompressionLevels = {
    CompressionLevel::none, CompressionLevel::low, CompressionLevel::medium, CompressionLevel::high};

// "none", "low", "medium", "high".
std::string_view rawValue(CompressionLevel level);
// The level whose raw value equals `rawValue` exactly (case-sensitive).
std::optional<CompressionLevel> compressionLevelFromRawValue(std::string_view rawValue);
// The quality factor handed to the JPEG encoder: 1.0 is the best quality.
double jpegQuality(CompressionLevel level);

enum class OCRAccuracy { fast, accurate };

inline constexpr std::array<OCRAccuracy, 2> allOCRAccuracies = {OCRAccuracy::fast, OCRAccuracy::accurate};

// "fast", "accurate".
std::string_view rawValue(OCRAccuracy accuracy);
// The accuracy whose raw value equals `rawValue` exactly.
std::optional<OCRAccuracy> ocrAccuracyFromRawValue(std::string_view rawValue);

class AppSettings final {
public:
    // "group." followed by the app's bundle identifier.
    static constexpr std::string_view defaultSuiteName = "group.org.vantorel.Vantorel";
    // Seconds between captures when none, or no whole number, is stored.
    static constexpr std::int64_t defaultCaptureInterval = 10;

    // The settings on the stores each program chooses (the shared suite of
    // `PreferencesStore::forSuite(defaultSuiteName)` and the platform's
    // credential store). Neither may be null.
    AppSettings(std::shared_ptr<PreferencesStore> defaults, std::shared_ptr<CredentialStore> credentials);
    ~AppSettings();
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    // Seconds between two captures. Default 10.
    std::int64_t captureInterval() const;
    void setCaptureInterval(std::int64_t seconds);

    // Default `none`.
    CompressionLevel compression() const;
    void setCompression(CompressionLevel level);

    // Display ids to capture, in order; empty means every active display.
    std::vector<std::uint32_t> enabledDisplayIDs() const;
    void setEnabledDisplayIDs(const std::vector<std::uint32_t>& displayIDs);

    // Applications (by identifier) during which no capture is taken.
    std::vector<std::string> excludedBundleIDs() const;
    void setExcludedBundleIDs(const std::vector<std::string>& bundleIDs);

    // Days to keep captures; no value keeps them for ever (the key is
    // removed).
    std::optional<std::int64_t> retentionDays() const;
    void setRetentionDays(std::optional<std::int64_t> days);

    // Default: the home folder + "OrvendelData".
    std::filesystem::path storageLocation() const;
    void setStorageLocation(const std::filesystem::path& location);

    // Default true.
    bool ocrEnabled() const;
    void setOcrEnabled(bool enabled);

    // Default `fast`.
    OCRAccuracy ocrAccuracy() const;
    void setOcrAccuracy(OCRAccuracy accuracy);

    // Default "auto".
    std::string ocrLanguage() const;
    void setOcrLanguage(const std::string& language);

    // Default true.
    bool launchAtLogin() const;
    void setLaunchAtLogin(bool enabled);

    // Default false.
    bool claudeEnabled() const;
    void setClaudeEnabled(bool enabled);

    // The credential store's key, else the text left under the preferences
    // key "claudeAPIKey" by an older version, else no value; a credential
    // store that cannot answer counts as holding no key. Storing puts the
    // text into the credential store (no value removes it) and always removes
    // the preferences key; the key never goes into the preferences file, even
    // when the credential store refuses it (the refusal is told on standard
    // error). A legacy text is not moved into the credential store by a read:
    // reads never write, and the capture service only reads; it goes away
    // when the user next stores a key.
    std::optional<std::string> claudeAPIKey() const;
    void setClaudeAPIKey(const std::optional<std::string>& key);
    // The same store and announcement, for the one caller that must tell the
    // user when the key was not kept: no value when the credential store
    // kept (or removed) it, else the store's reason, which never holds the
    // key. Nothing is written to standard error.
    std::optional<std::string> storeClaudeAPIKey(const std::optional<std::string>& key);

    // Default: the home folder + "OrvendelData".
    std::filesystem::path archiveSourcePath() const;
    void setArchiveSourcePath(const std::filesystem::path& path);

    // Why the last store into the preferences failed, or no value when it
    // succeeded. Set before the store's announcement, so an observer that
    // shows the outcome reads it there. Never holds the value.
    std::optional<std::string> lastStoreFailure() const;

    // The change announcement (`objectWillChange`): `observer` is called after
    // every store, on the setter's thread, until the token goes away. Safe to
    // call from any thread.
    [[nodiscard]] ChangeSubscription subscribe(std::function<void()> observer) const;

private:
    template <typename Store> void storeAndAnnounce(std::string_view key, Store&& store);
    template <typename Value> void storeValue(std::string_view key, const Value& value);

    std::shared_ptr<PreferencesStore> m_defaults;
    std::shared_ptr<CredentialStore> m_credentials;
    mutable ChangeObservers m_objectWillChange;
    mutable std::mutex m_failureMutex;
    std::optional<std::string> m_lastStoreFailure;
};

} // namespace vantorel
