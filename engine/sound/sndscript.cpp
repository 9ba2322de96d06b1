// Sound scripts: the compiled code, the contexts of script sounds, the
// interpreter and the script queue, and the value and callback tables that
// scripts and the game share.
#include "engine/sound/sndscript.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/initorder.h"
#include "base/rtl/path.h"
#include "base/rtl/priq.h"
#include "base/rtl/random.h"
#include "base/rtl/str.h"
#include "engine/sound/sndcategory.h"
#include "engine/sound/sndsound.h"
#include "engine/sound/soundplay.h"

namespace {

// Runs the small stack programs behind script sounds. SndScriptCodeCreate reads commands and file
// names from a RIFF into a code object, and SndScriptContextCreate gives a script its own stack,
// locals and values over that code. SoundRunScripts takes due sounds from the queue, SndScriptRun
// steps each until it waits, ends or reaches the command limit, and the returned delay sets the
// next turn, with 0 destroying the sound. Commands build up one SoundInfo, which PLAY turns into a
// child sound or music. Scripts also share a value table, callbacks, the music state and one
// random generator.
constexpr u32 SCRIPT_CODE_KEY = HandleMakeKey("scod");
constexpr u32 SCRIPT_CONTEXT_KEY = HandleMakeKey("sctx");
constexpr u32 SCRIPT_STACK = 32;
constexpr u32 SCRIPT_LOCALS = 32;
constexpr u32 SCRIPT_PATH_CHARS = 260;
// The flags a script's sounds keep from the script sound: the handleless
// mark, level, no interrupt and priority.
constexpr u32 SCRIPT_KEPT_FLAGS = SND_FLAG_HANDLELESS | SND_FLAG_LEVEL | SND_FLAG_NO_INTERRUPT | SND_FLAG_PRIORITY;
// One past the last index of SCRIPT_3D_FLAGS: the category's 3D mode has not been looked up yet.
constexpr u32 SCRIPT_3D_UNSET = 3;
// Indexed by 3D mode: 0 adds nothing, 1 places the sound in the world with a range, 2 also lets it
// move.
constexpr u32 SCRIPT_3D_FLAGS[3] = {0, SND_FLAG_3D | SND_FLAG_HAS_RANGE,
                                    SND_FLAG_3D | SND_FLAG_HAS_RANGE | SND_FLAG_MOVABLE};
constexpr i32 SCRIPT_MAX_WAIT_MS = 300000;
constexpr u32 SCRIPT_MAX_FADE_TYPE = SND_NUM_TYPES;

// A keyed value; the key is its own hash.
struct SndValue {
    u32 m_key;
    i32 m_value;
    CHashLink m_link;
};
typedef CHashDecl<SndValue, &SndValue::m_link> SndValueTable;

struct SndCallback {
    u32 m_key;
    void (*m_fn)(void *);
    void *m_user;
    CHashLink m_link;
};

// Adds the key or overwrites its value, so a key has at most one record in a table.
void TableSet(SndValueTable *table, u32 key, i32 value) {
    SndValue *record = table->HashFindDword(key, &SndValue::m_key);
    if (!record) {
        record = new SndValue;
        record->m_key = key;
        table->HashAdd(record, HashDword(key));
    }
    record->m_value = value;
}

// A key that was never set reads as 0, so a script cannot tell it from one set to 0.
i32 TableGet(const SndValueTable *table, u32 key) {
    const SndValue *record = table->HashFindDword(key, &SndValue::m_key);
    return record ? record->m_value : 0;
}

// The loop ends because deleting a record also takes its link out of the table, which brings up a
// new head.
void TableFree(SndValueTable *table) {
    while (SndValue *record = table->Head())
        delete record;
}

class CScriptCode final : public CRefObject {
public:
    CArray<u8> m_code{256};
    CArray<char16_t> m_names{128};
    // Offsets in m_names where each complete name begins: the names "a" and "bc" are stored as a,
    // 0, b, c, 0 and give starts 0 and 2.
    CArray<u32> m_starts{64};
    char16_t m_directory[SCRIPT_PATH_CHARS] = {};
};

// The running state of one script. It owns the handles in m_children and m_music and its duplicate
// of the code handle, and the destructor releases them all.
class CScriptContext final : public CRefObject {
public:
    ~CScriptContext() override;

