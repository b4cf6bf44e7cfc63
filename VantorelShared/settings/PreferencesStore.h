#pragma once

// The file-backed preferences store that both programs share: one suite is
// one folder under the config folder, holding "preferences.json" (the
// values, a JSON object), "preferences.lock" (the advisory lock that
// serialises writers) and, after a damaged file was met, the damaged file
// kept aside as "preferences.json.damaged-<time>".
//
// Every write takes the lock, reads the latest committed file, changes one
// key, writes the whole file aside, syncs it and renames it over the old one,
// so writers in several processes never lose each other's keys and a reader
// sees either the old or the new file, never a mix. Reads take no lock: each
// read checks the file's identity (device, inode, size, modification and
// change times to the nanosecond) and parses it again only when it changed.
// The object is safe to use from several threads at once.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantorel {

// A stored value of a kind that none of the settings can read (null, an
// object, a list inside a list). Kept in the file as it was; writing one
// stores null.
struct UnreadableValue {
    bool operator==(const UnreadableValue&) const = default;
};

// One element of a stored list: lists may hold elements of mixed kinds.
using PreferenceElement = std::variant<UnreadableValue, bool, std::int64_t, double, std::string>;
using PreferenceList = std::vector<PreferenceElement>;
// A stored value: integer, boolean, text, list, and the real numbers that a
// file may hold even though no setting stores one.
using PreferenceValue =
    std::variant<UnreadableValue, bool, std::int64_t, double, std::string, PreferenceList>;

// A write that did not reach the file. The message names the key, never the
// value.
class PreferencesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The integer reading of a stored value: an integer as it is, a real number
// truncated toward zero (saturated; not-a-number gives 0), a boolean as 1 or
// 0, a text by its leading decimal integer after white space ("  42abc" gives
// 42, saturated); anything else gives 0.
std::int64_t integerReading(const PreferenceValue& value);
// The boolean reading of a stored value: a boolean as it is, a number when it
// is not zero, a text when it is "true" or "yes" in any case or its leading
// integer is not zero; anything else gives false.
bool booleanReading(const PreferenceValue& value);

class PreferencesStore {
public:
    // The suite kept in `folder` (see `suiteFolder`). Nothing is created
    // until the first write.
    explicit PreferencesStore(std::filesystem::path folder);
    ~PreferencesStore();
    PreferencesStore(const PreferencesStore&) = delete;
    PreferencesStore& operator=(const PreferencesStore&) = delete;

    // The suite `suiteName`. Never fails: when the name cannot name a suite,
    // the running program's standard preferences are used (the suite named
    // by `standardSuiteName`), silently.
    static std::shared_ptr<PreferencesStore> forSuite(std::string_view suiteName);
    // The suite of the running program's own preferences, used when a suite
    // name cannot name a folder: the program's name (its executable's file
    // name, so ~/.config/Vantorel/ for the app), or "vantorel" when that
    // cannot name a suite either. The two programs then no longer share
    // settings.
    static std::string standardSuiteName();

    // True when `suiteName` can name a folder of its own: not empty, not "."
    // or "..", no "/" or NUL, at most 255 bytes.
    static bool isValidSuiteName(std::string_view suiteName);
    // The folder of the suite `suiteName`: the config folder + the name.
    // Throws PreferencesError when the name is not valid.
    static std::filesystem::path suiteFolder(std::string_view suiteName);

    const std::filesystem::path& folder() const { return m_folder; }
    std::filesystem::path filePath() const;

    // Narrows an existing folder to the user alone (0700) and the file to
    // 0600, as an older version may have left them wider; creates nothing.
    // Each program calls it at start, so that the settings are private
    // before the first write.
    void narrowAccess() const;

    // The value under `key` in the latest committed file; no value when the
    // key is absent or the file is missing, unreadable or damaged (damaged
    // includes what is not a regular file, and a file far larger than any
    // preferences file).
    std::optional<PreferenceValue> value(std::string_view key) const;
    // integerReading of the value; 0 when the key is absent.
    std::int64_t integer(std::string_view key) const;
    // booleanReading of the value; false when the key is absent.
    bool boolean(std::string_view key) const;

    // Store `value` under `key`, keeping every other key as it is in the
    // latest committed file. Throws PreferencesError when the file could not
    // be written (nothing is then changed) or when a key or text is not valid
    // UTF-8.
    void setValue(std::string_view key, const PreferenceValue& value);
    // Remove `key`; an absent key is not an error. Throws as setValue does.
    void removeValue(std::string_view key);

private:
    struct Snapshot;
    std::shared_ptr<const Snapshot> currentSnapshot() const;
    // Stores `value` under `key`, or removes the key when it is null.
    void commit(std::string_view key, const PreferenceValue* value);

    std::filesystem::path m_folder;
    struct Cache;
    std::unique_ptr<Cache> m_cache;
};

} // namespace vantorel
