// Special folders of the stand-in platform layer.
//
// The user's folders follow the XDG conventions: Documents is
// $XDG_DOCUMENTS_DIR or ~/Documents, the application data folder is
// $XDG_DATA_HOME or ~/.local/share, and the local application data folder is
// $XDG_STATE_HOME or ~/.local/state. A variable counts only when it holds an
// absolute path; the home folder is $HOME, else the user's entry in the
// password database.
#pragma once

#include "platform/win32/wintypes.h"

constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_FLAG_CREATE = 0x8000;

// Writes the folder (in the file layer's form, '\' separators) into `path`,
// which holds MAX_PATH characters. With `create` (or CSIDL_FLAG_CREATE) a
// missing folder is made with every missing parent, each its owner's only
// (mode 0700, whatever the umask); without it a missing folder fails. FALSE for an unknown folder, a path that does not fit, or a
// folder that cannot be had. `owner` is not used.
BOOL SHGetSpecialFolderPathW(void *owner, LPWSTR path, int csidl, BOOL create);