    HSndScriptCode m_codeHandle = nullptr;
    // Borrowed from m_codeHandle: the pointer is good for as long as that handle is held.
    CScriptCode *m_code = nullptr;
    // The settings for the next sound. Commands change them step by step and PLAY uses them.
    SoundInfo m_info = {};
    CArray<HSound> m_children{64};
    HMusic m_music = nullptr;
    // Set by the ENVIRONMENT command and cleared by SndScriptTakeEnvironment, so one selection is
    // reported once, while the index stays readable.
    i32 m_environmentSelected = 0;
    i32 m_environmentIndex = 0;
    // The flags that info returns to after each PLAY, fixed when the context is created.
    u32 m_baseFlags = 0;
    u32 m_mode3d = SCRIPT_3D_UNSET;
    // Byte offset of the next command; -1 means the script has stopped, though its children may
    // still play.
    i32 m_pc = 0;
    u32 m_stackCount = 0;
    i32 m_stack[SCRIPT_STACK] = {};
    i32 m_locals[SCRIPT_LOCALS] = {};
    SndValueTable m_values;
};

struct ScriptState {
    RandomLcg random = {};
};
ScriptState s_script;
SndValueTable s_values VX_INIT_PRIORITY(VX_INIT_ENGINE);
CHashDecl<SndCallback, &SndCallback::m_link> s_callbacks VX_INIT_PRIORITY(VX_INIT_ENGINE);
// Script sounds by due time (sound clock ms, compared by signed difference),
// the earliest on top.
CPriQDecl<CSoundImp, &CSoundImp::m_scriptLink> s_scriptQueue VX_INIT_PRIORITY(VX_INIT_ENGINE);

void ReleaseMusic(CScriptContext *c) {
    if (c->m_music)
        HandleRelease(c->m_music);
    c->m_music = nullptr;
}

// The children's handles and the music's go; a one-shot child plays on, a
// looping child and the music stop.
void ReleaseChildren(CScriptContext *c) {
    for (HSound child : c->m_children)
        HandleRelease(child);
    ArrayTruncate(c->m_children, 0);
    ReleaseMusic(c);
}

// Whether the script still waits for something it started.
bool HasChildren(const CScriptContext *c) {
    return c->m_children.Count() || c->m_music;
}

CScriptContext::~CScriptContext() {
    ReleaseChildren(this);
    TableFree(&m_values);
    if (m_codeHandle)
        HandleRelease(m_codeHandle);
}

CScriptContext *Context(HSndScriptContext handle) {
    auto *c = (CScriptContext *)HandleFind(handle, SCRIPT_CONTEXT_KEY);
    ASSERT(c);
    return c;
}

// A random value between the smaller and the larger of a and b, both
// included.
i32 RandomBetween(i32 a, i32 b) {
    const i32 lo = a < b ? a : b, hi = a < b ? b : a;
    // Unsigned subtraction holds spans that i32 cannot: -2000000000 to 2000000000 gives
    // 4000000000. For 5 and -3, lo is -3 and span is 8, so the result is -3 plus 0 to 8.
    const u32 span = (u32)hi - (u32)lo;
    // The full i32 range has 2^32 values, a count that does not fit in u32, so the generator's
    // number is taken directly.
    if (span == 0xFFFFFFFFu)
        return (i32)RandomLcgNext(&s_script.random);
    return (i32)((u32)lo + RandomLcgRange(&s_script.random, 0, span));
}

// --- The interpreter's stack -------------------------------------------------

i32 Pop(CScriptContext *c) {
    // An empty stack yields slot 0 and the count stays 0, so a script that pops too often still
    // reads inside the array.
    if (c->m_stackCount == 0)
        return c->m_stack[0];
    return c->m_stack[--c->m_stackCount];
}

// A value out of range becomes lo, not the nearer bound: with -10000 to 0, a popped 50 gives
// -10000.
i32 PopRange(CScriptContext *c, i32 lo, i32 hi) {
    const i32 v = Pop(c);
    return v < lo || v > hi ? lo : v;
}

// A hundredths value as f32, within lo..hi (else lo).
float PopHundredths(CScriptContext *c, float lo, float hi) {
    const float v = (float)Pop(c) / 100.0f;
    return v < lo || v > hi ? lo : v;
}

void Push(CScriptContext *c, i32 v) {
    // A push onto a full stack is dropped, and the 32 values already there stay as they are.
    if (c->m_stackCount < SCRIPT_STACK)
        c->m_stack[c->m_stackCount++] = v;
}

i32 &Top(CScriptContext *c) {
    // On an empty stack slot 0 becomes a real entry, so the reference points into the array and a
    // result written through it can be popped later.
    if (c->m_stackCount == 0)
        c->m_stackCount = 1;
    return c->m_stack[c->m_stackCount - 1];
}

i32 &Local(CScriptContext *c, u32 index) {
    // An index past the last local falls back to local 0, which keeps operand bytes of 32 to 255
    // inside the array.
    return c->m_locals[index < SCRIPT_LOCALS ? index : 0];
}

// File name n of the script, resolved against the script's directory; false
// when n is beyond the list.
bool FileName(const CScriptContext *c, i32 n, char16_t *out) {
    const CScriptCode *code = c->m_code;
    if (n < 0 || (u32)n >= code->m_starts.Count())
        return false;
    const char16_t *name = code->m_names.m_data + code->m_starts[(u32)n];
    // Without a directory the name is used just as the script gives it.
    if (code->m_directory[0])
        PathCombine(out, code->m_directory, name, SCRIPT_PATH_CHARS);
    else
        StrCopy(out, name, SCRIPT_PATH_CHARS);
    return true;
}

void ClearEnvelopes(SoundInfo *info) {
    info->m_volumeEnv = {};
    info->m_pitchEnv = {};
    info->m_panEnv = {};
}

void SetMusicFields(i32 a, i32 b, i32 c) {
    SndMusicState *music = SoundGetMusicState();
    music->m_values[3] = a;
    music->m_values[4] = b;
    music->m_values[5] = c;
}

// The script's music from file n: it takes the place of the script's
// previous music.
void PlayMusic(CScriptContext *c, i32 n) {
    SoundInfo &info = c->m_info;
    info.m_flags = (info.m_flags & ~SND_FLAG_TYPE) | SND_TYPE_MUSIC;
    // The old music goes before the file number is checked, so a number beyond the list leaves the
    // script with no music.
    ReleaseMusic(c);
    char16_t name[SCRIPT_PATH_CHARS];
    if (!FileName(c, n, name))
        return;
    c->m_music = SoundPlayMusic(name, info);
}

void Play(CScriptContext *c, i32 n) {
    SoundInfo &info = c->m_info;
    if ((info.m_flags & SND_FLAG_TYPE) == SND_TYPE_MUSIC) {
        // A script's play of a type-3 sound is its music, from the file.
        info.m_flags |= SND_FLAG_SCRIPT_MUSIC;
        SetMusicFields(0, 0, 0);
        PlayMusic(c, n);
        return;
    }
    // The category is asked once per context. A mode above 2 counts as 0, which keeps m_mode3d a
    // valid index into SCRIPT_3D_FLAGS.
    if (c->m_mode3d == SCRIPT_3D_UNSET) {
        const u32 mode = SoundCategoryFind(info.m_category)->Get3dMode();
        c->m_mode3d = mode < SCRIPT_3D_UNSET ? mode : 0;
        info.m_flags |= SCRIPT_3D_FLAGS[c->m_mode3d];
    }
    char16_t name[SCRIPT_PATH_CHARS];
    if (!FileName(c, n, name))
        return;
    // A sound that could not be created is left out, so m_children holds no null handles and
    // HasChildren does not wait for it.
    if (HSound child = SoundCreate(name, info))
        ArrayAdd(c->m_children, child);
}

void AddFlags3d(CScriptContext *c, i32 m) {
    // Mode 0 and unknown modes add nothing, and a sound that already has a pan takes no 3D flags.
    if (m < 1 || m > 2 || (c->m_info.m_flags & SND_FLAG_HAS_PAN))
        return;
    c->m_info.m_flags |= SCRIPT_3D_FLAGS[m];
}

// Runs the command at the program counter; false when the run ends here
// (*delay is then what it returns, or the script stopped).
bool Step(CScriptContext *c, u32 *delay) {
    const CArray<u8> &code = c->m_code->m_code;
    const u32 pc = (u32)c->m_pc;
    // SndScriptRun has checked that the program counter lies inside the code, so this read needs
    // no check of its own.
    const u8 op = code[pc];
    const u32 bytes = op < SNDCMD_COUNT ? SndScriptCommandBytes(op) : 0;
    // An unknown command has size 0, and a command cut off by the end of the code would read
    // operands past it; both stop the script.
    if (!bytes || pc + bytes > code.Count()) {
        c->m_pc = -1;
        return false;
    }
    const u8 *operand = code.m_data + pc + 1;
    i32 next = (i32)(pc + bytes);
    SoundInfo &info = c->m_info;
    switch (op) {
    case SNDCMD_LOAD:
        Push(c, Local(c, operand[0]));
        break;
    case SNDCMD_STORE:
        // The value is copied and stays on the stack; a script that no longer needs it follows
        // with DROP.
        Local(c, operand[0]) = Top(c);
        break;
    case SNDCMD_PUSH: {
        i32 v;
        // The operand can start at any byte offset, so it is copied instead of being read through
        // an i32 pointer.
        memcpy(&v, operand, 4);
        Push(c, v);
        break;
    }
    case SNDCMD_DROP:
        Pop(c);
        break;
    case SNDCMD_ADD: {
        const i32 b = Pop(c);
        // Added as unsigned so that a large sum wraps, where signed overflow would be undefined.
        Top(c) = (i32)((u32)Top(c) + (u32)b);
        break;
    }
    case SNDCMD_SUB: {
        // The top of the stack is the right operand: pushing 7 and then 2 leaves 5. LESS takes its
        // operands in the same order.
        const i32 b = Pop(c);
        Top(c) = (i32)((u32)Top(c) - (u32)b);
        break;
    }
    case SNDCMD_LESS: {
        const i32 b = Pop(c);
        Top(c) = Top(c) < b ? 1 : 0;
        break;
    }
    case SNDCMD_JUMP_IF_ZERO:
    case SNDCMD_JUMP_IF_NOT_ZERO:
    case SNDCMD_JUMP: {
        // An absolute byte offset into the code, low byte first: the bytes 0x10 and 0x02 jump to
        // 528. A target beyond the code ends the loop in SndScriptRun.
        const i32 target = operand[0] | operand[1] << 8;
        const bool jump = op == SNDCMD_JUMP || (op == SNDCMD_JUMP_IF_ZERO ? Pop(c) == 0 : Pop(c) != 0);
        if (jump)
            next = target;
        break;
    }
    case SNDCMD_END:
        c->m_pc = -1;
        return false;
    case SNDCMD_WAIT: {
        const i32 ms = Pop(c);
        if (ms < 1 || ms > SCRIPT_MAX_WAIT_MS) {
            // A wait outside 1 to 300000 ms stops the script. The delay of 1 keeps the sound
            // queued for one more turn, which then finds nothing to execute and reports whether
            // children remain.
            c->m_pc = -1;
            *delay = 1;
            return false;
        }
        // Stored before returning, so the next run goes on after the wait and does not repeat it.
        c->m_pc = next;
        *delay = (u32)ms;
        return false;
    }
    case SNDCMD_RANDOM: {
        const i32 a = Pop(c), b = Pop(c);
        Push(c, RandomBetween(a, b));
        break;
    }
    case SNDCMD_PLAY:
        Play(c, Pop(c));
        // Flags set by commands last for one PLAY. The envelopes are emptied too, since their keys
        // would otherwise pile up onto the next sound's.
        info.m_flags = c->m_baseFlags;
        ClearEnvelopes(&info);
        break;
    case SNDCMD_PAN:
        info.m_flags |= SND_FLAG_HAS_PAN;
        info.m_pan = PopHundredths(c, -1.0f, 1.0f);
        break;
    case SNDCMD_VOLUME:
        info.m_volumeOffset = SoundVolumeToAttenuation(PopHundredths(c, 0.0f, 1.0f));
        info.m_flags |= SND_FLAG_HAS_VOLUME;
        break;
    case SNDCMD_PITCH:
        info.m_flags |= SND_FLAG_HAS_PITCH;
        info.m_pitch = PopHundredths(c, 0.2f, 2.0f);
        break;
    case SNDCMD_MODE_3D:
        AddFlags3d(c, Pop(c));
        break;
    case SNDCMD_DROP_LEVEL:
        PopRange(c, 0, 4);
        break;
    case SNDCMD_LOOP: {
        // Time 0 asks for a loop without end and any other value for a timed loop. For a
        // handleless script, 0 sets neither loop flag.
        const i32 t = Pop(c);
        info.m_loopTime = (u32)t;
        // A handleless script cannot make a child loop for ever.
        if (!(t == 0 && (c->m_baseFlags & SND_FLAG_HANDLELESS)))
            info.m_flags |= t != 0 ? SND_FLAG_TIMED_LOOP : SND_FLAG_LOOPING;
        break;
    }
    case SNDCMD_VOLUME_KEY: {
        // The value lies above its time on the stack, so a script pushes the time first. The pan
        // and pitch keys follow the same order.
        const i32 v = PopRange(c, -10000, 0);
        const i32 t = Pop(c);
        info.m_flags |= SND_FLAG_VOLUME_ENV | SND_FLAG_HAS_VOLUME;
        info.m_volumeEnv.AddKey(v, (u32)t);
        break;
    }
    case SNDCMD_PAN_KEY: {
        const float v = PopHundredths(c, -1.0f, 1.0f);
        const i32 t = Pop(c);
        info.m_flags |= SND_FLAG_PAN_ENV | SND_FLAG_HAS_PAN;
        info.m_panEnv.AddKey(v, (u32)t);
        break;
    }
    case SNDCMD_PITCH_KEY: {
        const float v = PopHundredths(c, 0.2f, 2.0f);
        const i32 t = Pop(c);
        info.m_flags |= SND_FLAG_PITCH_ENV | SND_FLAG_HAS_PITCH;
        info.m_pitchEnv.AddKey(v, (u32)t);
        break;
    }
    case SNDCMD_VOLUME_MB:
        info.m_volumeOffset = PopRange(c, -10000, 0);
        info.m_flags |= SND_FLAG_HAS_VOLUME;
        break;
    case SNDCMD_CATEGORY: {
        const u32 id = (u32)Pop(c);
        // The old type bits are cleared first because the category's type is OR-ed in below and
        // would mix with them.
        info.m_flags = (info.m_flags & ~SND_FLAG_TYPE) | SND_FLAG_HAS_CATEGORY;
        info.m_category = id;
        info.m_flags |= SoundCategoryFind(id)->GetSoundType() & SND_FLAG_TYPE;
        break;
    }
    case SNDCMD_PUSH_CONTEXT_A:
        Push(c, SoundGetContextValue());
        break;
    case SNDCMD_PLAY_MUSIC: {
        const i32 n = Pop(c);
        // The file number is on top with the three music values beneath it. They are stored before
        // the music starts.
        const i32 a = Pop(c), b = Pop(c), d = Pop(c);
        SetMusicFields(a, b, d);
        PlayMusic(c, n);
        break;
    }
    case SNDCMD_WAIT_CHILDREN:
        // The program counter stays on this command, so each later run tests again and goes on
        // once the children and the music are gone.
        if (HasChildren(c)) {
            *delay = SND_SCRIPT_WAIT_CHILDREN_MS;
            return false;
        }
        break;
    case SNDCMD_EQUAL: {
        const i32 b = Pop(c);
        Top(c) = Top(c) == b ? 1 : 0;
        break;
    }
    case SNDCMD_ENVIRONMENT:
        c->m_environmentIndex = Pop(c);
        c->m_environmentSelected = 1;
        break;
    case SNDCMD_MUSIC_PLAYING:
        Push(c, c->m_music && MusicIsPlaying(c->m_music) ? 1 : 0);
        break;
    case SNDCMD_STOP_MUSIC:
        MusicStopAll();
        break;
    case SNDCMD_SET_CONTEXT:
        // Sets context value A and puts B back to 0 in the same step.
        SoundSetContextValues(Pop(c), 0);
        break;
    case SNDCMD_PUSH_PRIORITY:
        Push(c, (i32)(info.m_flags & SND_FLAG_PRIORITY));
        break;
    case SNDCMD_PUSH_CONTEXT_B:
        Push(c, SoundGetValue(SND_KEY_CONTEXT_B));
        break;
    case SNDCMD_TEST_CONTEXT_B: {
        const i32 n = Pop(c);
        // Pushes the bit itself, not 1: with n = 3 and a value of 10 the result is 8. Masking n
        // with 31 keeps the shift within the width of u32.
        Push(c, (i32)((1u << ((u32)n & 31)) & (u32)SoundGetValue(SND_KEY_CONTEXT_B)));
        break;
    }
    case SNDCMD_LEVEL:
        info.m_flags |= SND_FLAG_LEVEL;
        break;
    case SNDCMD_CALLBACK:
        SoundCallCallback((u32)Pop(c));
        break;
    case SNDCMD_FADE_MUSIC:
        MusicFadeOut((u32)Pop(c));
        break;
    case SNDCMD_RANDOM_EXCEPT: {
        const i32 a = Pop(c), b = Pop(c), x = Pop(c);
        // Held in 64 bits because hi - lo and r plus an offset can both leave the i32 range.
        const i64 lo = a < b ? a : b, hi = a < b ? b : a;
        i64 r = RandomBetween((i32)lo, (i32)hi);
        if (r == x) {
            const i64 gap = hi - lo - 1;
            r += RandomBetween(1, gap > 1 ? (i32)(gap < 0x7FFFFFFF ? gap : 0x7FFFFFFF) : 1);
            // Past the top it wraps round to the bottom: in 1 to 4, an r of 5 becomes 1. When a, b
            // and the excluded value are all 5, r goes to 6 and back to 5, so a range of one value
            // still returns it.
            if (r > hi)
                r = r - hi - 1 + lo;
        }
        Push(c, (i32)r);
        break;
    }
    case SNDCMD_NOT_EQUAL: {
        const i32 b = Pop(c);
        Top(c) = Top(c) != b ? 1 : 0;
        break;
    }
    case SNDCMD_FADE_TYPE: {
        // The type is on top, then the level in hundredths, then the time. All three are popped
        // before the check, so an ignored fade leaves the stack balanced.
        const i32 type = Pop(c);
        const float v = (float)Pop(c) / 100.0f;
        const i32 ms = Pop(c);
        // A type or level out of range is ignored, as other commands clamp.
        if (type >= 0 && (u32)type < SCRIPT_MAX_FADE_TYPE && v >= 0.0f && v <= 1.0f)
            SoundFadeTypeVolume((u32)type, v, (u32)ms);
        break;
    }
    case SNDCMD_FADE_REVERB: {
        const float v = (float)Pop(c) / 100.0f;
        const i32 ms = Pop(c);
        SoundFadeReverb(v, (u32)ms);
        break;
    }
    case SNDCMD_RANGE:
        info.m_range = (float)Pop(c) * 12.0f;
        break;
    case SNDCMD_SET_LOCAL_VALUE: {
        // The key lies above the value. This table belongs to the one context, while SET_VALUE
        // writes the table that all scripts and the game share.
        const u32 key = (u32)Pop(c);
        TableSet(&c->m_values, key, Pop(c));
        break;
    }
    case SNDCMD_GET_LOCAL_VALUE:
        Push(c, TableGet(&c->m_values, (u32)Pop(c)));
        break;
    case SNDCMD_SET_VALUE: {
        const u32 key = (u32)Pop(c);
        SoundSetValue(key, Pop(c));
        break;
    }
    case SNDCMD_GET_VALUE:
        Push(c, SoundGetValue((u32)Pop(c)));
        break;
    default:
        ASSERT_NO_VALID_CASE(op);
    }
    c->m_pc = next;
    return true;
}

} // namespace

