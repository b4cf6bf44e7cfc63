// Text recognition on a rendered 1920x1080 text-heavy screen: our recogniser
// beside the `tesseract` command-line program on the same PNG with the same
// languages, an unchanged frame answered from recent results, the memory the
// recogniser holds, and a session in which one line changes per tick read
// only where it changed beside read whole. Run the program directly; it
// starts itself again with OMP_THREAD_LIMIT=1, which the command it runs
// inherits.

#include "VantorelCaptureService/recognition/DarkOnLightGrey.h"
#include "VantorelCaptureService/recognition/IncrementalRecognizer.h"
#include "VantorelCaptureService/recognition/TesseractOCRProcessor.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TextImageRenderer.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The spawned tesseract command gets its environment from a copy of this list.
extern char** environ;

namespace {

using vantorel::CapturedImage;
using vantorel::TesseractOCRProcessor;
using namespace vantorel::test;

// The scene is what gets rendered. The lines are the expected text that lineErrorRate scores
// against.
struct Screen {
    Scene scene;
    std::vector<std::string> lines; // every line drawn, in no particular order
};

// Line i of a block is placed at y + i × lineHeight. For the sidebar at y = 20 with a 32 px
// spacing, that gives 20, 52, 84 and so on. Each line is also added to the expected text.
void addBlock(Screen& screen, int x, int y, int lineHeight, const std::vector<std::string>& lines,
              const std::string& font, Rgb colour) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        screen.scene.texts.push_back(
            TextBox{x, y + static_cast<int>(i) * lineHeight, lines[i], font, colour});
        screen.lines.push_back(lines[i]);
    }
}

// Sentences of common words from a fixed seed, so that every run draws the
// same screen.
std::vector<std::string> prose(std::size_t count, std::size_t wordsPerLine) {
    // "the", "was" and "from" appear twice in the list, so they are drawn more often.
    static const std::vector<std::string> words = {
        "the",      "report",  "shows",  "that",     "every",    "capture", "of",      "screen",   "was",
        "stored",   "with",    "its",    "text",     "and",      "time",    "search",  "results",  "appear",
        "when",     "you",     "type",   "a",        "few",      "words",   "meeting", "notes",    "from",
        "Thursday", "project", "budget", "review",   "deadline", "moved",   "to",      "next",     "week",
        "please",   "send",    "the",    "final",    "draft",    "before",  "Monday",  "morning",  "customer",
        "feedback", "was",     "mostly", "positive", "about",    "new",     "layout",  "settings", "window",
        "opens",    "from",    "menu",   "bar",      "icon",     "display", "memory",  "archive",  "import"};
    std::uint32_t seed = 12345;
    std::vector<std::string> result;
    for (std::size_t i = 0; i < count; ++i) {
        std::string line;
        for (std::size_t w = 0; w < wordsPerLine; ++w) {
            // The seed is local and restarts at 12345 on each call. Two calls therefore produce
            // the same leading sentences: prose(64, 11) begins with the 38 sentences of prose(38,
            // 11).
            seed = seed * 1664525u + 1013904223u;
            std::string word = words[(seed >> 8) % words.size()];
            if (w == 0)
                word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
            line += (w ? " " : "") + word;
        }
        result.push_back(line + ".");
    }
    return result;
}

