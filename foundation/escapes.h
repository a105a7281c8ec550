#pragma once
// Text encodings and escapes: UTF-8 tests and UTF-16 buffers, legacy code
// pages, Base64, URL form encoding, XML/HTML escaping and entity decoding,
// JSON string escaping, the brace escape of punctuation used by naming
// patterns, rot13 and the password scrambler.

#include <cstdio>
#include <map>
#include <string>

// ---- Tables -------------------------------------------------------------------

// The Base64 alphabet (RFC 4648) and its decoding table (alphabet characters
// to their values, every other byte to 0).
extern const char encodingTable[65];
extern unsigned char decodingTable[256];
// Bytes that URL encoding leaves as they are.
extern const std::string safeChars;
// windows-1252 code points of the bytes 0x80 to 0x9F (unassigned bytes map to
// themselves).
extern const unsigned short s_win1252_128to159[32];
// Repeating key of the password scrambler: 23 characters. A process setting;
// every program that reads another's password blocks must use the same text.
extern const char* seed;

// ---- UTF tests and conversions ------------------------------------------------

// Loose test of the lead bytes of zero-terminated text: false for a byte from
// 0xF0 up or a continuation byte where a character should start, and for a
// sequence cut off by the end of the text; continuation bytes are not
// examined.
bool isUTF8(const char* text);
// Strict test of the one sequence at the start of zero-terminated text.
bool isLegalUTF8Sequence(const unsigned char* text);

// new[] zero-terminated UTF-16 form (caller deletes with delete[]). A failed
// conversion is logged and gives an empty (zero-terminated) buffer.
unsigned short* convert32to16(const std::wstring& text);
short* convert8to16(const std::string& text);
// Wide form of zero-terminated UTF-16; a failed conversion is logged and
// gives the empty string. Null gives the empty string.
std::wstring convert16to32(const unsigned short* text);
// Number of units before the terminating zero unit; 0 for null.
int strlen16(const unsigned short* text);
// UTF-8 form of wide text; null gives the empty string.
std::string toUTF8(const wchar_t* text);

// ---- Legacy code pages ------------------------------------------------------------

std::string Latin1toUTF8(const char* text);
std::string Win1252toUTF8(const char* text);

// ---- Base64 ------------------------------------------------------------------------

// Standard alphabet, "=" padding, no line breaks.
std::string base64encode(const char* data, int length);
// Decodes `length` characters of Base64 into a new[] buffer of outLength
// bytes (caller deletes). Bytes outside the alphabet count as 0. Padding is
// optional: a text of n significant characters gives n * 3 / 4 bytes. Reads
// only the given characters and leaves them unchanged. Null (or a negative
// length) gives null with outLength 0.
unsigned char* base64decode(const unsigned char* text, int length, int& outLength);

// ---- URL encoding -------------------------------------------------------------------

// Space as "+", bytes of safeChars unchanged, every other byte as "%xx".
std::string URLEncode(const std::string& text);
// The same with a space as "%20".
std::string URLEncodeB(const std::string& text);
std::wstring URLEncodeW(const std::wstring& text);
// "+" as space, "%" and two more characters as the byte they give read as
// hexadecimal; everything else copied.
std::string URLDecode(const std::string& text);

// ---- XML and HTML --------------------------------------------------------------------

// Double quote, ampersand, less-than and greater-than as entities.
std::string XMLEncode(const std::string& text);
std::wstring XMLEncode(const std::wstring& text);
std::string stringToHTML(const char* text);
// Writes characters below 129 as one byte, others as "&#code;".
void printHTMLString(FILE* file, const wchar_t* text);
// Resolves decimal character references and the HTML 4 Latin-1 entities
// (each to its single byte); hexadecimal references and unknown names stay.
std::string XMLDecode(const std::string& text);
// The byte text of an entity name (without "&" and ";"), or of "#" and
// decimal digits; empty when unknown.
std::string getRepresentation(const std::string& name);
// One byte: the low 8 bits of code.
std::string getValue(int code);

// ---- JSON ------------------------------------------------------------------------------

// Escapes a text for a JSON string literal: backspace, tab, newline, form
// feed, double quote and backslash get their backslash escapes, other
// control characters the \u00XX form; every other byte is copied.
std::string jsonEncode(const char* text);
std::string jsonEncode(const std::string& text);
std::string jsonEncode(const wchar_t* text);
std::string jsonEncode(const std::wstring& text);

// ---- Brace escape of punctuation ------------------------------------------------------

std::wstring OFCEncode(const std::wstring& text);
std::wstring OFCDecode(const std::wstring& text);

// ---- Other ------------------------------------------------------------------------------

// Letters rotated by 13 within their case; ends at the first zero byte.
std::string rot13(const std::string& text);
// new[] buffer of the scrambled bytes; length = the text's byte count.
char* obfuscate(const std::string& text, int& length);
// The `length` bytes scrambled, ending at the first zero byte of the result.
std::string obfuscate(const char* data, int length);
// The characters before the first zero character, each XORed with the key
// byte; the result ends at the first zero character it holds.
std::wstring badObfuscate(const std::wstring& text);
std::string badObfuscate(const std::string& text);
