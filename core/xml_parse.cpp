// The set-up of libxml2's parser that the tree and the content readers share:
// its initialisation, the collection of its errors, and the blanks passed over
// before an XML declaration.
#include "core/xml_internal.h"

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

std::optional<BlankRun> BlanksBeforeDeclaration(std::string_view bytes, bool whole) {
    std::size_t bom = 0;
    std::size_t unit = 1; // bytes per character: UTF-16 after its mark, else 1
    std::size_t low = 0;  // where the ASCII byte of a UTF-16 unit sits
    // A byte-order mark, and the encoding, are told by the first four bytes.
    if (!whole && bytes.size() < 4)
        return std::nullopt;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bom = 3;
    } else if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        bom = 2;
        unit = 2;
        low = bytes[0] == '\xFF' ? 0 : 1;
    }
    constexpr int kMissing = -2; // beyond the bytes there are
    const auto charAt = [&](std::size_t pos) -> int {
        if (pos + unit > bytes.size())
            return kMissing;
        for (std::size_t k = 0; k < unit; ++k)
            if (k != low && bytes[pos + k] != '\0')
                return -1;
        return static_cast<unsigned char>(bytes[pos + low]);
    };
    const auto isBlank = [](int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const BlankRun none{bom, bom};
    std::size_t p = bom;
    while (isBlank(charAt(p)))
        p += unit;
    if (p == bom)
        return charAt(p) == kMissing && !whole ? std::nullopt : std::optional<BlankRun>(none);
    static constexpr std::string_view kDeclaration = "<?xml";
    for (std::size_t i = 0; i <= kDeclaration.size(); ++i) {
        const int c = charAt(p + i * unit);
        if (c == kMissing)
            return whole ? std::optional<BlankRun>(none) : std::nullopt;
        if (i < kDeclaration.size() ? c != kDeclaration[i] : !isBlank(c))
            return none;
    }
    return BlankRun{bom, p};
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

} // namespace lumen::xml_internal
