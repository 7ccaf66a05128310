// The set-up of libxml2's parser that the tree and the content readers share:
// its initialisation, the collection of its errors, and the blanks passed over
// before an XML declaration.
#include "core/xml_internal.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include <libxml/parserInternals.h>

namespace lumen::xml_internal {

void EnsureParserInit() {
    // main() initialises libxml2 before threads start; this covers tools and tests.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

std::string ErrorReason(const xmlError* e, const char* fallback) {
    std::string reason = (e && e->message) ? e->message : "";
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    return reason.empty() ? fallback : reason;
}

namespace {

void RecordFirstError(void* userData, xmlErrorPtr error) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    auto* first = ctxt ? static_cast<FirstError*>(ctxt->_private) : nullptr;
    if (!first || !error || error->level < XML_ERR_ERROR || first->seen)
        return;
    first->seen = true;
    first->code = error->code;
    first->reason = ErrorReason(error, "");
}

// libxml2 reports a few failures only as plain messages through the thread's
// generic handler; such a message counts when nothing came before.
void RecordGenericError(void* userData, const char* format, ...) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    auto* first = ctxt ? static_cast<FirstError*>(ctxt->_private) : nullptr;
    if (!first || first->seen || !format)
        return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    first->seen = true;
    first->code = XML_ERR_INTERNAL_ERROR;
    xmlError error{};
    error.message = text;
    first->reason = ErrorReason(&error, "");
}

} // namespace

void CaptureErrors(xmlParserCtxtPtr ctxt, FirstError& first) {
    ctxt->_private = &first;
    ctxt->userData = ctxt;
    if (ctxt->sax)
        ctxt->sax->serror = RecordFirstError;
}

ContextlessErrorsTo::ContextlessErrorsTo(xmlParserCtxtPtr ctxt)
    : m_handler(xmlStructuredError), m_context(xmlStructuredErrorContext), m_generic(xmlGenericError),
      m_genericContext(xmlGenericErrorContext) {
    xmlSetStructuredErrorFunc(ctxt, RecordFirstError);
    xmlSetGenericErrorFunc(ctxt, RecordGenericError);
}

ContextlessErrorsTo::~ContextlessErrorsTo() {
    xmlSetGenericErrorFunc(m_genericContext, m_generic);
    xmlSetStructuredErrorFunc(m_context, m_handler);
}

std::string ParseFailure(xmlParserCtxtPtr ctxt, const FirstError& first, const char* fallback) {
    if (first.seen && !first.reason.empty())
        return first.reason;
    return ErrorReason(xmlCtxtGetLastError(ctxt), fallback);
}

LeadingBlanks FindLeadingBlanks(std::string_view bytes) {
    LeadingBlanks b;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        b.from = 3;
    } else if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        b.from = 2;
        b.unit = 2;
        b.low = bytes[0] == '\xFF' ? 0 : 1;
    }
    b.to = b.from;
    while (IsBlankCharacter(b.CharAt(bytes, b.to)))
        b.to += b.unit;
    return b;
}

std::optional<BlankRun> BlanksBeforeDeclaration(std::string_view bytes, bool whole) {
    // A byte-order mark, and the encoding, are told by the first four bytes.
    if (!whole && bytes.size() < 4)
        return std::nullopt;
    const LeadingBlanks b = FindLeadingBlanks(bytes);
    const BlankRun none{b.from, b.from};
    const std::size_t p = b.to;
    if (p == b.from)
        return b.CharAt(bytes, p) == LeadingBlanks::kMissing && !whole ? std::nullopt
                                                                       : std::optional<BlankRun>(none);
    static constexpr std::string_view kDeclaration = "<?xml";
    for (std::size_t i = 0; i <= kDeclaration.size(); ++i) {
        const int c = b.CharAt(bytes, p + i * b.unit);
        if (c == LeadingBlanks::kMissing)
            return whole ? std::optional<BlankRun>(none) : std::nullopt;
        if (i < kDeclaration.size() ? c != kDeclaration[i] : !IsBlankCharacter(c))
            return none;
    }
    return BlankRun{b.from, p};
}

std::string_view SkipBlanksBeforeDeclaration(std::string_view bytes, std::string& copy) {
    const BlankRun run = *BlanksBeforeDeclaration(bytes, true);
    if (run.from == run.to)
        return bytes;
    if (run.from == 0)
        return bytes.substr(run.to);
    copy.assign(bytes.substr(0, run.from));
    copy.append(bytes.substr(run.to));
    return copy;
}

