#include "VantorelShared/settings/AppSettings.h"

#include "VantorelShared/settings/CredentialStore.h"
#include "VantorelShared/settings/PreferencesStore.h"
#include "VantorelShared/system/RealToInteger.h"
#include "VantorelShared/system/StandardPaths.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace vantorel {

namespace {

constexpr std::string_view captureIntervalKey = "captureInterval";
constexpr std::string_view compressionKey = "compression";
constexpr std::string_view enabledDisplayIDsKey = "enabledDisplayIDs";
constexpr std::string_view excludedBundleIDsKey = "excludedBundleIDs";
constexpr std::string_view retentionDaysKey = "retentionDays";
constexpr std::string_view storageLocationKey = "storageLocation";
constexpr std::string_view ocrEnabledKey = "ocrEnabled";
constexpr std::string_view ocrAccuracyKey = "ocrAccuracy";
constexpr std::string_view ocrLanguageKey = "ocrLanguage";
constexpr std::string_view launchAtLoginKey = "launchAtLogin";
constexpr std::string_view claudeEnabledKey = "claudeEnabled";
constexpr std::string_view claudeAPIKeyKey = "claudeAPIKey";
constexpr std::string_view archiveSourcePathKey = "archiveSourcePath";

constexpr const char* defaultDataFolderName = "OrvendelData";

// Setters report nothing to their callers; a store that failed is told on
// standard error, by key and cause, never with the value.
void reportFailure(std::string_view what, const std::exception& error) {
    std::fprintf(stderr, "Vantorel settings: %.*s: %s\n", static_cast<int>(what.size()), what.data(),
                 error.what());
}

template <typename T> const T* stored(const std::optional<PreferenceValue>& value) {
    return value ? std::get_if<T>(&*value) : nullptr;
}

std::optional<std::string> storedText(const PreferencesStore& store, std::string_view key) {
    const auto value = store.value(key);
    if (const auto* text = stored<std::string>(value))
        return *text;
    return std::nullopt;
}

std::optional<bool> storedBoolean(const PreferencesStore& store, std::string_view key) {
    const auto value = store.value(key);
    if (const auto* boolean = stored<bool>(value))
        return *boolean;
    return std::nullopt;
}

std::filesystem::path defaultDataLocation() {
    return homeFolder() / defaultDataFolderName;
}

} // namespace

std::string_view rawValue(CompressionLevel level) {
    switch (level) {
    case CompressionLevel::none:
        return "none";
    case CompressionLevel::low:
        return "low";
    case CompressionLevel::medium:
        return "medium";
    case CompressionLevel::high:
        return "high";
    }
    return "none";
}

std::optional<CompressionLevel> compressionLevelFromRawValue(std::string_view raw) {
    for (const auto level : allCompressionLevels) {
        if (rawValue(level) == raw)
            return level;
    }
    return std::nullopt;
}

double jpegQuality(CompressionLevel level) {
    switch (level) {
    case CompressionLevel::none:
        return 1.0;
    case CompressionLevel::low:
        return 0.85;
    case CompressionLevel::medium:
        return 0.7;
    case CompressionLevel::high:
        return 0.5;
    }
    return 1.0;
}

std::string_view rawValue(OCRAccuracy accuracy) {
    return accuracy == OCRAccuracy::accurate ? "accurate" : "fast";
}

std::optional<OCRAccuracy> ocrAccuracyFromRawValue(std::string_view raw) {
    for (const auto accuracy : allOCRAccuracies) {
        if (rawValue(accuracy) == raw)
            return accuracy;
    }
    return std::nullopt;
}

AppSettings::AppSettings(std::shared_ptr<PreferencesStore> defaults,
                         std::shared_ptr<CredentialStore> credentials)
    : m_defaults(std::move(defaults)), m_credentials(std::move(credentials)) {
    if (!m_defaults || !m_credentials)
        throw std::invalid_argument("AppSettings needs a preferences store and a credential store");
}

AppSettings::~AppSettings() = default;

template <typename Store> void AppSettings::storeAndAnnounce(std::string_view key, Store&& store) {
    std::optional<std::string> failure;
    try {
        std::forward<Store>(store)(*m_defaults);
    } catch (const std::exception& error) {
        reportFailure(key, error);
        failure = error.what();
    }
    {
        const std::lock_guard lock(m_failureMutex);
        m_lastStoreFailure = std::move(failure);
    }
    m_objectWillChange.send();
}

std::optional<std::string> AppSettings::lastStoreFailure() const {
    const std::lock_guard lock(m_failureMutex);
    return m_lastStoreFailure;
}

template <typename Value> void AppSettings::storeValue(std::string_view key, const Value& value) {
    storeAndAnnounce(key, [&](PreferencesStore& s) { s.setValue(key, value); });
}

std::int64_t AppSettings::captureInterval() const {
    const auto value = m_defaults->value(captureIntervalKey);
    if (const auto* integer = stored<std::int64_t>(value))
        return *integer;
    // A real number that is whole (10.0) is still the same count of seconds.
    if (const auto* real = stored<double>(value))
        if (const auto whole = exactInteger(*real))
            return *whole;
    return defaultCaptureInterval;
}

void AppSettings::setCaptureInterval(std::int64_t seconds) {
    storeValue(captureIntervalKey, seconds);
}

CompressionLevel AppSettings::compression() const {
    const auto text = storedText(*m_defaults, compressionKey);
    return text ? compressionLevelFromRawValue(*text).value_or(CompressionLevel::none)
                : CompressionLevel::none;
}

void AppSettings::setCompression(CompressionLevel level) {
    storeValue(compressionKey, std::string(rawValue(level)));
}

