/*
 * Keeps two tables, forms sorted by name hash and one flat list of controls, and turns them into
 * positions and sizes of child frames. Loading or registering a form appends its controls as one
 * run; binding it to a frame writes the index of each matching entry into the child, where the
 * layout queries read it back. Frames remember a form by hash because insertion moves form
 * indices, while control indices stay valid because that list only grows until shutdown. A child
 * missing at binding is skipped, so bind after the children exist.
 */
#include "engine/frame/frameform.h"

#include <cmath>

#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/services/profile.h"
#include "engine/frame/frameint.h"

namespace {

// A form: its name hash, default size and the run of its controls.
struct FormSpec {
    u32 nameHash;
    i16 defWidth;
    i16 defHeight;
    // A 16-bit index into s_ctlSpecs: a run can start at 65535 at the latest, though it may extend
    // past that.
    u16 firstCtl;
    u16 ctlCount;
};

// A control of a form: the child's name hash (file forms) or control code
// (registered forms) and where the child goes.
struct CtlSpec {
    u32 key;
    u32 formHash;
    u32 flags;
    i16 x;
    i16 y;
    u16 width;
    u16 height;
    u16 minWidth;
    u16 minHeight;
};

static_assert(sizeof(FormSpec) == 12);
static_assert(sizeof(CtlSpec) == 24);

// Sorted by name hash.
CArray<FormSpec> s_dlgSpecs;
// Each form's controls contiguous from its firstCtl.
CArray<CtlSpec> s_ctlSpecs;

const u32 NO_FORM = 0xFFFFFFFFu;
// The largest u16, so a run's start and its length must each stay at or below it.
const u32 MAX_CONTROLS = 0xFFFF;

// Index of the form, or of the place where it would be inserted.
bool FindForm(u32 nameHash, u32 *index) {
    // Lower-bound search over [lo, hi). With hashes 10, 20, 30, looking for 25 ends at index 2,
    // where 25 belongs; looking for 40 ends at 3, one past the last entry.
    u32 lo = 0, hi = s_dlgSpecs.Count();
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (s_dlgSpecs[mid].nameHash < nameHash)
            lo = mid + 1;
        else
            hi = mid;
    }
    *index = lo;
    // The bounds test comes first because lo equals Count() for an empty table or a hash above all
    // others.
    return lo < s_dlgSpecs.Count() && s_dlgSpecs[lo].nameHash == nameHash;
}

// `at` has to come from FindForm for the same hash, or the table loses its order. Later forms move
// up one place, so indices and pointers to forms taken before the call must not be used after it.
FormSpec *InsertForm(u32 at, const FormSpec &record) {
    ArrayAddCount(s_dlgSpecs, 1);
    // Runs from the end down, so each record is copied before its place is overwritten.
    for (u32 i = s_dlgSpecs.Count() - 1; i > at; --i)
        s_dlgSpecs[i] = s_dlgSpecs[i - 1];
    s_dlgSpecs[at] = record;
    return &s_dlgSpecs[at];
}

// A value brought into its field; a value outside it is logged, since the
// form would otherwise place its control somewhere quite different.
i64 Clamp(i64 value, i64 lo, i64 hi, const char16_t *form, const char16_t *what) {
    // Both limits are allowed values. The 64-bit type takes signed and unsigned 32-bit inputs
    // without wrapping: a position of 40000 becomes 32767, where a bare cast to i16 would make it
    // -25536.
    if (value >= lo && value <= hi)
        return value;
    i64 clamped = value < lo ? lo : hi;
    LogMsg(2, u"Frame: Form '%s' value %s %lld is out of range; using %lld", form, what, (long long)value,
           (long long)clamped);
    return clamped;
}

i16 ClampPosition(i64 value, const char16_t *form, const char16_t *what) {
    return (i16)Clamp(value, -32768, 32767, form, what);
}

// Default sizes share the signed 16-bit type of positions but may not be negative: -5 becomes 0.
i16 ClampDefSize(i64 value, const char16_t *form, const char16_t *what) {
    return (i16)Clamp(value, 0, 32767, form, what);
}

u16 ClampExtent(i64 value, const char16_t *form, const char16_t *what) {
    return (u16)Clamp(value, 0, 65535, form, what);
}

