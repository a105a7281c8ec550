/*
 * Formats trace lines and writes them to the trace file and standard output. The variadic form in
 * the header and the scope tracer fill in their text first and end in the plain RelTrace here,
 * which adds time, thread and level. The file pointer and the level are atomics, so they can be
 * switched while other threads trace. While no file is set, nothing is echoed either.
 */
#include "qosplugin/RelTrace.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/thread.hpp>

#include <sstream>

namespace ravost {

std::atomic<FILE*> g_logFile{nullptr};
std::atomic<int> g_logLevel{10};

const std::locale& detail::traceLocale() {
    // The locale owns the facet and deletes it with its last copy, so it needs no delete here.
    thread_local const std::locale locale(std::locale::classic(), new std::ctype<char>);
    return locale;
}

std::string timestamp() {
    try {
        const boost::posix_time::ptime now = boost::posix_time::microsec_clock::local_time();
        const boost::posix_time::time_duration t = now.time_of_day();
        boost::format f(static_cast<const char*>(nullptr), detail::traceLocale());
        f.exceptions(boost::io::no_error_bits);
        f.parse("%02d:%02d:%02d.%03d");
        // Ticks are scaled to microseconds, then cut to milliseconds: with a million ticks per
        // second, 123456 prints as 123.
        f % t.hours() % t.minutes() % t.seconds() %
            (t.fractional_seconds() * 1000000 / boost::posix_time::time_duration::ticks_per_second() / 1000);
        return f.str();
    } catch (...) {
        return "No Time";
    }
}

void OutputDebugString(const char* text) {
    if (!text) return;
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void RelTrace(LogLevel level, const char* function, const char* message) {
    FILE* file = g_logFile.load();
    if (!file) return;
    if (g_logLevel.load() < level) return;

    std::ostringstream threadId;
    threadId.imbue(detail::traceLocale());
    threadId << boost::this_thread::get_id();

    boost::format f(static_cast<const char*>(nullptr), detail::traceLocale());
    f.exceptions(boost::io::no_error_bits);
    if (level <= 0) {
        f.parse("%s %x - %s");
        f % timestamp() % threadId.str() % (message ? message : "");
    } else if (level <= 10) {
        f.parse("%s %x - %d - %s");
        f % timestamp() % threadId.str() % level % (message ? message : "");
    } else {
        f.parse("%s %x - %d - %s: %s");
        f % timestamp() % threadId.str() % level % (function ? function : "") % (message ? message : "");
    }
    std::string line = f.str();
    if (line.empty() || line.back() != '\n') line.push_back('\n');

    // The finished line goes out in one call, so that lines from several threads do not mix within
    // the file.
    std::fwrite(line.data(), 1, line.size(), file);
    std::fflush(file);
    OutputDebugString(line.c_str());
}

_FunctionScopeTracer::_FunctionScopeTracer(const char* function) : m_function(function) {
    RelTrace(20, m_function, "Entering Function: %s", m_function ? m_function : "");
}

_FunctionScopeTracer::~_FunctionScopeTracer() {
    RelTrace(20, m_function, "Leaving Function: %s", m_function ? m_function : "");
}

}  // namespace ravost