namespace {

// The length of the UTF-8 character at the start of bytes when it is in its
// shortest form and one XML allows (no surrogate, U+FFFE or U+FFFF, at most
// U+10FFFF); 0 otherwise. For a lead byte of 0x80 or more.
std::size_t AllowedMultiByteLength(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto follows = [&](std::size_t i) { return i < bytes.size() && (at(i) & 0xC0) == 0x80; };
    const unsigned c = at(0);
    if (c >= 0xC2 && c <= 0xDF)
        return follows(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!follows(1) || !follows(2))
            return 0;
        const unsigned v = (c & 0x0F) << 12 | (at(1) & 0x3F) << 6 | (at(2) & 0x3F);
        return v >= 0x800 && (v < 0xD800 || v > 0xDFFF) && v < 0xFFFE ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!follows(1) || !follows(2) || !follows(3))
            return 0;
        const unsigned v = (c & 0x07) << 18 | (at(1) & 0x3F) << 12 | (at(2) & 0x3F) << 6 | (at(3) & 0x3F);
        return v >= 0x10000 && v <= 0x10FFFF ? 4 : 0;
    }
    return 0;
}

} // namespace

std::optional<PlainCData> ScanPlainCData(std::string_view bytes, std::string& scratch) {
    static constexpr std::string_view kOpen = "<![CDATA[";
    static constexpr std::string_view kClose = "]]>";
    if (bytes.substr(0, kOpen.size()) != kOpen)
        return std::nullopt;
    const std::size_t close = bytes.find(kClose, kOpen.size());
    if (close == std::string_view::npos)
        return std::nullopt;
    const std::string_view content = bytes.substr(kOpen.size(), close - kOpen.size());
    // The longest text the parser takes without its option for huge documents.
    if (content.size() > XML_MAX_TEXT_LENGTH)
        return std::nullopt;
    PlainCData section;
    section.length = close + kClose.size();
    std::size_t columns = kOpen.size();
    bool carriageReturn = false;
    for (std::size_t i = 0; i < content.size();) {
        const auto c = static_cast<unsigned char>(content[i]);
        if (c >= 0x20 && c < 0x80) {
            const std::size_t from = i;
            while (i < content.size() && static_cast<unsigned char>(content[i]) - 0x20u < 0x60u)
                ++i;
            columns += i - from;
        } else if (c == '\n' || (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n')) {
            carriageReturn = carriageReturn || c == '\r';
            i += c == '\r' ? 2 : 1;
            ++section.lineEnds;
            columns = 0;
        } else if (c == '\t' || c == '\r') {
            carriageReturn = carriageReturn || c == '\r';
            ++i;
            ++columns;
        } else if (const std::size_t n = c >= 0x80 ? AllowedMultiByteLength(content.substr(i)) : 0) {
            i += n;
            ++columns;
        } else {
            return std::nullopt;
        }
    }
    section.columns = columns + kClose.size();
    if (!carriageReturn) {
        section.text = content;
        return section;
    }
    scratch.clear();
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (content[i] != '\r') {
            scratch += content[i];
        } else {
            scratch += '\n';
            if (i + 1 < content.size() && content[i + 1] == '\n')
                ++i;
        }
    }
    section.text = scratch;
    return section;
}

void PassedBlanks::Add(std::string_view blanks, const LeadingBlanks& form) {
    for (std::size_t at = 0; at + form.unit <= blanks.size(); at += form.unit) {
        ++characters;
        if (blanks[at + form.low] == '\n') {
            ++lineEnds;
            afterLastLineEnd = 0;
        } else {
            ++afterLastLineEnd;
        }
    }
}

void PassedBlanks::MoveOn(xmlParserInputPtr input) const {
    if (!input || characters == 0)
        return;
    const auto count = [](std::size_t n) { return static_cast<int>(std::min<std::size_t>(n, INT_MAX / 2)); };
    // Line ends count lines and begin a column, any other blank counts a
    // column, as the parser's own pass over blanks counts them. A blank is
    // one byte in what the parser reads, whatever the document's encoding.
    input->line += count(lineEnds);
    // The bytes read so far, by which the parser bounds the text that
    // entity references may expand to.
    input->consumed += characters;
    input->col = lineEnds > 0 ? 1 + count(afterLastLineEnd) : input->col + count(afterLastLineEnd);
}

} // namespace lumen::xml_internal
