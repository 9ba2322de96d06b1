// Command-line switches.
#include "vx/param/param.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/oscmd.h"
#include "base/os/win32/osstr.h"
#include "base/rtl/array.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "platform/win32/fileapi.h"

namespace {

// Turns the process command line into three tables (flags, strings, unsigned values) that are read
// by id. Before the parser runs, the command line and the argument files it leads to are walked
// for a file that other users may read, and the text is cut just before the argument that leads to
// one. The parser's results are then copied out by walking the switch table, so the getters never
// touch the parser. Values set by a module belong after the parse, which overwrites the entry of
// each switch in the table.
constexpr char16_t UNICODE_BOM = 0xFEFF;

// The row count is fixed by PARAM_SWITCHES: a 37th row does not compile until the constant grows,
// while a removed row would leave a zeroed one at the end, with a null name that ParamLogSwitches
// would measure.
const ParamSwitch s_switches[PARAM_SWITCHES] = {
    {CMD_VALUE_TEXT, u"authsrv", PARAM_STRING_AUTHSRV},
    {CMD_VALUE_FLAG, u"bmp", PARAM_FLAG_BMP},
    {CMD_VALUE_TEXT, u"character", PARAM_STRING_CHARACTER},
    {CMD_VALUE_FLAG, u"diag", PARAM_FLAG_DIAG},
    {CMD_VALUE_FLAG, u"dsound", PARAM_FLAG_DSOUND},
    {CMD_VALUE_FLAG, u"dx8", PARAM_FLAG_DX8},
    {CMD_VALUE_TEXT, u"email", PARAM_STRING_EMAIL},
    {CMD_VALUE_FLAG, u"exit", PARAM_FLAG_EXIT},
    {CMD_VALUE_UNSIGNED, u"fps", PARAM_VALUE_FPS},
    {CMD_VALUE_FLAG, u"fqdn", PARAM_FLAG_FQDN},
    {CMD_VALUE_FLAG, u"lodfull", PARAM_FLAG_LODFULL},
    {CMD_VALUE_FLAG, u"image", PARAM_FLAG_IMAGE},
    {CMD_VALUE_TEXT, u"map", PARAM_STRING_MAP},
    {CMD_VALUE_FLAG, u"mce", PARAM_FLAG_MCE},
    {CMD_VALUE_FLAG, u"mute", PARAM_FLAG_MUTE},
    {CMD_VALUE_FLAG, u"newauth", PARAM_FLAG_NEWAUTH},
    {CMD_VALUE_FLAG, u"oldauth", PARAM_FLAG_OLDAUTH},
    {CMD_VALUE_FLAG, u"oldfov", PARAM_FLAG_OLDFOV},
    {CMD_VALUE_TEXT, u"password", PARAM_STRING_PASSWORD},
    {CMD_VALUE_FLAG, u"perf", PARAM_FLAG_PERF},
    {CMD_VALUE_UNSIGNED, u"port", PARAM_VALUE_PORT},
    {CMD_VALUE_TEXT, u"portal", PARAM_STRING_PORTAL},
    {CMD_VALUE_TEXT, u"portaldll", PARAM_STRING_PORTALDLL},
    {CMD_VALUE_FLAG, u"repair", PARAM_FLAG_REPAIR},
    {CMD_VALUE_FLAG, u"resetmap", PARAM_FLAG_RESETMAP},
    {CMD_VALUE_FLAG, u"nofqdn", PARAM_FLAG_NOFQDN},
    {CMD_VALUE_FLAG, u"noshaders", PARAM_FLAG_NOSHADERS},
    {CMD_VALUE_FLAG, u"nosound", PARAM_FLAG_NOSOUND},
    {CMD_VALUE_FLAG, u"noui", PARAM_FLAG_NOUI},
    {CMD_VALUE_FLAG, u"sndasio", PARAM_FLAG_SNDASIO},
    {CMD_VALUE_FLAG, u"sndfastbuf", PARAM_FLAG_SNDFASTBUF},
    {CMD_VALUE_FLAG, u"sndwinmm", PARAM_FLAG_SNDWINMM},
    {CMD_VALUE_FLAG, u"uninstall", PARAM_FLAG_UNINSTALL},
    {CMD_VALUE_FLAG, u"update", PARAM_FLAG_UPDATE},
    {CMD_VALUE_FLAG, u"windowed", PARAM_FLAG_WINDOWED},
    {CMD_VALUE_FLAG, u"prefresetlocal", PARAM_FLAG_PREFRESETLOCAL},
};

// Each table is indexed by the id less the first id of its range: PARAM_STRING_EMAIL, 42, is
// s_strings[42 - 39], row 3.
u32 s_flags[PARAM_FLAGS];
char16_t s_strings[PARAM_STRINGS][PARAM_STRING_CHARS];
u32 s_values[PARAM_VALUES];
bool s_parsed;

// The walk over the arguments and every argument file they may lead to,
// looking for a file that may not be read. It errs on the wide side: every
// argument that begins with "@" counts as a file, even where the parser will
// take it as the value of a switch or stop before it.
struct ArgumentScan {
    // Owns StrDup copies, because the paths passed in point into token buffers that do not outlive
    // the walk.
    CArray<char16_t *> m_checked; // files already walked, each walked once

