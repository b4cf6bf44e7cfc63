#include "VantorelShared/settings/PreferencesStore.h"

#include "VantorelShared/system/FileDescriptorIO.h"
#include "VantorelShared/system/PrivateFolder.h"
#include "VantorelShared/system/RealToInteger.h"
#include "VantorelShared/system/StandardPaths.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vantorel {

namespace {

using Json = nlohmann::json;

constexpr const char* fileName = "preferences.json";
constexpr const char* lockFileName = "preferences.lock";

// What tells one committed file from another: every write renames a new
// file into place, so the inode changes; size and nanosecond times catch an
// inode number reused within the same second.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static FileIdentity of(const struct stat& status) {
        return {true, status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
    }
    bool operator==(const FileIdentity& other) const {
        return exists == other.exists && device == other.device && inode == other.inode &&
               size == other.size && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
               changed.tv_nsec == other.changed.tv_nsec;
    }
};

[[noreturn]] void throwSystemError(const std::string& what, const std::filesystem::path& path, int error) {
    throw PreferencesError(what + " " + path.string() + ": " + std::strerror(error));
}

// Far above any real preferences file (a few kilobytes): a file beyond it
// is not read at all, and counts as damaged.
constexpr std::size_t largestFile = std::size_t{16} << 20;

// What the path holds in place of a preferences file: nothing, a file whose
// contents were read, or something unusable (not a regular file, or one far
// too large) that reads as damaged.
enum class FileReading { missing, read, unusable };

FileReading readFile(const std::string& path, std::string& content, struct stat& status) {
    const FileDescriptor file = openRegularFile(path, largestFile, status);
    if (!file) {
        if (errno == ENOENT)
            return FileReading::missing;
        if (errno == EINVAL || errno == EFBIG)
            return FileReading::unusable;
        throwSystemError("Could not read the preferences file", path, errno);
    }
    if (!readAll(file.get(), largestFile, content)) {
        if (errno == EFBIG)
            return FileReading::unusable;
        throwSystemError("Could not read the preferences file", path, errno);
    }
    return FileReading::read;
}

PreferenceElement elementFromJson(const Json& json) {
    switch (json.type()) {
    case Json::value_t::boolean:
        return json.get<bool>();
    case Json::value_t::number_integer:
        return json.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        const auto value = json.get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(value);
        return static_cast<double>(value);
    }
    case Json::value_t::number_float:
        return json.get<double>();
    case Json::value_t::string:
        return json.get<std::string>();
    default:
        return UnreadableValue{};
    }
}

PreferenceValue valueFromJson(const Json& json) {
    if (json.is_array()) {
        PreferenceList list;
        list.reserve(json.size());
        for (const auto& element : json)
            list.push_back(elementFromJson(element));
        return list;
    }
    return std::visit([](auto&& element) -> PreferenceValue { return std::move(element); },
                      elementFromJson(json));
}

struct ToJson {
    Json operator()(const UnreadableValue&) const { return nullptr; }
    Json operator()(bool value) const { return value; }
    Json operator()(std::int64_t value) const { return value; }
    Json operator()(double value) const { return value; }
    Json operator()(const std::string& value) const { return value; }
    Json operator()(const PreferenceList& list) const {
        Json array = Json::array();
        for (const auto& element : list)
            array.push_back(std::visit(*this, element));
        return array;
    }
};

// The leading decimal integer of a text after white space, saturated; 0 when
// there is none.
std::int64_t leadingInteger(std::string_view text) {
    std::size_t position = 0;
    while (position < text.size() &&
           (text[position] == ' ' || (text[position] >= '\t' && text[position] <= '\r')))
        ++position;
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-'))
        negative = text[position++] == '-';
    // Accumulate as a negative number so that the minimum fits.
    constexpr auto minimum = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    bool saturated = false;
    for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position) {
        const int digit = text[position] - '0';
        if (value < (minimum + digit) / 10) {
            saturated = true;
            break;
        }
        value = value * 10 - digit;
    }
    if (saturated)
        return negative ? minimum : std::numeric_limits<std::int64_t>::max();
    if (negative)
        return value;
    return value == minimum ? std::numeric_limits<std::int64_t>::max() : -value;
}