// Letters may come in any order and may repeat, and unknown ones are ignored. A null or empty
// string gives 0, which FormCoordinate takes as centred on both axes.
u32 ParseLetters(const char16_t *letters) {
    u32 flags = 0;
    for (const char16_t *c = letters; c && *c; ++c) {
        // Setting bit 0x20 folds ASCII capitals to small letters: 'R' (0x52) becomes 'r' (0x72).
        // The letters RB thus give 0x4 | 0x1 = 0x5.
        switch (*c | 0x20) {
        case u'b':
            flags |= FORM_BOTTOM;
            break;
        case u'l':
            flags |= FORM_LEFT;
            break;
        case u'r':
            flags |= FORM_RIGHT;
            break;
        case u't':
            flags |= FORM_TOP;
            break;
        case u's':
            flags |= FORM_SCREEN;
            break;
        default:
            break;
        }
    }
    return flags;
}

void LogLoadFailure(const char16_t *fileName) {
    u32 fileId = ExtractArchiveFileId(fileName);
    if (fileId)
        LogMsg(2, u"Frame: Failed to load form file %#08x", fileId);
    else
        LogMsg(2, u"Frame: Failed to load form file %s", fileName);
}

// Adds the controls of one section to the form at index `formIndex`.
void LoadControls(HProfile profile, const char16_t *section, u32 formIndex) {
    const u32 formHash = s_dlgSpecs[formIndex].nameHash;
    const u32 first = s_dlgSpecs[formIndex].firstCtl;
    const i16 defWidth = s_dlgSpecs[formIndex].defWidth;
    const i16 defHeight = s_dlgSpecs[formIndex].defHeight;
    HProfKeyEnum keys = ProfileKeyEnumCreate(profile, section);
    while (const char16_t *key = ProfileKeyEnumNext(keys)) {
        // DefSize belongs to the form and was read before this call; it must not become a control.
        if (!StrCmpI(key, u"DefSize"))
            continue;
        u32 hash = StrHashI(key);
        bool duplicate = false;
        // Only this form's run is searched, so the same child name may appear in several forms.
        // Within one form the first key wins.
        for (u32 i = first; i < s_ctlSpecs.Count(); ++i)
            duplicate = duplicate || s_ctlSpecs[i].key == hash;
        if (duplicate) {
            LogMsg(2,
                   u"Frame: Control key '%s' in form '%s' hashes to the same value as another key in the same "
                   u"section.",
                   key, section);
            continue;
        }
        // Keeps the run short enough for ctlCount: after 65535 controls further keys are skipped,
        // while those already added stay.
        if (s_ctlSpecs.Count() - first >= MAX_CONTROLS || s_ctlSpecs.Count() >= MAX_CONTROLS + first) {
            LogMsg(2, u"Frame: Form '%s' has too many controls; '%s' is skipped", section, key);
            continue;
        }
        CtlSpec ctl = {};
        ctl.key = hash;
        ctl.formHash = formHash;
        ctl.flags = ParseLetters(ProfileGetString(profile, section, key, u"", 4));
        ctl.x = ClampPosition(ProfileGetInt(profile, section, key, 0, 0), section, u"x");
        ctl.y = ClampPosition(ProfileGetInt(profile, section, key, 0, 1), section, u"y");
        ctl.width = ClampExtent(ProfileGetInt(profile, section, key, 0, 2), section, u"width");
        ctl.height = ClampExtent(ProfileGetInt(profile, section, key, 0, 3), section, u"height");
        ctl.minWidth = ClampExtent(ProfileGetInt(profile, section, key, 0, 5), section, u"minimum width");
        ctl.minHeight = ClampExtent(ProfileGetInt(profile, section, key, 0, 6), section, u"minimum height");
        // A control anchored to the near edge alone never uses the form's default size, so 0 is
        // fine there. Far, centred and stretched controls subtract it, and a 0 would put them off.
        // The message does not stop the control from being added.
        if (!(ctl.flags & FORM_SCREEN)) {
            if ((ctl.flags & (FORM_LEFT | FORM_RIGHT)) != FORM_LEFT && defWidth == 0)
                LogMsg(2, u"Control '%s' in form '%s' requires a non-zero 'DefSize' width value", key, section);
            if ((ctl.flags & (FORM_TOP | FORM_BOTTOM)) != FORM_TOP && defHeight == 0)
                LogMsg(2, u"Control '%s' in form '%s' requires a non-zero 'DefSize' height value", key, section);
        }
        ArrayAdd(s_ctlSpecs, ctl);
    }
    HandleRelease(keys);
    // No form is inserted during the loop, so the index still names this form.
    s_dlgSpecs[formIndex].ctlCount = (u16)(s_ctlSpecs.Count() - first);
}

