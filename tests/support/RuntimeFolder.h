#pragma once

namespace testsupport {

// Gives this program a private runtime folder ($XDG_RUNTIME_DIR, mode 0700)
// for the rest of its life when it has none, removed at exit. Without one,
// Qt's GUI start-up makes $TMPDIR/runtime-<user> and leaves it behind.
void privateRuntimeFolderWhenUnset();

}  // namespace testsupport