bool equalsIgnoringCase(std::string_view text, std::string_view lowercase) {
    if (text.size() != lowercase.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lowercase[i])
            return false;
    }
    return true;
}

// A name for the damaged file that no earlier damaged file has taken.
std::filesystem::path asideName(const std::filesystem::path& file) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = file.string() + ".damaged-" + stamp;
    std::filesystem::path candidate = base;
    for (int n = 2; std::filesystem::exists(candidate); ++n)
        candidate = base + "-" + std::to_string(n);
    return candidate;
}

// The folder holds the user's settings only: it stays private even when an
// older copy or a loose umask made it otherwise.
void ensureFolder(const std::filesystem::path& folder) {
    if (const int error = makePrivateFolder(folder); error != 0)
        throwSystemError("Could not create the preferences folder", folder, error);
}

struct CommittedDocument {
    Json document;
    // The file holds something that is not a JSON object.
    bool damaged = false;
};

CommittedDocument readCommitted(const std::filesystem::path& path) {
    std::string content;
    struct stat status {};
    const FileReading reading = readFile(path, content, status);
    if (reading == FileReading::unusable)
        return {Json::object(), true};
    if (content.empty())
        return {Json::object(), false};
    Json document = Json::parse(content, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object())
        return {Json::object(), true};
    return {std::move(document), false};
}

void replaceFile(const std::filesystem::path& path, const std::string& content) {
    if (const int error = replaceFileContents(path, content); error != 0)
        throwSystemError("Could not write the preferences file", path, error);
}

} // namespace

std::int64_t integerReading(const PreferenceValue& value) {
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        return *integer;
    if (const auto* real = std::get_if<double>(&value))
        return saturatedInteger(*real);
    if (const auto* boolean = std::get_if<bool>(&value))
        return *boolean ? 1 : 0;
    if (const auto* text = std::get_if<std::string>(&value))
        return leadingInteger(*text);
    return 0;
}

bool booleanReading(const PreferenceValue& value) {
    if (const auto* boolean = std::get_if<bool>(&value))
        return *boolean;
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        return *integer != 0;
    if (const auto* real = std::get_if<double>(&value))
        return !std::isnan(*real) && *real != 0.0;
    if (const auto* text = std::get_if<std::string>(&value))
        return equalsIgnoringCase(*text, "true") || equalsIgnoringCase(*text, "yes") ||
               leadingInteger(*text) != 0;
    return false;
}

struct PreferencesStore::Snapshot {
    FileIdentity identity;
    std::map<std::string, PreferenceValue, std::less<>> values;
};

struct PreferencesStore::Cache {
    std::string filePath;
    std::mutex mutex;
    std::shared_ptr<const Snapshot> snapshot;
};

PreferencesStore::PreferencesStore(std::filesystem::path folder)
    : m_folder(std::move(folder)), m_cache(std::make_unique<Cache>()) {
    m_cache->filePath = filePath().string();
}

PreferencesStore::~PreferencesStore() = default;

bool PreferencesStore::isValidSuiteName(std::string_view suiteName) {
    return !suiteName.empty() && suiteName.size() <= 255 && suiteName != "." && suiteName != ".." &&
           suiteName.find('/') == std::string_view::npos && suiteName.find('\0') == std::string_view::npos;
}

std::filesystem::path PreferencesStore::suiteFolder(std::string_view suiteName) {
    if (!isValidSuiteName(suiteName))
        throw PreferencesError("Not a preferences suite name: \"" + std::string(suiteName) + "\"");
    return configFolder() / suiteName;
}

std::filesystem::path PreferencesStore::filePath() const {
    return m_folder / fileName;
}