// The form bound to a frame; asserts that a bound form exists.
const FormSpec *BoundForm(const Frame *frame) {
    u32 index;
    if (!FindForm(frame->form.m_formHash, &index))
        AssertFail("dlgSpec", __FILE__, __LINE__);
    return &s_dlgSpecs[index];
}

// The frame's control entry, or null.
const CtlSpec *ControlOf(const Frame *frame) {
    ASSERT(frame);
    // A negative index is the unplaced state set by IFrameFormConstruct. An index past the end can
    // be left over from before IFrameFormShutdown emptied the table.
    if (frame->form.m_ctlSpec < 0)
        return nullptr;
    if (!((u32)frame->form.m_ctlSpec < s_ctlSpecs.Count()))
        AssertFail("m_ctlSpec < s_ctlSpecs.Count()", __FILE__, __LINE__);
    return &s_ctlSpecs[(u32)frame->form.m_ctlSpec];
}

// Finds the form that owns the entry, which need not be the one the parent is bound to now:
// rebinding the parent leaves the entries of children the new form does not name.
const FormSpec &FormOf(const CtlSpec &ctl) {
    u32 index;
    if (!FindForm(ctl.formHash, &index))
        AssertFail("dlgSpec", __FILE__, __LINE__);
    return s_dlgSpecs[index];
}

// The parent size the control is measured against: the screen's for a
// control placed on the whole screen.
void ParentExtent(const CtlSpec &ctl, const float parentSize[2], i32 out[2]) {
    // The screen size is rounded to the nearest whole unit, the parent's size is cut to its whole
    // part: 799.6 gives 800 for a screen and 799 for a parent.
    if (ctl.flags & FORM_SCREEN) {
        MathVec2 screen;
        FrameGetScreenSize(&screen);
        out[0] = (i32)std::nearbyint(screen.x);
        out[1] = (i32)std::nearbyint(screen.y);
    } else {
        out[0] = (i32)parentSize[0];
        out[1] = (i32)parentSize[1];
    }
}

// One coordinate: kept from the near edge, from the far edge, or from the
// centre of the parent.
i32 FormCoordinate(bool nearEdge, bool farEdge, i32 given, i32 givenExtent, i32 parent, i32 form, i32 own) {
    // The near edge wins when both are set; FormExtent then does the stretching.
    if (nearEdge)
        return given;
    // Keeps the gap to the far edge. At 300 with extent 80 in a form 400 wide the gap is 20; a
    // parent 500 wide and an own size of 80 give 300 + 80 + 500 - 400 - 80 = 400, again 20 from
    // the edge.
    if (farEdge)
        return given + givenExtent + parent - form - own;
    // Keeps the distance between the two centres. At 160 with extent 80, form 400, parent 500 and
    // own size 80 this gives 40 + 250 + 160 - 200 - 40 = 210, centred as before. Each half is
    // rounded on its own, so odd sizes can be off by a unit.
    return givenExtent / 2 + parent / 2 + given - form / 2 - own / 2;
}

// Stretches only between two anchored edges, by as much as the parent exceeds the form: 380 in a
// form of 400 becomes 480 in a parent of 500. A given extent of 0 stays 0. In a parent of 10 the
// sum is -10 and the answer 1.
i32 FormExtent(bool nearEdge, bool farEdge, i32 givenExtent, i32 parent, i32 form) {
    if (!(nearEdge && farEdge) || givenExtent == 0)
        return givenExtent;
    i32 extent = givenExtent + parent - form;
    return extent < 1 ? 1 : extent;
}

Frame *FormFrame(FrameId frameId) {
    return frameId ? IFrameFromId(frameId) : FrameGetRoot();
}

} // namespace

// The two values are independent: m_ctlSpec places this frame within its parent, m_formHash names
// the form that places its children.
void IFrameFormConstruct(Frame *frame) {
    frame->form.m_ctlSpec = -1;
    frame->form.m_formHash = NO_FORM;
}