// The size of a command with its operands, or 0 for an unknown code. It must agree with the
// operand bytes that Step reads, or the program counter would land inside an operand.
u32 SndScriptCommandBytes(u8 code) {
    switch (code) {
    case SNDCMD_LOAD:
    case SNDCMD_STORE:
        return 2;
    case SNDCMD_PUSH:
        return 5;
    case SNDCMD_JUMP_IF_ZERO:
    case SNDCMD_JUMP_IF_NOT_ZERO:
    case SNDCMD_JUMP:
        return 3;
    default:
        return code < SNDCMD_COUNT ? 1 : 0;
    }
}

// --- Values and callbacks ----------------------------------------------------

void SoundSeedRandom(u32 seed) {
    // All scripts draw from this one generator, so a seed repeats their choices only when the
    // draws come in the same order.
    RandomLcgSeed(&s_script.random, seed);
}

void SoundSetValue(u32 key, i32 value) {
    TableSet(&s_values, key, value);
    SndMusicState *music = SoundGetMusicState();
    // The music state keeps its own copies of values A and C, so a write by key, from a script or
    // the game, has to update them too.
    if (key == SND_KEY_CONTEXT_A)
        music->m_values[1] = value;
    else if (key == SND_KEY_CONTEXT_C)
        music->m_values[2] = value;
}