std::shared_ptr<const PreferencesStore::Snapshot> PreferencesStore::currentSnapshot() const {
    struct stat status {};
    const FileIdentity seen =
        ::stat(m_cache->filePath.c_str(), &status) == 0 ? FileIdentity::of(status) : FileIdentity{};
    {
        std::lock_guard lock(m_cache->mutex);
        if (m_cache->snapshot && m_cache->snapshot->identity == seen)
            return m_cache->snapshot;
    }

    auto snapshot = std::make_shared<Snapshot>();
    std::string content;
    FileReading reading = FileReading::missing;
    try {
        reading = readFile(m_cache->filePath, content, status);
    } catch (const PreferencesError&) {
        // Unreadable now: read anew next time rather than cache nothing.
        snapshot->identity = FileIdentity{true, 0, 0, -1, {}, {}};
    }
    // The identity is taken from the descriptor actually read, so the cache
    // never pairs one file's identity with another file's content. What is
    // unusable holds no values, and is not opened again until it changes.
    if (reading != FileReading::missing)
        snapshot->identity = FileIdentity::of(status);
    if (reading == FileReading::read) {
        const Json document = Json::parse(content, nullptr, /*allow_exceptions=*/false);
        if (document.is_object()) {
            for (const auto& [key, value] : document.items())
                snapshot->values.emplace(key, valueFromJson(value));
        }
    }

    std::lock_guard lock(m_cache->mutex);
    m_cache->snapshot = snapshot;
    return snapshot;
}

void PreferencesStore::narrowAccess() const {
    struct stat status {};
    if (::lstat(m_folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        makePrivateFolder(m_folder);
    const std::filesystem::path path = filePath();
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 07777) != 0600 &&
        status.st_uid == ::geteuid())
        ::fchmodat(AT_FDCWD, path.c_str(), 0600, AT_SYMLINK_NOFOLLOW);
}

std::optional<PreferenceValue> PreferencesStore::value(std::string_view key) const {
    const auto snapshot = currentSnapshot();
    const auto found = snapshot->values.find(key);
    if (found == snapshot->values.end())
        return std::nullopt;
    return found->second;
}

std::int64_t PreferencesStore::integer(std::string_view key) const {
    const auto stored = value(key);
    return stored ? integerReading(*stored) : 0;
}

bool PreferencesStore::boolean(std::string_view key) const {
    const auto stored = value(key);
    return stored && booleanReading(*stored);
}

void PreferencesStore::setValue(std::string_view key, const PreferenceValue& value) {
    commit(key, &value);
}

void PreferencesStore::removeValue(std::string_view key) {
    commit(key, nullptr);
}

void PreferencesStore::commit(std::string_view key, const PreferenceValue* value) {
    ensureFolder(m_folder);
    const std::filesystem::path lockPath = m_folder / lockFileName;
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock)
        throwSystemError("Could not open the preferences lock", lockPath, errno);
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            throwSystemError("Could not lock the preferences", lockPath, errno);
    }

    // Under the lock, the file on disk is the latest committed one: start
    // from it, never from the cache, so another process's keys are kept.
    const std::filesystem::path path = filePath();
    auto [document, damaged] = readCommitted(path);
    if (value == nullptr && !damaged && !document.contains(key))
        return;

    std::string content;
    try {
        if (value != nullptr)
            document[std::string(key)] = std::visit(ToJson{}, *value);
        else
            document.erase(std::string(key));
        content = document.dump(2) + "\n";
    } catch (const Json::exception&) {
        throw PreferencesError("Could not store \"" + std::string(key) + "\": a text is not valid UTF-8");
    }

    if (damaged) {
        // Keep what the user had before the new file replaces it.
        const auto aside = asideName(path);
        if (::rename(path.c_str(), aside.c_str()) != 0)
            throwSystemError("Could not keep the damaged preferences file", path, errno);
        // Kept for the user to look at, with settings in it: for the user
        // only, whatever mode the damaged file had. A link is not followed:
        // what it points at is not the user's to narrow.
        ::fchmodat(AT_FDCWD, aside.c_str(), 0600, AT_SYMLINK_NOFOLLOW);
    }
    replaceFile(path, content);
}

std::shared_ptr<PreferencesStore> PreferencesStore::forSuite(std::string_view suiteName) {
    const std::string name(isValidSuiteName(suiteName) ? suiteName : std::string_view(standardSuiteName()));
    return std::make_shared<PreferencesStore>(suiteFolder(name));
}

std::string PreferencesStore::standardSuiteName() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error).filename().string();
    if (!error && isValidSuiteName(program))
        return program;
    return "vantorel";
}

} // namespace vantorel