    ~ArgumentScan() {
        for (u32 i = 0; i < m_checked.m_count; ++i)
            MEM_FREE(m_checked.m_data[i]);
    }
    // Compares the path as written, so two spellings of one file count as two files and both are
    // walked.
    bool Checked(const char16_t *path) const {
        for (u32 i = 0; i < m_checked.m_count; ++i) {
            if (!StrCmp(m_checked.m_data[i], path))
                return true;
        }
        return false;
    }
};

bool ArgumentFileIsAllowed(ArgumentScan *scan, const char16_t *path);

// The first argument of `text` that is, or leads to, an argument file that
// may not be read; null when there is none.
const char16_t *FindRefusedArgument(ArgumentScan *scan, const char16_t *text) {
    const char16_t *cursor = text;
    // Sized for the whole text, since one token can be as long as all of it.
    CCmdSecretText token(StrLen(text) + 1);
    for (;;) {
        while (*cursor && StrChr(CMD_ARGUMENT_SEPARATORS, *cursor))
            ++cursor;
        // Taken after the separators and before CmdGetToken moves the cursor, so a caller can cut
        // the text here. With a space as separator, "-bmp @a" gives offset 5 and leaves "-bmp ".
        const char16_t *start = cursor;
        if (!CmdGetToken(&cursor, &token))
            return nullptr;
        if (token.m_data[0] == u'@' && !ArgumentFileIsAllowed(scan, token.m_data + 1))
            return start;
    }
}

bool ArgumentFileIsAllowed(ArgumentScan *scan, const char16_t *path) {
    // A file seen before was allowed, or the walk would have ended there;
    // this also ends files that name each other.
    if (scan->Checked(path))
        return true;
    // Recorded before the file is opened, so a file that names itself is found by Checked on the
    // next level and the recursion ends.
    ArrayAdd(scan->m_checked, StrDup(path));
    if (!ParamArgumentFileIsPrivate(path))
        return false;
    u32 error = 0;
    HFile file = FileOpen(path, FILE_OPEN_READ | FILE_OPEN_READ_ONLY | FILE_OPEN_SECRET, &error);
    if (!file)
        return true; // the parser stops at it
    u32 bytes = 0;
    char16_t *data = FileLockUnicode(file, &bytes);
    // An odd last byte is dropped by the division. For 10 bytes that start with the mark, chars is
    // 5 and skip is 1, so the copy holds 4 characters and a terminator.
    u32 chars = bytes / (u32)sizeof(char16_t);
    // The text after the byte-order mark, terminated.
    u32 skip = chars && data[0] == UNICODE_BOM ? 1 : 0;
    CCmdSecretText text(chars - skip + 1);
    ArrayAddRange(text, data + skip, chars - skip);
    ArrayAdd(text, (char16_t)0);
    // The text has been copied by now, so the file is closed before the recursion and no file
    // stays open while the ones it names are walked.
    FileUnlock(file, data);
    FileClose(file);
    return FindRefusedArgument(scan, text.m_data) == nullptr;
}

// One unsigned comparison covers both ends of the range in this check and the two below: string id
// 5 gives 5 - 39, which wraps to a huge number and fails just as 51 - 39 = 12 does.
void CheckFlag(u32 id) {
    if (!(id - PARAM_FLAG_FIRST < arrsize(s_flags)))
        AssertFail("flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0]))", __FILE__,
                   __LINE__);
}

void CheckString(u32 id) {
    if (!(id - PARAM_STRING_FIRST < arrsize(s_strings)))
        AssertFail("string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0]))",
                   __FILE__, __LINE__);
}

void CheckValue(u32 id) {
    if (!(id - PARAM_VALUE_FIRST < arrsize(s_values)))
        AssertFail("value - PARAM_VALUE_FIRST < (sizeof(s_values) / sizeof((s_values)[0]))",
                   __FILE__, __LINE__);
}

} // namespace