i32 SoundGetValue(u32 key) {
    return TableGet(&s_values, key);
}

i32 SoundGetContextValue() {
    return SoundGetValue(SND_KEY_CONTEXT_A);
}

void SoundSetContextValues(i32 a, i32 b) {
    SoundGetMusicState()->m_values[1] = a;
    SoundSetValue(SND_KEY_CONTEXT_A, a);
    SoundSetValue(SND_KEY_CONTEXT_B, b);
}

void SoundSetContextValue3(i32 c) {
    SoundGetMusicState()->m_values[2] = c;
    SoundSetValue(SND_KEY_CONTEXT_C, c);
}

void SoundRegisterCallback(void (*fn)(void *), u32 key, void *user) {
    if (!fn)
        AssertFail("fn", __FILE__, __LINE__);
    // An existing record for the key is not replaced: registering a key twice leaves two records,
    // and each SoundUnregisterCallback removes one.
    auto *record = new SndCallback{key, fn, user, {}};
    s_callbacks.HashAdd(record, HashDword(key));
}

void SoundUnregisterCallback(u32 key) {
    // An unknown key finds null, and deleting null does nothing.
    delete s_callbacks.HashFindDword(key, &SndCallback::m_key);
}

void SoundCallCallback(u32 key) {
    // An unknown key is ignored. The record is not touched after the call, so the function may
    // unregister its own key.
    if (const SndCallback *record = s_callbacks.HashFindDword(key, &SndCallback::m_key))
        record->m_fn(record->m_user);
}

