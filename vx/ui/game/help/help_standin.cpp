// Stand-ins of the help guide's and the person notifications' contexts (see
// help_standin.h).
#include "vx/ui/game/help/help_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"

namespace HelpGuide {
namespace {
bool s_context;
} // namespace

void ContextCreate() {
    if (s_context)
        AssertFail("!HelpGuide::s_context", __FILE__, __LINE__);
    s_context = true;
}
void ContextDestroy() {
    s_context = false;
}
void ContextReset() {
}
bool ContextExists() {
    return s_context;
}
} // namespace HelpGuide

namespace Person {
namespace {
bool s_context;
} // namespace

void ContextCreate() {
    if (s_context)
        AssertFail("!Person::s_context", __FILE__, __LINE__);
    s_context = true;
}
void ContextDestroy() {
    s_context = false;
}
void ContextReset() {
}
bool ContextExists() {
    return s_context;
}
} // namespace Person
