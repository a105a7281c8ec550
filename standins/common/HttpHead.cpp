/*
 * Splits a request's header block line by line, dropping a trailing CR so that both line ends read
 * alike.
 */
#include "standins/common/HttpHead.h"

#include <sstream>

namespace standin {

namespace {

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    // Without this check a text of blanks would pass npos to substr as its start, which throws.
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool splitRequestHead(const std::string& head, std::string& requestLine,
                      std::vector<std::pair<std::string, std::string>>& headers) {
    std::istringstream lines(head);
    std::string line;
    if (!std::getline(lines, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    requestLine = line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) return false;
        // Only the first colon separates: "Host: a:80" gives "Host" and "a:80".
        headers.emplace_back(line.substr(0, colon), trimmed(line.substr(colon + 1)));
    }
    return true;
}

}  // namespace standin