void SoundFreeValues() {
    TableFree(&s_values);
    while (SndCallback *record = s_callbacks.Head())
        delete record;
}

// --- Code and contexts -------------------------------------------------------

HSndScriptCode SndScriptCodeCreate(const char16_t *fileName, HRiff riff) {
    auto *code = new CScriptCode;
    u32 bytes = 0;
    // With no code chunk the script consists of the END added below and stops on its first run.
    if (const u8 *data = (const u8 *)RiffChunkLock(riff, SND_SCRIPT_CODE_CHUNK, &bytes)) {
        memcpy(ArrayAddCount(code->m_code, bytes), data, bytes);
        RiffChunkUnlock(riff, SND_SCRIPT_CODE_CHUNK);
    }
    // Code that runs past its last command meets this END and stops.
    ArrayAdd(code->m_code, (u8)SNDCMD_END);
    bytes = 0;
    if (const u8 *data = (const u8 *)RiffChunkLock(riff, SND_SCRIPT_NAMES_CHUNK, &bytes)) {
        // Whole characters only; a last name without its 0 is not a name.
        const u32 chars = bytes / 2;
        u32 start = 0;
        for (u32 i = 0; i < chars; ++i) {
            // Put together from single bytes, low byte first, so neither the chunk's alignment nor
            // the machine's byte order matters.
            const char16_t ch = (char16_t)(data[2 * i] | data[2 * i + 1] << 8);
            ArrayAdd(code->m_names, ch);
            if (ch == 0) {
                ArrayAdd(code->m_starts, start);
                start = i + 1;
            }
        }
        RiffChunkUnlock(riff, SND_SCRIPT_NAMES_CHUNK);
    }
    // Closes the buffer even when the last name is unfinished or there are no names; it adds no
    // entry to m_starts.
    ArrayAdd(code->m_names, (char16_t)0);
    if (fileName)
        PathGetDirectory(code->m_directory, fileName, SCRIPT_PATH_CHARS);
    return (HSndScriptCode)HandleCreate(code, "HSndScriptCode", SCRIPT_CODE_KEY, nullptr, nullptr);
}