std::vector<std::uint32_t> AppSettings::enabledDisplayIDs() const {
    std::vector<std::uint32_t> ids;
    const auto value = m_defaults->value(enabledDisplayIDsKey);
    const auto* list = stored<PreferenceList>(value);
    if (list == nullptr)
        return ids;
    for (const auto& element : *list) {
        // A number keeps its low 32 bits; any other kind is skipped.
        if (const auto* integer = std::get_if<std::int64_t>(&element))
            ids.push_back(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*integer)));
        else if (const auto* real = std::get_if<double>(&element))
            ids.push_back(static_cast<std::uint32_t>(
                static_cast<std::uint64_t>(integerReading(PreferenceValue(*real)))));
    }
    return ids;
}

void AppSettings::setEnabledDisplayIDs(const std::vector<std::uint32_t>& displayIDs) {
    PreferenceList list(displayIDs.begin(), displayIDs.end());
    storeValue(enabledDisplayIDsKey, list);
}

std::vector<std::string> AppSettings::excludedBundleIDs() const {
    std::vector<std::string> ids;
    const auto value = m_defaults->value(excludedBundleIDsKey);
    const auto* list = stored<PreferenceList>(value);
    if (list == nullptr)
        return ids;
    ids.reserve(list->size());
    for (const auto& element : *list) {
        const auto* text = std::get_if<std::string>(&element);
        if (text == nullptr)
            return {};
        ids.push_back(*text);
    }
    return ids;
}

void AppSettings::setExcludedBundleIDs(const std::vector<std::string>& bundleIDs) {
    PreferenceList list(bundleIDs.begin(), bundleIDs.end());
    storeValue(excludedBundleIDsKey, list);
}

std::optional<std::int64_t> AppSettings::retentionDays() const {
    const auto value = m_defaults->value(retentionDaysKey);
    if (!value)
        return std::nullopt;
    return integerReading(*value);
}

void AppSettings::setRetentionDays(std::optional<std::int64_t> days) {
    storeAndAnnounce(retentionDaysKey, [&](PreferencesStore& s) {
        if (days)
            s.setValue(retentionDaysKey, *days);
        else
            s.removeValue(retentionDaysKey);
    });
}

std::filesystem::path AppSettings::storageLocation() const {
    const auto text = storedText(*m_defaults, storageLocationKey);
    return text ? std::filesystem::path(*text) : defaultDataLocation();
}

void AppSettings::setStorageLocation(const std::filesystem::path& location) {
    storeValue(storageLocationKey, location.string());
}

bool AppSettings::ocrEnabled() const {
    return storedBoolean(*m_defaults, ocrEnabledKey).value_or(true);
}

void AppSettings::setOcrEnabled(bool enabled) {
    storeValue(ocrEnabledKey, enabled);
}

OCRAccuracy AppSettings::ocrAccuracy() const {
    return storedText(*m_defaults, ocrAccuracyKey) == "accurate" ? OCRAccuracy::accurate : OCRAccuracy::fast;
}

void AppSettings::setOcrAccuracy(OCRAccuracy accuracy) {
    storeValue(ocrAccuracyKey, std::string(rawValue(accuracy)));
}

std::string AppSettings::ocrLanguage() const {
    return storedText(*m_defaults, ocrLanguageKey).value_or("auto");
}

void AppSettings::setOcrLanguage(const std::string& language) {
    storeValue(ocrLanguageKey, language);
}

bool AppSettings::launchAtLogin() const {
    return storedBoolean(*m_defaults, launchAtLoginKey).value_or(true);
}

void AppSettings::setLaunchAtLogin(bool enabled) {
    storeValue(launchAtLoginKey, enabled);
}

bool AppSettings::claudeEnabled() const {
    return m_defaults->boolean(claudeEnabledKey);
}

void AppSettings::setClaudeEnabled(bool enabled) {
    storeValue(claudeEnabledKey, enabled);
}

std::optional<std::string> AppSettings::claudeAPIKey() const {
    try {
        if (auto key = m_credentials->secret(claudeAPIKeyKey))
            return key;
    } catch (const CredentialStoreError&) {
        // A keyring that cannot answer holds no key for us; the legacy text
        // may still serve.
    }
    return storedText(*m_defaults, claudeAPIKeyKey);
}

void AppSettings::setClaudeAPIKey(const std::optional<std::string>& key) {
    if (const auto refusal = storeClaudeAPIKey(key))
        reportFailure("AI service key in the Secret Service", CredentialStoreError(*refusal));
}

std::optional<std::string> AppSettings::storeClaudeAPIKey(const std::optional<std::string>& key) {
    std::optional<std::string> refusal;
    try {
        if (key)
            m_credentials->storeSecret(claudeAPIKeyKey, *key);
        else
            m_credentials->removeSecret(claudeAPIKeyKey);
    } catch (const CredentialStoreError& error) {
        // Never fall back to the preferences file: the key would sit there in
        // the clear.
        refusal = error.what();
    }
    storeAndAnnounce(claudeAPIKeyKey, [](PreferencesStore& s) { s.removeValue(claudeAPIKeyKey); });
    return refusal;
}

std::filesystem::path AppSettings::archiveSourcePath() const {
    const auto text = storedText(*m_defaults, archiveSourcePathKey);
    return text ? std::filesystem::path(*text) : defaultDataLocation();
}

void AppSettings::setArchiveSourcePath(const std::filesystem::path& path) {
    storeValue(archiveSourcePathKey, path.string());
}

ChangeSubscription AppSettings::subscribe(std::function<void()> observer) const {
    return m_objectWillChange.subscribe(std::move(observer));
}

} // namespace vantorel
