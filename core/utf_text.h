#pragma once
// UTF-8 and ISO-8859-1 conversions for formats that carry text in other
// encodings than our UTF-8 strings.
#include <cstddef>
#include <string>
#include <string_view>

namespace lumen {

// Code points of a UTF-8 text; every byte that does not start a well-formed
// sequence (overlong forms and surrogates included) becomes U+FFFD.
std::u32string DecodeUtf8(const std::string& text);
void AppendUtf8(std::string& out, char32_t codePoint);
std::string EncodeUtf8(const std::u32string& codePoints);
// A UTF-8 text as UTF-16 in the given byte order, without a byte-order mark;
// what DecodeUtf8 makes U+FFFD is U+FFFD.
std::string EncodeUtf16(const std::string& text, bool littleEndian);

// The length of the longest start of text of at most maxBytes bytes that
// does not cut a UTF-8 character in two. Only a character whose lead byte is
// there is kept whole: a run of stray continuation bytes is cut like any
// other bytes, so a cut never takes away more than the one character it
// would split.
std::size_t Utf8PrefixLength(std::string_view text, std::size_t maxBytes);

// True for the characters XML 1.0 allows in a document.
bool IsXmlChar(char32_t codePoint);

// ISO-8859-1 bytes (each byte is its code point) as UTF-8.
std::string Latin1ToUtf8(const std::string& bytes);
// True when every character of the UTF-8 text fits ISO-8859-1.
bool FitsLatin1(const std::string& text);
// The text as ISO-8859-1 bytes; characters beyond U+00FF become '?'.
std::string Utf8ToLatin1(const std::string& text);

} // namespace lumen