HSndScriptContext SndScriptContextCreate(HSndScriptCode code, const MathVec3 &position, float range, u32 flags) {
    auto *c = new CScriptContext;
    // The context holds its own reference, so the code lives on even if the caller releases its
    // handle first.
    c->m_codeHandle = (HSndScriptCode)HandleDuplicate(code);
    c->m_code = (CScriptCode *)HandleFind(c->m_codeHandle, SCRIPT_CODE_KEY);
    // Other caller flags are dropped, and the type starts as an effect until a CATEGORY or music
    // command changes it.
    c->m_info.m_flags = (flags & SCRIPT_KEPT_FLAGS) | SND_TYPE_EFFECT;
    c->m_info.m_range = range;
    c->m_info.m_position = position;
    c->m_baseFlags = c->m_info.m_flags;
    return (HSndScriptContext)HandleCreate(c, "HSndScriptContext", SCRIPT_CONTEXT_KEY, nullptr, nullptr);
}

void SndScriptStopChildren(HSndScriptContext context, u32 fadeMs) {
    CScriptContext *c = Context(context);
    // Once stopped and without children, the script returns 0 from its next run, and
    // SoundRunScripts then destroys its sound.
    c->m_pc = -1;
    // The sounds are stopped while their handles are still held; ReleaseChildren then gives the
    // handles up.
    for (HSound child : c->m_children)
        SoundStop(child, fadeMs);
    ReleaseChildren(c);
}

