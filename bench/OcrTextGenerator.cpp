/*
 * Builds deterministic fake screen-capture text from one seeded random stream. The constructor
 * turns a word list into a Zipf-weighted vocabulary, and separate builders make prose, interface
 * and terminal lines from it, which line() mixes by screen kind. The generator keeps one current
 * screen, a menu-bar line followed by more lines, which newScreen() fills to a random length.
 * next() usually rewrites a few lines of that screen and sometimes starts a new one, then pads it
 * to the minimum length and cuts it at the maximum. paragraph() draws from the same stream, so
 * calling it between next() calls changes the captures that follow.
 */
#include "bench/OcrTextGenerator.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace vantorel::bench {

namespace {

// Words of English documentation and of program interfaces, roughly most
// frequent first; a Zipf draw over them gives prose with the skewed trigram
// counts of real text (a few trigrams in most rows, many in few).
constexpr const char* englishWords =
    "the of and to a in is for that with on as it be this are by or from you can an not file if will at "
    "use which default set all has when value more new used one each see data your only then list name "
    "other any system time user also into must following may example no should command option run these "
    "type does first server line test object function return string there number open text page they how "
    "than its have using we was but code view search table settings directory path version project build "
    "install package library support update output input message application service process memory "
    "network connection request response client key field class method property event thread queue image "
    "display screen button menu dialog account password email document report meeting schedule calendar "
    "task issue branch commit merge change review status result query database index record row column "
    "format size count length start stop enable disable check create delete remove add edit save load "
    "read write close select copy paste undo find replace help about tools preferences window tab panel "
    "sidebar toolbar folder download upload share send receive reply forward draft inbox archive trash "
    "notification alert warning info debug trace log level config environment variable argument parameter "
    "header footer title description summary note comment author date modified created owner group "
    "permission access token session cookie cache storage disk volume device driver kernel module plugin "
    "extension theme font color layout style size width height margin padding border background foreground "
    "left right top bottom center align wrap scroll zoom print preview export import convert compress "
    "encrypt decrypt sign verify certificate secure private public local remote host port address domain "
    "proxy firewall route gateway interface protocol socket stream buffer chunk block byte bit integer "
    "float double boolean array vector map pointer reference template instance constructor destructor "
    "exception handler callback promise async await timeout retry limit offset cursor page next previous "
    "first last begin end range filter sort order ascending descending group aggregate join union where "
    "having distinct primary foreign unique constraint trigger view schema migration backup restore "
    "snapshot replica cluster node shard partition batch job worker scheduler cron interval daily weekly "
    "monthly yearly today tomorrow yesterday morning afternoon evening please thanks regards team product "
    "customer order invoice payment price total amount quantity discount tax shipping delivery tracking "
    "agenda minutes action item deadline milestone roadmap release sprint backlog estimate priority "
    "blocker critical major minor trivial resolved duplicate invalid wontfix assigned reporter watcher "
    "however because although therefore instead otherwise usually often always never sometimes already "
    "again still just only even much many most some few several another every either neither both";

// Words of special fields, each in a few captures out of a thousand.
constexpr const char* rareEnglishWords[] = {
    "hypervisor", "quaternion",   "idempotent", "backpressure", "tombstone",  "memoization",  "monomorphic",
    "sharding",   "bikeshedding", "checksum",   "debouncing",   "heuristic",  "kerning",      "ligature",
    "mipmap",     "semaphore",    "spinlock",   "thunk",        "trampoline", "unmarshal",    "vectorize",
    "watermark",  "yak",          "zeroconf",   "anycast",      "bytecode",   "coroutine",    "dereference",
    "epoll",      "fencepost",    "gossip",     "hashtable",    "inotify",    "jitter",       "keepalive",
    "lockfree",   "multicast",    "nonce",      "opcode",       "prefetch",   "quorum",       "refcount",
    "sandbox",    "tessellation", "upsert",     "vsync",        "wayland",    "xattr",        "yield",
    "zstd",       "antialiasing", "bloom",      "canary",       "deadlock",   "entropy",      "futex",
    "glyph",      "hugepage",     "interning",  "journaling",   "kqueue",     "linearizable", "mutex",
    "nagle",      "oneshot",      "pipelining", "quicksort",    "rebase",     "shader",       "tokenizer",
    "unicode",    "varint",       "webhook",    "xorshift",     "ziggurat",   "allocator",    "bisect",
    "compaction", "dithering",    "eviction",
};
// Drawn only for Japanese screens, for about one interface item in 60.
constexpr const char* rareJapanese[] = {
    "経費精算", "稟議書",   "勤怠管理",   "有給休暇", "議事録",   "進捗報告", "納品書",
    "発注書",   "在庫一覧", "顧客情報",   "売上集計", "予算申請", "出張申請", "契約更新",
    "障害報告", "定例会議", "取引先一覧", "社内規程", "研修資料", "人事評価",
};

// Program and interface texts, as menus, buttons and status bars show them.
constexpr const char* englishInterface[] = {
    "File",          "Edit",           "View",           "History",     "Bookmarks",
    "Tools",         "Help",           "Window",         "Selection",   "Go",
    "Run",           "Terminal",       "Settings",       "Preferences", "Cancel",
    "Apply",         "Save changes",   "Open Recent",    "Close Tab",   "New Window",
    "Find in Files", "Replace All",    "Toggle Sidebar", "Zoom In",     "Zoom Out",
    "Reload",        "Back",           "Forward",        "Downloads",   "Sign in",
    "Sign out",      "Mark as read",   "Reply all",      "Compose",     "Attach file",
    "Send",          "Archive",        "Move to",        "Labels",      "Search mail",
    "Starred",       "Snoozed",        "Sent",           "Drafts",      "Spam",
    "Join meeting",  "Mute",           "Share screen",   "Leave",       "Participants",
    "Chat",          "Reactions",      "Problems",       "Output",      "Debug Console",
    "Ports",         "Source Control", "Explorer",       "Extensions",  "Outline",
    "Timeline",      "Ln 42, Col 17",  "Spaces: 4",      "UTF-8",       "LF",
    "C++",           "main",           "Ready",          "Saved",       "Loading...",
    "Connected",     "Offline",        "Syncing",        "Up to date",
};

// Japanese interface texts of the same kinds, and a few sentences.
constexpr const char* japaneseInterface[] = {
    "ファイル",
    "編集",
    "表示",
    "履歴",
    "ブックマーク",
    "ツール",
    "ヘルプ",
    "ウィンドウ",
    "設定",
    "環境設定",
    "キャンセル",
    "適用",
    "変更を保存",
    "最近使ったファイル",
    "タブを閉じる",
    "新しいウィンドウ",
    "ファイル内を検索",
    "すべて置換",
    "サイドバーを表示",
    "拡大",
    "縮小",
    "再読み込み",
    "戻る",
    "進む",
    "ダウンロード",
    "ログイン",
    "ログアウト",
    "既読にする",
    "全員に返信",
    "新規作成",
    "ファイルを添付",
    "送信",
    "アーカイブ",
    "移動",
    "ラベル",
    "メールを検索",
    "スター付き",
    "送信済み",
    "下書き",
    "迷惑メール",
    "ゴミ箱",
    "会議に参加",
    "ミュート",
    "画面を共有",
    "退出",
    "参加者",
    "チャット",
    "問題",
    "出力",
    "デバッグコンソール",
    "ソース管理",
    "エクスプローラー",
    "拡張機能",
    "アウトライン",
    "準備完了",
    "保存しました",
    "読み込み中",
    "接続済み",
    "オフライン",
    "同期中",
    "最新の状態です",
    "名前を付けて保存",
    "印刷",
    "元に戻す",
    "やり直し",
    "切り取り",
    "コピー",
    "貼り付け",
    "すべて選択",
    "通知",
    "アカウント",
    "パスワード",
    "ユーザー名",
    "メールアドレス",
    "詳細を表示",
    "次へ",
    "はい",
    "いいえ",
    "カレンダー",
    "予定",
    "会議室",
    "資料",
    "報告書",
    "請求書",
    "見積書",
    "承認待ち",
    "エラーが発生しました",
    "接続できません",
    "しばらくお待ちください",
    "更新があります",
    "ファイルが見つかりません",
    "権限がありません",
    "変更は保存されていません",
};

// Pieces of terminal and log lines.
constexpr const char* logLevels[] = {"INFO", "WARN", "DEBUG", "ERROR", "TRACE"};
// The program names that start the shell-prompt lines of terminal screens.
constexpr const char* programs[] = {"make",   "git", "cmake", "ninja", "python3", "cargo",      "npm",
                                    "docker", "ssh", "grep",  "less",  "vim",     "journalctl", "systemctl"};
// Every identifier ends with one of these.
constexpr const char* extensions[] = {".cpp",  ".h",    ".py",  ".rs",  ".js",  ".ts", ".md",
                                      ".json", ".yaml", ".txt", ".log", ".sql", ".sh", ".html"};

// Both bounds count UTF-8 code points, as characters() does, and include the newline after each
// screen line.
constexpr std::size_t minimumCharacters = 500;
constexpr std::size_t maximumCharacters = 2000;

// Gives the element count of a string array at compile time, so adding entries to a table needs no
// other change.
template <std::size_t N> constexpr std::size_t countOf(const char* const (&)[N]) {
    return N;
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx); for example, a four-kana
// word of 12 bytes counts as 4.
std::size_t characters(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

// Splits englishWords on whitespace in listed order, so a word's rank is its position and its
// weight is 1/rank. A word listed twice, such as "size", gets a rank and a weight at each place.
OcrTextGenerator::OcrTextGenerator(std::uint64_t seed) : m_state(seed) {
    std::istringstream words(englishWords);
    double sum = 0;
    for (std::string word; words >> word;) {
        m_vocabulary.push_back(word);
        // The cumulative sums run 1, 1.5, 1.833, and so on. word() searches them, so they must
        // stay ascending.
        sum += 1.0 / std::pow(static_cast<double>(m_vocabulary.size()), 1.0);
        m_cumulative.push_back(sum);
    }
    // The first screen is filled here, so next() always finds a menu bar and at least one line
    // after it, because the target of 500 or more characters far exceeds one menu-bar line.
    newScreen();
}

// Each call advances m_state by a fixed step, so a seed fixes the whole sequence. Any change to
// the order or number of draws anywhere changes every capture for that seed, and with them the row
// shares the header states for its queries.
std::uint64_t OcrTextGenerator::random() {
    // splitmix64
    std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

double OcrTextGenerator::uniform() {
    // Keeps the top 53 bits and scales them by 2^-53, giving a value in [0, 1) that never reaches
    // 1.
    return static_cast<double>(random() >> 11) * 0x1.0p-53;
}

std::size_t OcrTextGenerator::below(std::size_t bound) {
    // bound must be nonzero, and the result lies in [0, bound).
    return static_cast<std::size_t>(random() % bound);
}

const std::string& OcrTextGenerator::word() {
    // With weights 1, 0.5 and 0.333, a target of 1.2 makes lower_bound find 1.5, which picks the
    // second word. The min keeps rounding at the top end from indexing past the vocabulary. The
    // returned reference stays valid because the vocabulary never changes after construction.
    const double target = uniform() * m_cumulative.back();
    const auto found = std::lower_bound(m_cumulative.begin(), m_cumulative.end(), target);
    return m_vocabulary[static_cast<std::size_t>(std::min<std::ptrdiff_t>(
        found - m_cumulative.begin(), static_cast<std::ptrdiff_t>(m_vocabulary.size() - 1)))];
}

// A name as programs make them: a few words joined, with a file extension.
std::string OcrTextGenerator::identifier() {
    std::string name = word();
    // Adds zero to two more words, each joined with or without an underscore. For example, "file",
    // then "_data", then "name", then ".py" gives "file_dataname.py".
    const std::size_t parts = below(3);
    for (std::size_t i = 0; i < parts; ++i)
        name += (below(2) == 0 ? "_" : "") + word();
    return name + extensions[below(countOf(extensions))];
}

std::string OcrTextGenerator::proseLine() {
    std::string text;
    // Gives lines of 6 to 19 tokens, with about one separator in 14 being a comma.
    const std::size_t length = 6 + below(14);
    for (std::size_t i = 0; i < length; ++i) {
        if (i > 0)
            text += below(14) == 0 ? ", " : " ";
        // Checked in order: about 1 in 25 tokens is an identifier, then 1 in 40 of the rest is a
        // number from 0 to 4999, then 1 in 150 is a rare word, and everything else is a Zipf word.
        if (below(25) == 0)
            text += identifier();
        else if (below(40) == 0)
            text += std::to_string(below(5000));
        else if (below(150) == 0)
            text += rareEnglishWords[below(countOf(rareEnglishWords))];
        else
            text += word();
    }
    // The line is never empty because it has at least six tokens. A leading number stays as it is.
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text + (below(4) == 0 ? ":" : ".");
}

std::string OcrTextGenerator::interfaceLine(bool japanese) {
    std::string text;
    // Gives 2 to 7 items separated by two spaces.
    const std::size_t items = 2 + below(6);
    for (std::size_t i = 0; i < items; ++i) {
        if (i > 0)
            text += "  ";
        // The && short-circuits, so English screens make no draw here. Japanese screens use a
        // Japanese item in about four of five cases.
        if (japanese && below(60) == 0)
            text += rareJapanese[below(countOf(rareJapanese))];
        else
            text += japanese && below(5) != 0 ? japaneseInterface[below(countOf(japaneseInterface))]
                                              : englishInterface[below(countOf(englishInterface))];
    }
    return text;
}

std::string OcrTextGenerator::terminalLine() {
    std::string text;
    // About one line in three is a shell prompt. The rest are log lines with a timestamp, a level,
    // an identifier and 3 to 10 words.
    if (below(3) == 0) {
        text = "$ " + std::string(programs[below(countOf(programs))]) + " " + identifier();
    } else {
        // The declarators are evaluated in order, so the hour is drawn before the minute and the
        // second. The finished stamp is 20 characters, well inside the buffer.
        const std::size_t hour = below(24), minute = below(60), second = below(60);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2026-12-%02zu %02zu:%02zu:%02zu ", 1 + below(28), hour, minute,
                      second);
        text = stamp;
        text += logLevels[below(countOf(logLevels))];
        text += " " + identifier() + ": ";
        const std::size_t length = 3 + below(8);
        for (std::size_t i = 0; i < length; ++i)
            text += (i > 0 ? " " : "") + word();
    }
    return text;
}

std::string OcrTextGenerator::line() {
    // Documentation screens are about seven-eighths prose, terminal screens nine-tenths log or
    // prompt lines, and application screens half interface lines.
    switch (m_kind) {
    case ScreenKind::documentation:
        return below(8) == 0 ? interfaceLine(m_japanese) : proseLine();
    case ScreenKind::terminal:
        return below(10) == 0 ? proseLine() : terminalLine();
    case ScreenKind::application:
        return below(2) == 0 ? interfaceLine(m_japanese) : proseLine();
    }
    // Reached only if m_kind holds a value outside the three enumerators.
    return proseLine();
}

// Another program comes to the front: a new screen of its kind, as long as
// its window fills.
void OcrTextGenerator::newScreen() {
    m_kind = static_cast<ScreenKind>(below(3));
    // Three screens in ten are Japanese.
    m_japanese = below(10) < 3;
    // Targets run from 500 to 1,849 characters. The loop below stops only after the line that
    // reaches the target, so a screen can pass it by one line.
    m_target = minimumCharacters + below(maximumCharacters - minimumCharacters - 150);
    m_screen.clear();
    m_screen.push_back(interfaceLine(m_japanese)); // its menu bar
    // Counts the menu bar without its newline and each later line with one.
    std::size_t total = characters(m_screen.back());
    while (total < m_target) {
        m_screen.push_back(line());
        total += characters(m_screen.back()) + 1;
    }
}

std::string OcrTextGenerator::paragraph(std::size_t words) {
    std::string text;
    // Zero words gives an empty string.
    for (std::size_t i = 0; i < words; ++i)
        text += (i > 0 ? " " : "") + word();
    return text;
}

std::string OcrTextGenerator::next() {
    // Mostly the same screen as the capture before with a few lines
    // changed, now and then another program.
    if (below(25) == 0) {
        newScreen();
    } else {
        // Changes one to three lines. Indices start at 1, so the menu bar stays while the screen
        // lasts; this needs at least two lines, which newScreen() guarantees.
        const std::size_t changes = 1 + below(3);
        for (std::size_t i = 0; i < changes; ++i)
            m_screen[1 + below(m_screen.size() - 1)] = line();
    }
    std::size_t total = 0;
    for (const auto& screenLine : m_screen)
        total += characters(screenLine) + 1;
    // Shorter replacement lines can leave the screen under 500 characters. Lines are then appended
    // until it reaches 500, and they stay on the screen for later captures.
    for (; total < minimumCharacters; total += characters(m_screen.back()) + 1)
        m_screen.push_back(line());
    std::string text;
    for (const auto& screenLine : m_screen) {
        text += screenLine;
        text += '\n';
    }
    // Lines replaced by longer ones can overrun the window: cut at a
    // character boundary.
    std::size_t count = 0, cut = 0;
    // The loop stops on the lead byte of character 2,001, so at most 2,000 characters remain and
    // no multi-byte sequence is split. The last line may lose its end and its newline.
    for (; cut < text.size(); ++cut)
        if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80 && ++count > maximumCharacters)
            break;
    text.resize(cut);
    return text;
}

} // namespace vantorel::bench
