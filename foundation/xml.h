#pragma once
// A light scanner for XML-like tagged text held in a narrow string (no tree,
// no validation), whole-file reads into memory from a local path or an
// "http://" address, a containment test and a line reader that accepts
// every line-end convention. Scanner positions are held by the caller; -1
// means that nothing more was found.
#include <cstdio>
#include <string>

int findWhitespace(std::string text);
// The text between the next "<" at or after *pos and the following ">";
// *pos becomes the position of that "<".
std::string getTag(int* pos, std::string text);
// The text between the next ">" and the following "<"; *pos becomes the "<".
std::string getBody(int* pos, std::string text);
// The decoded text of the next element named tag (no attributes in its
// start tag); *pos moves behind its end tag. pos may be null.
std::string getText(int* pos, std::string text, const char* tag);
long getLong(int* pos, std::string text, const char* tag);
int getInt(int* pos, std::string text, const char* tag);
// The next start tag split into its name and its attribute text.
bool getExtendedTag(int* pos, std::string text, std::string& name, std::string& attributes);
std::string getAttribute(std::string attributes, std::string name);
// The whole body, nested markup included, of the element whose start tag
// begins at *pos; *pos moves behind what was examined.
std::string getExtendedBody(int* pos, std::string text);

// On true `data` is a new[] buffer of `length` bytes (caller deletes);
// paths beginning with "http://" are fetched. On false `data` is untouched.
bool getBinaryFileContents(const wchar_t* path, unsigned char*& data, int& length);
bool getFileContents(const wchar_t* path, std::string& text);
bool fileContains(const wchar_t* path, const char* needle);
// Reads one line; CR, LF, CR LF and LF CR all end one line. lastEnd carries
// the line end of the previous line (13, 10, or -1 at end of file).
char* u_fgets(char* buffer, int size, FILE* file, int& lastEnd);