void SndScriptReset(HSndScriptContext context) {
    CScriptContext *c = Context(context);
    ReleaseChildren(c);
    c->m_pc = 0;
    c->m_stackCount = 0;
    // Cleared as well as the count, because popping an empty stack reads slot 0. The values in
    // m_values and the selected environment survive a reset.
    memset(c->m_stack, 0, sizeof c->m_stack);
    memset(c->m_locals, 0, sizeof c->m_locals);
}

void SndScriptSetValue(HSndScriptContext context, u32 key, i32 value) {
    TableSet(&Context(context)->m_values, key, value);
}

void SndScriptSetPosition(HSndScriptContext context, const MathVec3 &position) {
    CScriptContext *c = Context(context);
    c->m_info.m_position = position;
    // Children already playing move along, and later ones start from the position stored in
    // m_info.
    for (HSound child : c->m_children)
        SoundSetPosition(child, position);
}

void SndScriptSetVolume(HSndScriptContext context, float volume) {
    CScriptContext *c = Context(context);
    for (HSound child : c->m_children)
        SoundSetVolume(child, volume);
    if (c->m_music)
        MusicSetVolume(c->m_music, volume);
}

float SndScriptGetLevel(HSndScriptContext context) {
    // Gives the first level that is not 0 in list order, not the loudest; 0 when no child has one.
    for (HSound child : Context(context)->m_children) {
        const float level = SoundGetLevel(child);
        if (level != 0.0f)
            return level;
    }
    return 0.0f;
}