// Frames are not touched, so a placed one keeps an index into the emptied table; its layout must
// not be asked for afterwards.
void IFrameFormShutdown() {
    ArrayClear(s_dlgSpecs);
    ArrayClear(s_ctlSpecs);
}

void FrameLoadForms(const char16_t *fileName) {
    if (!fileName)
        AssertFail("filename", __FILE__, __LINE__);
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, fileName)) {
        LogLoadFailure(fileName);
        HandleRelease(profile);
        return;
    }
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t *section = ProfileSectionEnumNext(sections)) {
        u32 hash = StrHashI(section);
        u32 at;
        // The form already present wins, whether it came from this file, an earlier one or from
        // code, and the new section is dropped whole.
        if (FindForm(hash, &at)) {
            LogMsg(2, u"Frame: Form '%s' hashes to same value as an existing form.", section);
            continue;
        }
        // firstCtl has to hold the current count: 65535 controls still admit one more form, 65536
        // do not.
        if (s_ctlSpecs.Count() > MAX_CONTROLS) {
            LogMsg(2, u"Frame: Form '%s' does not fit the control table; skipped", section);
            continue;
        }
        FormSpec form = {};
        form.nameHash = hash;
        form.defWidth = ClampDefSize(ProfileGetInt(profile, section, u"DefSize", 0, 0), section, u"DefSize width");
        form.defHeight =
            ClampDefSize(ProfileGetInt(profile, section, u"DefSize", 0, 1), section, u"DefSize height");
        form.firstCtl = (u16)s_ctlSpecs.Count();
        // The record goes in before its controls because LoadControls reads the hash, default size
        // and firstCtl from the table and writes ctlCount back.
        InsertForm(at, form);
        LoadControls(profile, section, at);
    }
    HandleRelease(sections);
    HandleRelease(profile);
}

void FrameRegisterForm(FrameId frameId, const char16_t *formName, const i32 defSize[2], u32 controlCount,
                       const FrameFormCtl *controls) {
    if (!formName)
        AssertFail("formName", __FILE__, __LINE__);
    if (!controlCount)
        AssertFail("formControlCount", __FILE__, __LINE__);
    if (!controls)
        AssertFail("formControls", __FILE__, __LINE__);
    ASSERT(defSize);
    u32 hash = StrHashI(formName);
    u32 at;
    // The size and controls passed for a form already present are ignored.
    if (FindForm(hash, &at)) {
        // Either the same form registered again, or another name with the
        // same hash: the existing form is the one bound either way.
        LogMsg(2, u"Frame: Form '%s' is already registered or hashes to same value as an existing form.",
               formName);
    } else if (s_ctlSpecs.Count() > MAX_CONTROLS || controlCount > MAX_CONTROLS ||
               s_ctlSpecs.Count() + controlCount > MAX_CONTROLS + 1) {
        // 65000 controls present and 536 new ones are accepted, 537 new ones are refused. Testing
        // each count by itself first keeps their sum from wrapping. A refusal leaves the frame's
        // previous binding in place.
        LogMsg(2, u"Frame: Form '%s' does not fit the control table; not registered", formName);
        return;
    } else {
        FormSpec form = {};
        form.nameHash = hash;
        form.defWidth = ClampDefSize(defSize[0], formName, u"DefSize width");
        form.defHeight = ClampDefSize(defSize[1], formName, u"DefSize height");
        form.firstCtl = (u16)s_ctlSpecs.Count();
        form.ctlCount = (u16)controlCount;
        InsertForm(at, form);
        for (u32 i = 0; i < controlCount; ++i) {
            const FrameFormCtl &src = controls[i];
            CtlSpec ctl = {};
            ctl.key = src.code;
            ctl.formHash = hash;
            // The added flag makes FrameSetForm look the child up by control code; a key from a
            // form file is a name hash.
            ctl.flags = src.flags | FORM_REGISTERED;
            ctl.x = ClampPosition(src.x, formName, u"x");
            ctl.y = ClampPosition(src.y, formName, u"y");
            ctl.width = ClampExtent(src.width, formName, u"width");
            ctl.height = ClampExtent(src.height, formName, u"height");
            ctl.minWidth = ClampExtent(src.minWidth, formName, u"minimum width");
            ctl.minHeight = ClampExtent(src.minHeight, formName, u"minimum height");
            ArrayAdd(s_ctlSpecs, ctl);
        }
    }
    FrameSetForm(frameId, formName);
}