const ParamSwitch *ParamGetSwitchTable() {
    return s_switches;
}

bool ParamArgumentFileIsPrivate(const char16_t *path) {
    ASSERT(path);
    // Only a positive result refuses the file; zero and negative results both let it through to
    // the parser.
    int shared = PlatformFileOthersCanRead(path);
    if (shared <= 0)
        return true;
    // A UTF-16 unit takes at most three bytes in UTF-8, so 780 bytes hold any path that fits in
    // PARAM_STRING_CHARS. The 256 added for the message cover its fixed words.
    char narrow[PARAM_STRING_CHARS * 3];
    StrToUtf8(narrow, path, sizeof(narrow));
    char message[sizeof(narrow) + 256];
    int length = StrPrintf(message, arrsize(message),
                           "Vx: the argument file '%s' can be read by other users; it is not read "
                           "and the arguments from it on are ignored. Make it readable by you "
                           "alone (chmod 600) and start again.\n",
                           narrow);
    ErrWriteStderr(message, length > 0 ? (u32)length : 0);
    LogMsg(2, "Argument file %s can be read by other users: refused", narrow);
    return false;
}

void ParamParseArguments(const char16_t *arguments) {
    ASSERT(arguments);
    if (s_parsed)
        return;
    s_parsed = true;

    // An argument file that others may read ends the command line before it.
    CArray<char16_t> allowed;
    const char16_t *text = arguments;
    ArgumentScan scan;
    // The refused argument goes together with everything after it. When the unreadable file is
    // named inside another argument file, the cut falls before the outer one, so none of that
    // file's arguments are parsed either.
    if (const char16_t *refused = FindRefusedArgument(&scan, arguments)) {
        ArrayAddRange(allowed, arguments, (u32)(refused - arguments));
        ArrayAdd(allowed, (char16_t)0);
        text = allowed.m_data;
    }

    HCmdParser parser = CmdParserCreate(s_switches, arrsize(s_switches));
    if (!parser)
        AssertFail("parser", __FILE__, __LINE__);
    CmdParserParse(parser, nullptr, nullptr, text, nullptr);
    // Runs over the whole table however far parsing got, so a switch that was not reached takes
    // the value the parser holds for it.
    for (const ParamSwitch *ptr = s_switches; ptr < s_switches + arrsize(s_switches); ++ptr) {
        u32 kind = ptr->type & CMD_VALUE_MASK;
        switch (kind) {
        case CMD_VALUE_FLAG:
            if (!(ptr->id - PARAM_FLAG_FIRST < arrsize(s_flags)))
                AssertFail("ptr->id - PARAM_FLAG_FIRST < arrsize(s_flags)", __FILE__, __LINE__);
            s_flags[ptr->id - PARAM_FLAG_FIRST] = (u32)CmdParserGetValue(parser, ptr->id);
            break;
        case CMD_VALUE_TEXT:
            if (!(ptr->id - PARAM_STRING_FIRST < arrsize(s_strings)))
                AssertFail("ptr->id - PARAM_STRING_FIRST < arrsize(s_strings)", __FILE__,
                           __LINE__);
            StrCopy(s_strings[ptr->id - PARAM_STRING_FIRST],
                    CmdValueText(CmdParserGetValue(parser, ptr->id)), PARAM_STRING_CHARS);
            break;
        case CMD_VALUE_UNSIGNED:
            if (!(ptr->id - PARAM_VALUE_FIRST < arrsize(s_values)))
                AssertFail("ptr->id - PARAM_VALUE_FIRST < arrsize(s_values)", __FILE__, __LINE__);
            s_values[ptr->id - PARAM_VALUE_FIRST] = (u32)CmdParserGetValue(parser, ptr->id);
            break;
        default:
            AssertFail("No valid case for switch variable 'ptr->flags & CMD_TYPE_MASK'", __FILE__,
                       __LINE__);
        }
    }
    // Strings were copied into s_strings above, so nothing kept here points into the parser.
    HandleRelease(parser);
}

