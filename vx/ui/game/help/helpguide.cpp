// The help guide's context (see helpguide.h).
#include "vx/ui/game/help/helpguide.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "engine/frame/framedispatch.h"
#include "vx/const/const.h"
#include "vx/mission/missionmap.h"

namespace {

constexpr int LOG_WARNING = 2;

// One remembered map or skill; a skill leaves the kind 0.
struct Recent {
    CLink link;
    u32 id = 0;
    u32 kind = 0;
};

// The context: its two lists, most recent first.
struct Context {
    CListDecl<Recent, &Recent::link> maps;
    CListDecl<Recent, &Recent::link> skills;
};

Context *s_context;

Context *Get() {
    if (!s_context)
        AssertFail("HelpGuide::s_context", __FILE__, __LINE__);
    return s_context;
}

void FreeAll(CList<Recent> *list) {
    while (Recent *node = list->Head()) {
        list->ListUnlink(node);
        delete node;
    }
}

// Moves {id, kind} to the front of `list`, or links a new node there (the
// oldest freed when `limit` are held). False when it was at the front
// already: nothing changed.
bool AddRecent(CList<Recent> *list, u32 limit, u32 id, u32 kind) {
    Recent *head = list->Head();
    if (head && head->id == id && head->kind == kind)
        return false;
    u32 count = 0;
    for (Recent *node = head; node; node = list->Next(node), ++count) {
        if (node->id == id && node->kind == kind) {
            list->ListAddHead(node);
            return true;
        }
    }
    if (count >= limit) {
        Recent *oldest = list->Tail();
        list->ListUnlink(oldest);
        delete oldest;
    }
    Recent *node = new Recent();
    node->id = id;
    node->kind = kind;
    list->ListAddHead(node);
    return true;
}

} // namespace

void HelpGuideCreate() {
    if (s_context)
        AssertFail("!HelpGuide::s_context", __FILE__, __LINE__);
    s_context = new Context();
}

// The game context destroys its sub-contexts whether or not it was made:
// with none, nothing happens.
void HelpGuideDestroy() {
    if (!s_context)
        return;
    HelpGuideInvalidate();
    delete s_context;
    s_context = nullptr;
}

void HelpGuideInvalidate() {
    Context *context = Get();
    FreeAll(&context->maps);
    FreeAll(&context->skills);
}

bool HelpGuideExists() {
    return s_context != nullptr;
}

void HelpGuideAddRecentMap(u32 mapId, u32 mapKind) {
    Context *context = Get();
    if (mapId >= MISSIONS || mapKind > HELP_GUIDE_MAP_GAME) {
        LOG_MSG_ONCE(LOG_WARNING, "Help guide: map %u of kind %u is not a map of the game; not noted", mapId,
                     mapKind);
        return;
    }
    if (AddRecent(&context->maps, HELP_GUIDE_RECENT_MAPS, mapId, mapKind))
        FrameBroadcast(UI_MSG_HELP_GUIDE_RECENT_MAPS, nullptr, nullptr);
}

void HelpGuideAddRecentSkill(u32 skillId) {
    Context *context = Get();
    if (skillId >= CONST_SKILLS) {
        LOG_MSG_ONCE(LOG_WARNING, "Help guide: skill %u is not a skill of the game; not noted", skillId);
        return;
    }
    if (AddRecent(&context->skills, HELP_GUIDE_RECENT_SKILLS, skillId, 0))
        FrameBroadcast(UI_MSG_HELP_GUIDE_RECENT_SKILLS, nullptr, nullptr);
}

u32 HelpGuideGetRecentMaps(HelpGuideMap *out, u32 capacity) {
    const Context *context = Get();
    u32 count = 0;
    for (const Recent *node = context->maps.Head(); node; node = context->maps.Next(node), ++count)
        if (count < capacity)
            out[count] = {node->id, node->kind};
    return count;
}

u32 HelpGuideGetRecentSkills(u32 *out, u32 capacity) {
    const Context *context = Get();
    u32 count = 0;
    for (const Recent *node = context->skills.Head(); node; node = context->skills.Next(node), ++count)
        if (count < capacity)
            out[count] = node->id;
    return count;
}
