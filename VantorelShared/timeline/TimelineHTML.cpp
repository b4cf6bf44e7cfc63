#include "VantorelShared/timeline/TimelineHTML.h"

#include "VantorelShared/store/ImagePath.h"
#include "VantorelShared/system/FileDescriptorIO.h"
#include "VantorelShared/system/StandardPaths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vantorel::TimelineHTML {

namespace {

constexpr std::string_view dataMarker = "/*__DATA__*/[]";

// The page. Its script's first statement holds the data marker, which
// render() replaces with the captures as a JSON array.
constexpr std::string_view pageTemplate = R"HTML(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>Vantorel</title>
<style>
body{font-family:'Segoe UI',system-ui,sans-serif;margin:0;background:#1e1e1e;color:#e8e8e8}
header{position:sticky;top:0;background:#252526;padding:12px 16px;display:flex;gap:12px;align-items:center;border-bottom:1px solid #333}
header h1{font-size:16px;margin:0;white-space:nowrap}
#q{flex:1;padding:8px 10px;border-radius:6px;border:1px solid #444;background:#1e1e1e;color:#eee;font-size:14px;outline:none}
#count{color:#888;font-size:12px;white-space:nowrap}
#list{padding:8px 16px 32px}
.row{display:flex;gap:12px;align-items:flex-start;padding:8px;border-radius:8px}
.row:hover{background:#2a2d2e}
.row img{width:160px;height:100px;object-fit:cover;border-radius:6px;background:#333;flex:none}
.meta{flex:1;min-width:0}
.time{font-size:12px;color:#9ab}
.ai{color:#caa6ff}
.text{font-size:13px;margin-top:4px;white-space:pre-wrap;max-height:84px;overflow:hidden;color:#ddd}
mark{background:#ffd54a;color:#1e1e1e;border-radius:2px;padding:0 1px}
.empty{color:#888;padding:48px;text-align:center}
</style>
</head>
<body>
<header><h1>📷 Vantorel</h1><input id="q" placeholder="Search captured text…" autofocus><span id="count"></span></header>
<div id="list"></div>
<script>
const DATA = /*__DATA__*/[];
const q = document.getElementById('q');
const count = document.getElementById('count');
const list = document.getElementById('list');

function esc(s) {
  return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}
function attr(s) {
  return esc(s).replace(/"/g, '&quot;');
}
function mark(text, query) {
  if (!query) return esc(text);
  const lower = text.toLowerCase();
  let out = '', from = 0, at;
  while ((at = lower.indexOf(query, from)) !== -1) {
    out += esc(text.slice(from, at)) + '<mark>' + esc(text.slice(at, at + query.length)) + '</mark>';
    from = at + query.length;
  }
  return out + esc(text.slice(from));
}
function ago(ts) {
  const s = Math.trunc(Date.now() / 1000 - ts);
  if (s < 60) return 'just now';
  const m = Math.trunc(s / 60);
  if (m < 60) return m + ' min ago';
  const h = Math.trunc(m / 60);
  if (h < 24) return h + ' hr ago';
  const d = Math.trunc(h / 24);
  if (d < 7) return d + (d === 1 ? ' day ago' : ' days ago');
  return new Date(ts * 1000).toLocaleDateString();
}
function row(item, query) {
  const body = item.ai
    ? '<span class="ai">✨ ' + mark(item.ai, query) + '</span>'
    : mark(item.text, query) || '(no text)';
  return '<div class="row"><img loading="lazy" src="' + attr(item.img) + '"><div class="meta">' +
    '<div class="time" title="' + attr(new Date(item.ts * 1000).toLocaleString()) + '">' + esc(ago(item.ts)) +
    '</div><div class="text">' + body + '</div></div></div>';
}
function show(query) {
  const items = query ? DATA.filter(i => (i.text + ' ' + i.ai).toLowerCase().includes(query)) : DATA;
  count.textContent = items.length + ' / ' + DATA.length;
  list.innerHTML = items.length ? items.map(i => row(i, query)).join('') : '<div class="empty">No captures</div>';
}
q.addEventListener('input', () => show(q.value.toLowerCase().trim()));
show('');
</script>
</body>
</html>
)HTML";

// White space and line breaks: the tab, line feed to carriage return, the
// next-line character and every Unicode separator (Zs, Zl, Zp).
bool isTrimmed(UChar32 c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85)
        return true;
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string trimmed(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !isTrimmed(c))
            break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !isTrimmed(c))
            break;
        end = previous;
    }
    return std::string{text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))};
}

std::string fileURL(const std::filesystem::path& storageDir, const std::string& imagePath) {
    std::string path = resolveImagePath(storageDir, imagePath).string();
    std::replace(path.begin(), path.end(), '\\', '/');
    return "file:///" + path;
}

// One pass, so that a page of many captures costs time in proportion to its
// size.
std::string replaceAll(std::string_view text, std::string_view what, std::string_view with) {
    std::string result;
    result.reserve(text.size());
    std::size_t from = 0;
    for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, from)) {
        result.append(text, from, at - from);
        result.append(with);
        from = at + what.size();
    }
    result.append(text, from);
    return result;
}

// Compact JSON, non-ASCII kept, every "/" as "\/" and every "<" as
// "\u003c" so that no text can end the script element. Both characters
// occur in the encoder's output only inside strings, and the encoder never
// writes them as part of an escape, so replacing them in the whole text is
// safe. Invalid UTF-8 becomes U+FFFD, as when the text was read; a
// non-finite time has no JSON form and fails the encoding.
std::string encodeItems(const std::vector<Capture>& captures, const std::filesystem::path& storageDir) {
    auto items = nlohmann::ordered_json::array();
    for (const auto& capture : captures) {
        if (!std::isfinite(capture.capturedAt))
            return "[]";
        items.push_back({{"ts", capture.capturedAt},
                         {"img", fileURL(storageDir, capture.imagePath)},
                         {"text", trimmed(capture.ocrText.value_or(""))},
                         {"ai", trimmed(capture.aiSummary.value_or(""))}});
    }
    std::string json = items.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return replaceAll(replaceAll(json, "/", "\\/"), "<", "\\u003c");
}

} // namespace

std::string render(const std::vector<Capture>& captures, const std::filesystem::path& storageDir) {
    std::string json;
    try {
        json = encodeItems(captures, storageDir);
    } catch (const std::exception&) {
        json = "[]";
    }
    return replaceAll(pageTemplate, dataMarker, json);
}

std::filesystem::path write(const std::vector<Capture>& captures, const std::filesystem::path& storageDir) {
    const auto destination = temporaryFolder() / fileName;
    // Replaced as a whole, readable by the user only (the temporary folder is
    // shared and the page holds screen text); a failure is dropped.
    replaceFileContents(destination, render(captures, storageDir));
    return destination;
}

} // namespace vantorel::TimelineHTML