i32 SndScriptGetProgramCounter(HSndScriptContext context) {
    return Context(context)->m_pc;
}

i32 SndScriptTakeEnvironment(HSndScriptContext context, i32 *index) {
    CScriptContext *c = Context(context);
    *index = c->m_environmentIndex;
    const i32 selected = c->m_environmentSelected;
    // Clears the mark so that the next run does not move the sound to the tail of the environment
    // list again without a new selection.
    c->m_environmentSelected = 0;
    return selected;
}

i32 SndScriptGetEnvironment(HSndScriptContext context) {
    return Context(context)->m_environmentIndex;
}

u32 SndScriptGetChildCount(HSndScriptContext context) {
    return Context(context)->m_children.Count();
}

// Returns the milliseconds until the script wants to run again, or 0 when it has ended and nothing
// it started still plays. Finished children are dropped first, so that WAIT_CHILDREN sees the
// present state.
u32 SndScriptRun(HSndScriptContext context) {
    CScriptContext *c = Context(context);
    for (u32 i = 0; i < c->m_children.Count();) {
        if (SoundIsPlaying(c->m_children[i])) {
            ++i;
            continue;
        }
        HandleRelease(c->m_children[i]);
        // The last child fills the gap and i stays put so that it is tested too: if A of A, B, C
        // has finished, the list becomes C, B and C is next.
        c->m_children[i] = c->m_children.Top();
        ArrayTruncate(c->m_children, c->m_children.Count() - 1);
    }
    if (c->m_music && !MusicIsPlaying(c->m_music))
        ReleaseMusic(c);
    u32 executed = 0;
    while (c->m_pc >= 0 && (u32)c->m_pc < c->m_code->m_code.Count()) {
        // Stops a script that loops without waiting, which would otherwise hold up the whole sound
        // update.
        if (++executed >= SND_SCRIPT_MAX_COMMANDS) {
            c->m_pc = -1;
            break;
        }
        u32 delay = 0;
        if (!Step(c, &delay)) {
            if (delay)
                return delay;
            break;
        }
    }
    // A script that has ended still gets turns while its children or music play, so its sound is
    // not destroyed before them.
    return HasChildren(c) ? SND_SCRIPT_CHILD_POLL_MS : 0;
}

// --- The script queue --------------------------------------------------------

void SndScriptQueueAdd(CSoundImp *sound) {
    // Due at once: the next SoundRunScripts will take it.
    sound->m_scriptLink.m_priority = (i32)SoundGetTimeMs();
    s_scriptQueue.PriQInsert(sound);
}

void SndScriptQueueRemove(CSoundImp *sound) {
    if (sound->m_scriptLink.IsLinked())
        s_scriptQueue.PriQRemove(sound);
}

void SoundRunScripts() {
    const u32 clock = SoundGetTimeMs();
    while (CSoundImp *sound = s_scriptQueue.Root()) {
        // The top is the earliest, so the pass ends at the first sound not yet due. The difference
        // survives a clock wrap: a due time of 5 at clock 0xFFFFFFF0 gives 21, still in the
        // future.
        if ((i32)((u32)sound->m_scriptLink.m_priority - clock) > 0)
            break;
        const u32 delay = SndScriptRun(sound->m_context);
        i32 index = 0;
        // Taken before the delay is looked at, because a delay of 0 destroys the sound and its
        // context.
        if (SndScriptTakeEnvironment(sound->m_context, &index))
            SoundAddEnvironmentSound(sound);
        if (delay == 0) {
            // Has to take the sound out of the queue as well, or the loop would meet the same root
            // again. SndScriptDestroyAll depends on this too.
            SoundDestroy(sound);
            continue;
        }
        // Removed before its priority changes, because the queue's order rests on that value. The
        // new time counts from the clock read at the start and lies after it, so the sound does
        // not run twice in one pass.
        s_scriptQueue.PriQRemove(sound);
        sound->m_scriptLink.m_priority = (i32)(clock + delay);
        s_scriptQueue.PriQInsert(sound);
    }
}

void SndScriptDestroyAll() {
    while (CSoundImp *sound = s_scriptQueue.Root())
        SoundDestroy(sound);
}

u32 SoundGetScriptQueueCount() {
    return s_scriptQueue.Count();
}

void SoundRestartScripts() {
    // Walks the queue's array in place, which holds only while StopScript neither adds, removes
    // nor reorders entries.
    for (u32 i = 0; i < s_scriptQueue.Count(); ++i)
        s_scriptQueue.m_data[i]->StopScript();
}
