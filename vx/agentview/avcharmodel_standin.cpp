// Stand-in of the character's composite model (see avcharmodel_standin.h).
#include "vx/agentview/avcharmodel_standin.h"

#include "base/rtl/file.h"
#include "vx/char/cli/chclicontext.h"

// Picks one of two model files by whether the class's base bits equal the player base, then
// creates the model at the position with creation flags 0.
HModel AvCharModelStandinCreate(u32 charClass, const MathVec3 &position) {
    const bool player = (charClass & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE;
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(player ? AV_STANDIN_PLAYER_MODEL_FILE : AV_STANDIN_MONSTER_MODEL_FILE, name);
    return ModelCreateEx(name, &position, 0, nullptr);
}
