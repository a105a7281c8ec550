// Kept apart from the other folder queries: it needs the engine's home-folder
// setting, so only programs that call it link that in.
#include "foundation/CocoaUtil.h"

#include "platform/Folders.h"

void setHomeDir(const wchar_t* folder);

void setHomeDirToTemporaryDirectory() { setHomeDir(expand(platform::temporaryFolder()).c_str()); }
