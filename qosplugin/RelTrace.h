#pragma once
// Release tracing: one line per call with time stamp, thread id and level,
// written to the trace file (when one is open) and echoed to standard output.

#include <atomic>
#include <cstdio>
#include <locale>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/format.hpp>

namespace ravost {

// The trace file; nothing is written while it is null.
extern std::atomic<FILE*> g_logFile;
// The highest level that is written.
extern std::atomic<int> g_logLevel;

// 0 is a plain line, 1 to 10 carry the level, above 10 the level and the
// function name.
typedef int LogLevel;

void RelTrace(LogLevel level, const char* function, const char* message);

// The current local time as "hh:mm:ss.mmm", or "No Time".
std::string timestamp();

// Writes the text unchanged to standard output.
void OutputDebugString(const char* text);

namespace detail {
// The locale trace lines are formatted with: one per thread, each with a
// character-type facet of its own. The standard library fills conversion
// caches inside that facet without a lock, and the listener traces from
// several threads at once.
const std::locale& traceLocale();

// Byte-sized integers are traced as numbers, not as characters.
template <typename T>
decltype(auto) traceArgument(const T& value) {
    if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char>) {
        return static_cast<unsigned int>(static_cast<unsigned char>(value));
    } else {
        return (value);
    }
}
}  // namespace detail

// Formatted form: the format text is filled in first (never throwing on a
// bad directive or a wrong number of arguments), then traced.
template <typename First, typename... Rest>
void RelTrace(LogLevel level, const char* function, const char* format, const First& first, const Rest&... rest) {
    boost::format f(static_cast<const char*>(nullptr), detail::traceLocale());
    f.exceptions(boost::io::no_error_bits);
    f.parse(format ? format : "");
    f % detail::traceArgument(first);
    ((f % detail::traceArgument(rest)), ...);
    const std::string text = f.str();
    RelTrace(level, function, text.c_str());
}

// Traces entry and exit of a function scope at level 20.
class _FunctionScopeTracer {
public:
    explicit _FunctionScopeTracer(const char* function);
    ~_FunctionScopeTracer();
    _FunctionScopeTracer(const _FunctionScopeTracer&) = delete;
    _FunctionScopeTracer& operator=(const _FunctionScopeTracer&) = delete;

private:
    const char* m_function;
};

}  // namespace ravost