void ParamParse() {
    if (s_parsed)
        return;
    ParamParseArguments(OsCmdSkipProgram(OsGetCommandLine()));
}

// Clearing s_parsed is what lets the next ParamParse or ParamParseArguments run again.
void ParamReset() {
    MemZero(s_flags, sizeof(s_flags));
    MemZero(s_strings, sizeof(s_strings));
    MemZero(s_values, sizeof(s_values));
    s_parsed = false;
}

u32 ParamGetFlag(u32 id) {
    CheckFlag(id);
    return s_flags[id - PARAM_FLAG_FIRST];
}

const char16_t *ParamGetString(u32 id) {
    CheckString(id);
    return s_strings[id - PARAM_STRING_FIRST];
}

u32 ParamGetValue(u32 id) {
    CheckValue(id);
    return s_values[id - PARAM_VALUE_FIRST];
}

// Does not mark the command line as parsed: a value set before the first parse is overwritten if a
// switch names the id.
u32 ParamSetFlag(u32 id, u32 value) {
    CheckFlag(id);
    s_flags[id - PARAM_FLAG_FIRST] = value;
    return 1;
}

u32 ParamSetString(u32 id, const char16_t *text) {
    CheckString(id);
    ASSERT(text);
    StrCopy(s_strings[id - PARAM_STRING_FIRST], text, PARAM_STRING_CHARS);
    return 1;
}

void ParamWipeString(u32 id) {
    CheckString(id);
    // Volatile keeps the compiler from dropping writes that nothing reads back. The loop covers
    // the full row, not just up to the terminator, because a shorter text stored later may leave
    // the end of an earlier one behind.
    volatile char16_t *text = s_strings[id - PARAM_STRING_FIRST];
    for (u32 i = 0; i < PARAM_STRING_CHARS; ++i)
        text[i] = 0;
}

void ParamLogSwitches() {
    for (const ParamSwitch *ptr = s_switches; ptr < s_switches + arrsize(s_switches); ++ptr) {
        // Decided by the switch's name and used for text switches only; flags and unsigned values
        // are logged as they are.
        bool secret = OsCmdIsSecretSwitch(ptr->name, StrLen(ptr->name));
        switch (ptr->type & CMD_VALUE_MASK) {
        case CMD_VALUE_FLAG:
            if (u32 value = ParamGetFlag(ptr->id))
                LogMsg(1, u"Switch %s = %u", ptr->name, value);
            break;
        case CMD_VALUE_TEXT:
            if (const char16_t *text = ParamGetString(ptr->id); text[0])
                LogMsg(1, u"Switch %s = %s", ptr->name, secret ? OSCMD_REDACTED : text);
            break;
        case CMD_VALUE_UNSIGNED:
            if (u32 value = ParamGetValue(ptr->id))
                LogMsg(1, u"Switch %s = %u", ptr->name, value);
            break;
        default:
            break;
        }
    }
}
