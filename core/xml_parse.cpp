// The set-up of libxml2's parser that the tree and the content readers share:
// its initialisation, the collection of its errors, and the blanks passed over
// before an XML declaration.
#include "core/xml_internal.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <mutex>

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
