#pragma once

#include <functional>

namespace OVD {

class AppControllerDelegate;

// The daemon's whole run: single-instance check (a second start forwards its
// words to the running daemon), signal handling, log, controller in the role
// the factory makes, event loop and the ordered shutdown. Returns the exit
// status.
int runDaemon(int argc, char** argv, const std::function<AppControllerDelegate*()>& makeDelegate);

}  // namespace OVD