void FrameSetForm(FrameId frameId, const char16_t *formName) {
    if (!formName)
        AssertFail("formName", __FILE__, __LINE__);
    Frame *frame = FormFrame(frameId);
    u32 index;
    // An unknown name leaves the earlier binding and the children's entries as they are.
    if (!FindForm(StrHashI(formName), &index))
        return;
    const FormSpec form = s_dlgSpecs[index];
    frame->form.m_formHash = form.nameHash;
    for (u32 i = form.firstCtl; i < (u32)form.firstCtl + form.ctlCount; ++i) {
        const CtlSpec &ctl = s_ctlSpecs[i];
        Frame *child = (ctl.flags & FORM_REGISTERED) ? IFrameGetChild(frame, (i32)ctl.key)
                                                      : IFrameFindByName(frame, ctl.key);
        if (!child)
            continue;
        // A child has room for one entry, so the form bound last that names it decides its place.
        child->form.m_ctlSpec = (i32)i;
        IFrameQueueLayout(child, true);
    }
}

bool FrameFormHasControl(const Frame *frame) {
    return ControlOf(frame) != nullptr;
}

void FrameFormGetDefSize(const Frame *frame, i32 size[2]) {
    ASSERT(frame && size);
    size[0] = size[1] = 0;
    // Tested first because BoundForm asserts when the hash is not in the table.
    if (frame->form.m_formHash == NO_FORM)
        return;
    const FormSpec *form = BoundForm(frame);
    size[0] = form->defWidth;
    size[1] = form->defHeight;
}

void FrameFormGetMinSize(const Frame *frame, i32 size[2]) {
    ASSERT(size);
    size[0] = size[1] = 0;
    // FrameFormGetSize does not apply this minimum to its answer, so that is left to the caller.
    if (const CtlSpec *ctl = ControlOf(frame)) {
        size[0] = ctl->minWidth;
        size[1] = ctl->minHeight;
    }
}

void FrameFormGetPosition(const Frame *frame, const float parentOrigin[2], const float parentSize[2],
                          const float ownSize[2], float position[2]) {
    ASSERT(parentOrigin && parentSize && ownSize && position);
    position[0] = position[1] = 0.0f;
    const CtlSpec *ctl = ControlOf(frame);
    if (!ctl)
        return;
    const FormSpec &form = FormOf(*ctl);
    i32 parent[2];
    ParentExtent(*ctl, parentSize, parent);
    // ownSize is the size the frame really has, which may differ from the entry's extent. Far and
    // centred anchoring use both, so the frame keeps to its edge or centre at whatever size it
    // has.
    i32 x = FormCoordinate(ctl->flags & FORM_LEFT, ctl->flags & FORM_RIGHT, ctl->x, ctl->width, parent[0],
                           form.defWidth, (i32)ownSize[0]);
    i32 y = FormCoordinate(ctl->flags & FORM_TOP, ctl->flags & FORM_BOTTOM, ctl->y, ctl->height, parent[1],
                           form.defHeight, (i32)ownSize[1]);
    // The coordinates so far count from the screen's corner; taking off the parent's origin makes
    // them relative to the parent. 900 on the screen with a parent at 250 gives 650.
    if (ctl->flags & FORM_SCREEN) {
        x -= (i32)parentOrigin[0];
        y -= (i32)parentOrigin[1];
    }
    position[0] = (float)x;
    position[1] = (float)y;
}

void FrameFormGetSize(const Frame *frame, const float parentSize[2], float size[2]) {
    ASSERT(parentSize && size);
    size[0] = size[1] = 0.0f;
    const CtlSpec *ctl = ControlOf(frame);
    if (!ctl)
        return;
    const FormSpec &form = FormOf(*ctl);
    i32 parent[2];
    ParentExtent(*ctl, parentSize, parent);
    size[0] = (float)FormExtent(ctl->flags & FORM_LEFT, ctl->flags & FORM_RIGHT, ctl->width, parent[0],
                                form.defWidth);
    size[1] = (float)FormExtent(ctl->flags & FORM_TOP, ctl->flags & FORM_BOTTOM, ctl->height, parent[1],
                                form.defHeight);
}