Screen textHeavyScreen() {
    Screen screen{Scene{1920, 1080, Rgb{236, 236, 236}, {}, {}}, {}};
    const Rgb white{255, 255, 255};
    const Rgb black{20, 20, 20};
    const Rgb terminal{24, 24, 28};
    const Rgb terminalText{215, 215, 215};
    // Four panels sit behind the text blocks. The terminal panel is dark, so its text is light on
    // dark.
    screen.scene.rects = {{0, 0, 260, 1080, white},
                          {280, 0, 1020, 1080, white},
                          {1320, 0, 600, 700, terminal},
                          {1320, 720, 600, 360, white}};
    // These 15 sidebar labels are the first text boxes, at indices 0 to 14. That is why the prose
    // boxes start at index 15.
    addBlock(screen, 20, 20, 32,
             {"Inbox", "Drafts", "Sent", "Archive", "Projects", "Budget 2026", "Team notes", "Design review",
              "Customer calls", "Travel", "Receipts", "Recipes", "Reading list", "Photos", "Settings"},
             "DejaVu Sans 15px", black);
    // There are 38 prose lines at a 26 px spacing, so the last one sits at 20 + 37 × 26 = 982,
    // inside the 1080-pixel height.
    addBlock(screen, 300, 20, 26, prose(38, 11), "DejaVu Sans 15px", black);
    addBlock(screen, 1332, 16, 24,
             {"$ git status",
              "On branch main",
              "Your branch is up to date with origin/main.",
              "Changes not staged for commit:",
              "  modified:   src/capture/loop.cpp",
              "  modified:   src/store/writer.cpp",
              "$ make -j4 install",
              "[ 12%] Building object loop.cpp.o",
              "[ 25%] Building object writer.cpp.o",
              "[ 50%] Linking shared library libcore.so",
              "[100%] Built target service",
              "$ ls -la /var/log",
              "total 2048",
              "drwxr-xr-x 12 root root 4096",
              "-rw-r----- 1 syslog adm 51234 syslog",
              "$ df -h /home",
              "Filesystem Size Used Avail Use%",
              "/dev/nvme0n1p2 468G 201G 244G 46%",
              "$ uptime",
              "load average: 0.42, 0.38, 0.35",
              "$ echo done",
              "done"},
             "DejaVu Sans Mono 14px", terminalText);
    // The Japanese lines are why the command is run with jpn+eng.
    addBlock(screen, 1340, 740, 40,
             {"東京都の新しい設定を保存しました", "会議は木曜日に変更されました",
              "明日の天気は晴れのち曇りです", "検索結果を表示しています", "画像ファイルを書き出しました",
              "来週の予定を確認してください", "新しいメッセージが届きました", "ダウンロードが完了しました"},
             "Noto Sans CJK JP 20px", black);
    return screen;
}

// Per drawn line, the edit distance to the closest recognised line, over all
// drawn characters: insensitive to the order in which blocks are read.
double lineErrorRate(const std::vector<std::string>& expected, const std::string& text) {
    // Recognised lines holding only spaces or form feeds are dropped.
    std::vector<std::string> recognised;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find_first_not_of(" \f") != std::string::npos)
            recognised.push_back(line);
    double errors = 0;
    double characters = 0;
    for (const auto& line : expected) {
        // The best score is capped at 1.0, so a drawn line with no recognised candidate, or only
        // worse ones, counts as entirely wrong.
        double best = 1.0;
        for (const auto& candidate : recognised)
            best = std::min(best, characterErrorRate(line, candidate));
        // Weigh each line by its number of code points.
        std::size_t points = 0;
        // Bytes of the form 10xxxxxx continue a UTF-8 sequence and are skipped. For example, "東京"
        // is 6 bytes but counts as 2.
        for (unsigned char c : line)
            points += (c & 0xC0) != 0x80;
        errors += best * points;
        characters += points;
    }
    return errors / characters;
}

// Members are initialised in declaration order. The image is rendered from the screen, and the PNG
// path needs the folder, so this order must be kept. The constructor body then writes the PNG.
struct Fixture {
    Screen screen = textHeavyScreen();
    CapturedImage image = renderScene(screen.scene);
    TemporaryDirectory folder;
    std::string png = (folder / "screen.png").string();
    Fixture() { writeScenePng(screen.scene, png); }
};

Fixture& fixture() {
    // A static instance is built once per process and shared by every benchmark.
    static Fixture instance;
    return instance;
}

