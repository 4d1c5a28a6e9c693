// Writing side of the converter: the only code that decides which HTML
// tags come out. Element names are lower case, attribute values sit in double
// quotes, and nothing inserted into a tag is escaped.

#include "rtfhtml/rtf_html_converter.h"

#include "rtfhtml/search.h"

#include <algorithm>
#include <array>

namespace rtfhtml {

namespace {

using core::String;
using core::StringView;

// (The pieces are views with their length known: a plain literal would
// be measured at every call.)
using namespace std::string_view_literals;

// The tags with an attribute, "<name attribute="value">", up to the
// value: written whole, a tag takes three appends rather than seven.
constexpr StringView kParagraphStart = u"<p align=\"";
constexpr StringView kFontStart = u"<font size=\"";
constexpr StringView kLinkStart = u"<a href=\"";
constexpr bool StartsTag(StringView start, StringView name) {
    return start.size() > name.size() + 1 && start[0] == u'<' && start.substr(1, name.size()) == name &&
           start[name.size() + 1] == u' ' && start.ends_with(u"=\""sv);
}
static_assert(StartsTag(kParagraphStart, RtfHtmlConverter::kParagraph) && StartsTag(kFontStart, RtfHtmlConverter::kFont) &&
              StartsTag(kLinkStart, RtfHtmlConverter::kLink));

void AppendTag(String& out, StringView start, StringView value) {
    out += start;
    out += value;
    out += u"\">"sv;
}

void AppendClosingTag(String& out, StringView name) {
    out += u"</"sv;
    out += name;
    out += u'>';
}

String ClosingTag(StringView name) {
    String tag;
    AppendClosingTag(tag, name);
    return tag;
}

} // namespace

// The tag of a non-paragraph element as it is opened now: a font element
// takes the size that is current at this moment.
void RtfHtmlConverter::AppendOpeningTag(StringView name, String& out) const {
    if (name == kFont) {
        AppendTag(out, kFontStart, fontSize);
    } else {
        out += u'<';
        out += name;
        out += u'>';
    }
}

// The reader opens bold, italic or underline for every switch it meets,
// even when that formatting is already open; past a few repeats another
// one changes nothing on screen, so we stop stacking them. `below` is how
// much of the stack counts.
bool RtfHtmlConverter::FormattingFull(StringView name, size_t below) const {
    if (name != kBold && name != kItalic && name != kUnderline) return false;
    auto end = openElements.begin() + static_cast<std::ptrdiff_t>(below);
    return std::count(openElements.begin(), end, name) >= kMaxRepeatedFormatting;
}

void RtfHtmlConverter::OpenElement(StringView name, String& out) {
    if (name == kParagraph) return OpenParagraph(out);
    if (FormattingFull(name, openElements.size())) return;
    AppendOpeningTag(name, out);
    openElements.emplace_back(name);
}

// Elements closed to make room are reopened in the order they were opened,
// so the nesting from before is restored. They never leave the stack: the
// elements from `first` on are written again where they stand, as opening
// each anew would (a repeat of formatting past the limit is dropped). None
// of them is "p".
void RtfHtmlConverter::ReopenFrom(size_t first, String& out) {
    size_t kept = first;
    for (size_t k = first; k < openElements.size(); ++k) {
        if (FormattingFull(openElements[k], kept)) continue;
        AppendOpeningTag(openElements[k], out);
        if (kept != k) openElements[kept] = std::move(openElements[k]);
        ++kept;
    }
    openElements.resize(kept);
}

void RtfHtmlConverter::OpenParagraph(String& out) {
    for (auto it = openElements.rbegin(); it != openElements.rend(); ++it) AppendClosingTag(out, *it);
    std::erase(openElements, kParagraph);
    AppendTag(out, kParagraphStart, alignment);
    openElements.emplace(openElements.begin(), kParagraph);
    ReopenFrom(1, out);
}

// The address goes in verbatim: the editor's link dialog wrote it, and no
// other code writes an href.
void RtfHtmlConverter::OpenLink(StringView address, String& out) {
    size_t inner = openElements.size();
    while (inner > 0 && openElements[inner - 1] != kParagraph) AppendClosingTag(out, openElements[--inner]);
    AppendTag(out, kLinkStart, address);
    openElements.emplace(openElements.begin() + static_cast<std::ptrdiff_t>(inner), kLink);
    ReopenFrom(inner + 1, out);
}

// Closes the innermost element of that name with everything inside it, then
// reopens what was inside. Nothing happens when none is open.
void RtfHtmlConverter::CloseElement(StringView name, String& out) {
    auto found = std::find(openElements.rbegin(), openElements.rend(), name);
    if (found == openElements.rend()) return;
    const auto index = static_cast<size_t>(openElements.rend() - found) - 1;
    if (std::find(openElements.begin() + static_cast<std::ptrdiff_t>(index) + 1, openElements.end(), kParagraph) !=
        openElements.end()) {
        // A paragraph inside another element (only a caller that set the
        // stack by hand gets here): reopening it starts a new paragraph
        // and closes everything, so go element by element.
        std::vector<String> closed(openElements.begin() + static_cast<std::ptrdiff_t>(index) + 1, openElements.end());
        for (size_t k = openElements.size(); k-- > index;) AppendClosingTag(out, openElements[k]);
        openElements.resize(index);
        for (const String& element : closed) OpenElement(element, out);
        return;
    }
    for (size_t k = openElements.size(); k-- > index;) AppendClosingTag(out, openElements[k]);
    openElements.erase(openElements.begin() + static_cast<std::ptrdiff_t>(index));
    ReopenFrom(index, out);
}

void RtfHtmlConverter::CloseAllElements(String& out) {
    for (auto it = openElements.rbegin(); it != openElements.rend(); ++it) AppendClosingTag(out, *it);
    openElements.clear();
}

// RTF sizes are half points; the seven values are the heights the editor's
// text size box offers. Only the last two characters count, so "fs172"
// reads as 72.
String RtfHtmlConverter::HtmlFontSize(StringView word) {
    StringView tail = word.size() > 2 ? word.substr(word.size() - 2) : word;
    int value = 0;
    for (char16_t c : tail) {
        if (c < u'0' || c > u'9') break;
        value = value * 10 + (c - u'0');
    }
    switch (value) {
    case 17: return u"1";
    case 20: return u"2";
    case 28: return u"4";
    case 36: return u"5";
    case 48: return u"6";
    case 72: return u"7";
    default: return u"3";
    }
}

// Drops every element whose content is empty once the same pass has run over
// it. An element's content ends at the first closing tag of its name inside
// the enclosing content. Only the converter's own elements are recognised;
// a tag of any other name, a tag whose closing tag is missing and a stray
// closing tag are copied as text. Runs with an explicit stack of the
// elements being read, in one forward pass: tens of thousands of nested
// elements cost no recursion.
String RtfHtmlConverter::RemoveEmptyElements(StringView html) {
    String out(html);
    RemoveEmptyElementsInPlace(out);
    return out;
}

// What is kept is never longer than what has been read, so it is written
// over the text already read, and the text ahead stays as it was.
void RtfHtmlConverter::RemoveEmptyElementsInPlace(String& text) {
    static constexpr std::array<StringView, 6> kNames = {kParagraph, kLink, kFont, kBold, kItalic, kUnderline};
    static const std::array<String, 6> kClosing = {ClosingTag(kParagraph), ClosingTag(kLink), ClosingTag(kFont),
                                                   ClosingTag(kBold),      ClosingTag(kItalic), ClosingTag(kUnderline)};
    // The names start with different letters, so the letter after "<" or
    // "</" tells the only name a tag can have, and one comparison settles
    // it. (Comparing the names in turn cost a mispredicted branch or more at
    // most tags.)
    static constexpr auto kByFirstLetter = [] {
        std::array<size_t, 128> byLetter{};
        byLetter.fill(kNames.size());
        for (size_t n = 0; n < kNames.size(); ++n) byLetter[kNames[n][0]] = n;
        return byLetter;
    }();
    static_assert([] {
        for (size_t n = 0; n < kNames.size(); ++n) {
            if (kByFirstLetter[kNames[n][0]] != n) return false;
        }
        return true;
    }());
    auto nameStartingWith = [](char16_t letter) { return letter < 128 ? kByFirstLetter[letter] : kNames.size(); };
    const StringView html = text;  // read only where nothing has been written yet

    // Where the closing tags of each name start, ascending; the pass only
    // moves forward, so each list is walked once.
    // (Found from their "/", which fewer places have than "<".)
    std::array<std::vector<size_t>, kNames.size()> closings;
    for (size_t k = Find(html, 1, u'/'); k + 1 < html.size(); k = Find(html, k + 1, u'/')) {
        const size_t n = nameStartingWith(html[k + 1]);
        if (n < kNames.size() && HoldsAt(html, k - 1, kClosing[n])) closings[n].push_back(k - 1);
    }
    std::array<size_t, kNames.size()> nextClosing{};

    // An element being read: its content runs up to its closing tag.
    struct Frame {
        size_t contentEnd;  // where the closing tag starts
        size_t name;        // index into kNames
        size_t outMark;     // size of the output before the opening tag
        size_t tagEnd;      // and after it
    };
    std::vector<Frame> frames;
    // The output is text[0, kept). Its last stretch, the text from
    // `movingFrom` to `movingTo`, is moved to its place only when the next
    // text kept does not follow it: most of the HTML is kept as it is, and
    // goes in long stretches rather than one piece at a time.
    size_t kept = 0;
    size_t movingFrom = 0;
    size_t movingTo = 0;
    auto move = [&] {
        const size_t to = kept - (movingTo - movingFrom);
        if (to != movingFrom) {
            std::copy(text.begin() + static_cast<std::ptrdiff_t>(movingFrom),
                      text.begin() + static_cast<std::ptrdiff_t>(movingTo), text.begin() + static_cast<std::ptrdiff_t>(to));
        }
        movingFrom = movingTo;
    };
    auto keep = [&](size_t from, size_t to) {
        if (from != movingTo) {
            move();
            movingFrom = movingTo = from;
        }
        movingTo = to;
        kept += to - from;
    };
    // Drops the output from `mark` on.
    auto dropFrom = [&](size_t mark) {
        const size_t dropped = kept - mark;
        movingTo = dropped <= movingTo - movingFrom ? movingTo - dropped : movingFrom;
        kept = mark;
    };
    size_t gt = 0;  // the first ">" after the last tag start looked at
    size_t pos = 0;
    for (;;) {
        const size_t limit = frames.empty() ? html.size() : frames.back().contentEnd;
        if (pos >= limit) {
            if (frames.empty()) break;
            // The element ends: when nothing inside it was kept, its opening
            // tag goes too, else its closing tag is kept.
            const Frame frame = frames.back();
            frames.pop_back();
            const size_t closingEnd = frame.contentEnd + kClosing[frame.name].size();
            if (kept == frame.tagEnd) {
                dropFrom(frame.outMark);
            } else {
                keep(frame.contentEnd, closingEnd);
            }
            pos = closingEnd;
            continue;
        }
        if (html[pos] != u'<') {
            const size_t next = std::min(Find(html, pos, u'<'), limit);
            keep(pos, next);
            pos = next;
            continue;
        }
        if (gt < html.size() && gt <= pos) gt = Find(html, pos + 1, u'>');
        if (gt >= limit) {
            // No tag can end inside this content: the rest of it is text.
            keep(pos, limit);
            pos = limit;
            continue;
        }
        // The name runs from the "<" to the first space or the ">" (the tag's
        // only one, at its end).
        const StringView tag = html.substr(pos, gt + 1 - pos);
        size_t known = nameStartingWith(tag[1]);
        if (known < kNames.size()) {
            const size_t end = kNames[known].size() + 1;
            if (end >= tag.size() || !HoldsAt(tag, 1, kNames[known]) || (tag[end] != u' ' && tag[end] != u'>')) {
                known = kNames.size();
            }
        }
        const size_t outMark = kept;
        keep(pos, gt + 1);  // "<br />", foreign tags and unmatched ones stay as text
        if (known < kNames.size()) {
            const std::vector<size_t>& list = closings[known];
            size_t& next = nextClosing[known];
            while (next < list.size() && list[next] < pos) ++next;
            if (next < list.size() && list[next] > gt && list[next] + kClosing[known].size() <= limit) {
                frames.push_back({list[next], known, outMark, kept});
            }
        }
        pos = gt + 1;
    }
    move();
    text.resize(kept);
}

} // namespace rtfhtml
