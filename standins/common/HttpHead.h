#pragma once
// The header block of an HTTP request as the stand-in servers read it.
#include <string>
#include <utility>
#include <vector>

namespace standin {

// Splits the block (request line, then header lines; CR LF or LF) into the
// request line without its line end and the headers in order, each value
// without the blanks around it. False when the block is empty or a header
// line has no colon.
bool splitRequestHead(const std::string& head, std::string& requestLine,
                      std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace standin