// VmHWM is the peak resident set in kB. std::stol skips the leading whitespace and stops at " kB".
// The function returns 0 if the line is missing.
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Runs the command-line program on the PNG and gives what it printed.
std::string runTesseractCommand(const std::string& png, bool singleThreaded) {
    int output[2];
    if (::pipe(output) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the write end of the pipe becomes stdout, the read end is closed and stderr
    // goes to /dev/null.
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // When singleThreaded is false, any OMP_THREAD_LIMIT entry is left out, so the command chooses
    // its own thread count. rfind(prefix, 0) == 0 is a prefix test.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (singleThreaded || std::string(*e).rfind("OMP_THREAD_LIMIT=", 0) != 0)
            env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // The command run is: tesseract <png> stdout -l jpn+eng. The arguments are kept in strings
    // because argv needs writable char pointers.
    std::string program = "tesseract", out = "stdout", lang = "-l", langs = "jpn+eng", file = png;
    char* argv[] = {program.data(), file.data(), out.data(), lang.data(), langs.data(), nullptr};
    pid_t child = 0;
    // posix_spawnp looks up "tesseract" on PATH.
    const int spawned = ::posix_spawnp(&child, "tesseract", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(output[0]);
    int status = 0;
    // The output is read before these checks. If the spawn failed, no process holds the write end,
    // so read returns 0 at once and this check throws.
    if (spawned != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        throw std::runtime_error("the tesseract command failed");
    return text;
}

void BM_OurRecognizer(benchmark::State& state) {
    Fixture& f = fixture();
    // VmHWM only grows, so the difference across construction is the engine's share of the peak.
    const long before = peakResidentKiB();
    TesseractOCRProcessor ocr;
    const long afterInit = peakResidentKiB();
    std::string text;
    std::uint8_t stamp = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A different frame every time, so that no recent result answers.
        CapturedImage frame = f.image;
        // Changing one byte is enough to make the frame differ. With 3 iterations the stamps are
        // 1, 2 and 3.
        frame.pixels[0] = ++stamp;
        state.ResumeTiming();
        text = ocr.recognizeText(frame);
    }
    // The scores come from the text of the last iteration.
    state.counters["CER"] = lineErrorRate(f.screen.lines, text);
    state.counters["engineMiB"] = (afterInit - before) / 1024.0;
    state.counters["peakGrowthMiB"] = (peakResidentKiB() - before) / 1024.0;
}

void BM_TesseractCommand(benchmark::State& state) {
    Fixture& f = fixture();
    // Arg(1) passes the environment on unchanged. Arg(0) strips OMP_THREAD_LIMIT.
    const bool singleThreaded = state.range(0) != 0;
    std::string text;
    for (auto _ : state)
        text = runTesseractCommand(f.png, singleThreaded);
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    state.counters["CER"] = lineErrorRate(f.screen.lines, text);
    state.counters["childPeakMiB"] = usage.ru_maxrss / 1024.0;
}

// Ours and the command one after the other in every iteration, so that the
// load that other programs put on the machine weighs on both alike.
void BM_OursOverCommand(benchmark::State& state) {
    Fixture& f = fixture();
    TesseractOCRProcessor ocr;
    std::uint8_t stamp = 0;
    double ours = 0;
    double command = 0;
    for (auto _ : state) {
        // The frame is copied before the first timestamp, so the copy stays out of the ratio.
        CapturedImage frame = f.image;
        frame.pixels[0] = ++stamp;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ocr.recognizeText(frame));
        const auto middle = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(runTesseractCommand(f.png, true));
        const auto end = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double, std::milli>(middle - start).count();
        command += std::chrono::duration<double, std::milli>(end - middle).count();
    }
    state.counters["oursMs"] = ours / static_cast<double>(state.iterations());
    state.counters["commandMs"] = command / static_cast<double>(state.iterations());
    // The ratio is taken over the totals of all iterations.
    state.counters["ratio"] = ours / command;
}

void BM_UnchangedFrame(benchmark::State& state) {
    Fixture& f = fixture();
    TesseractOCRProcessor ocr;
    // This first call stores the frame's result, so every timed call reads an unchanged frame.
    ocr.recognizeText(f.image);
    for (auto _ : state)
        benchmark::DoNotOptimize(ocr.recognizeText(f.image));
    state.counters["cacheHits"] = static_cast<double>(ocr.counters().cacheHits);
}

// The share of a recognition spent turning dark regions over.
void BM_DarkOnLightGrey(benchmark::State& state) {
    // The view is built once, so only the darkOnLightGrey call is timed.
    const CapturedImage::View view = *fixture().image.makeView();
    for (auto _ : state)
        benchmark::DoNotOptimize(vantorel::darkOnLightGrey(view));
}

// Returns the CPU time of the calling thread only, in milliseconds. For example, 2 s and
// 500,000,000 ns give 2500 ms.
double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The text-heavy screen at tick `tick` of a session in which one line of the
// prose changes per tick: line (tick % lines) shows a sentence of its own.
CapturedImage oneLineChanged(const Screen& base, std::size_t firstProseBox, std::size_t proseLines,
                             int tick) {
    Scene scene = base.scene;
    static const std::vector<std::string> sentences = prose(64, 11);
    for (int t = 1; t <= tick; ++t) {
        const auto line = static_cast<std::size_t>(t * 7) % proseLines;
        scene.texts[firstProseBox + line].text = sentences[static_cast<std::size_t>(t) % sentences.size()];
    }
    return renderScene(scene);
}

// CPU time per tick of reading only what changed beside reading the whole
// frame, on the same frames in the same run, and how far the two texts
// differ (character error rate of the partial text against the whole one).
// The whole frame is also read every IncrementalRecognizer::fullReadingPeriod
// ticks of the partial path; `amortisedRatio` counts that share in.
void BM_IncrementalOverWhole(benchmark::State& state) {
    Fixture& f = fixture();
    const std::size_t firstProseBox = 15;
    const std::size_t proseLines = 38;
    const int ticks = static_cast<int>(state.range(0));
    std::vector<CapturedImage> frames;
    // ticks + 1 frames are rendered before timing starts. Frame 0 is the unchanged screen.
    for (int tick = 0; tick <= ticks; ++tick)
        frames.push_back(oneLineChanged(f.screen, firstProseBox, proseLines, tick));
    double partialMs = 0;
    double wholeMs = 0;
    double worstCer = 0;
    double cerSum = 0;
    int measured = 0;
    for (auto _ : state) {
        // Fresh processors each iteration keep results from carrying over.
        TesseractOCRProcessor incremental;
        TesseractOCRProcessor whole;
        // Frame 0 is read outside the measurement and gives the partial path its starting point.
        incremental.recognizeDisplayText(frames[0], 1);
        for (int tick = 1; tick <= ticks; ++tick) {
            const double start = threadCpuMs();
            const std::string partialText = incremental.recognizeDisplayText(frames[tick], 1);
            const double middle = threadCpuMs();
            const std::string wholeText = whole.recognizeText(frames[tick]);
            const double end = threadCpuMs();
            partialMs += middle - start;
            wholeMs += end - middle;
            // The whole-frame text is the reference the partial text is scored against.
            const double cer = characterErrorRate(wholeText, partialText);
            worstCer = std::max(worstCer, cer);
            cerSum += cer;
            ++measured;
        }
        // The counter is overwritten on each iteration, so it reports the last one.
        state.counters["partialRuns"] = static_cast<double>(incremental.counters().partialRuns);
    }
    const double period = vantorel::IncrementalRecognizer::fullReadingPeriod;
    // With Arg(12) and Iterations(1), measured is 12.
    state.counters["partialMsPerTick"] = partialMs / measured;
    state.counters["wholeMsPerTick"] = wholeMs / measured;
    state.counters["ratio"] = partialMs / wholeMs;
    // The amortised ratio averages period partial ticks and one whole reading over period + 1
    // ticks, relative to a whole reading per tick. For example, with 20 ms partial, 200 ms whole
    // and a period of 9: (180 + 200) / 10 = 38, and 38 / 200 = 0.19.
    state.counters["amortisedRatio"] =
        (partialMs / measured * period + wholeMs / measured) / (period + 1) / (wholeMs / measured);
    state.counters["meanCER"] = cerSum / measured;
    state.counters["worstCER"] = worstCer;
}

} // namespace

// Real time is used because the command runs in a child process, whose work the calling thread's
// CPU time would not show.
BENCHMARK(BM_OurRecognizer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TesseractCommand)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TesseractCommand)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OursOverCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IncrementalOverWhole)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DarkOnLightGrey)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // This call comes before benchmark::Initialize, which removes the flags it recognises from
    // argv, so argv is still complete here.
    vantorel::ensureSingleThreadedRecognition(argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
