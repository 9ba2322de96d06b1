// Command-line parser.
#include "base/rtl/cmd.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/oscmd.h"
#include "base/os/win32/osstr.h"
#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"

namespace {

constexpr char16_t UNICODE_BOM = 0xFEFF;

// Separators of the name parts inside a switch token.
const char16_t CMD_SWITCH_SEPARATORS[] = u" \"\t\r\n\x1A-/=:+";

constexpr u32 CMD_NO_INDEX = 0xFFFFFFFF;
constexpr u32 CMD_MESSAGE_EXTRA_CHARS = 256;

const char16_t s_emptyText[] = u"";

// A text value of an argument: it may be a secret's, so it is wiped first.
void FreeText(char16_t *text) {
    if (!text)
        return;
    MemWipe(text, (StrLen(text) + 1) * sizeof(char16_t));
    MEM_FREE(text);
}

struct CmdArg {
    CmdArgDef def;
    unsigned_ptr value;
    char16_t *text; // own copy of a text value
    u32 nameLength;
    bool seen;
};

class CCmdParser : public CRefObject {
public:
    ~CCmdParser() override {
        for (u32 i = 0; i < m_argCount; ++i)
            FreeText(m_args[i].text);
        if (m_args)
            MEM_FREE(m_args);
        if (m_idMap)
            MEM_FREE(m_idMap);
        if (m_positional)
            MEM_FREE(m_positional);
    }

    CmdArg *m_args = nullptr;
    u32 m_argCount = 0;
    u32 *m_idMap = nullptr; // id -> index of its definition, CMD_NO_INDEX for none
    u32 m_idMapSize = 0;
    u32 *m_positional = nullptr; // required positional definitions, then optional ones
    u32 m_positionalCount = 0;
    u32 m_requiredCount = 0;
};

struct CmdParseState {
    CCmdParser *parser = nullptr;
    CmdExtraArgProc extraArgProc = nullptr;
    CmdErrorProc errorProc = nullptr;
    void *user = nullptr;
    u32 waitingArg = CMD_NO_INDEX; // switch waiting for its value in the next token
    u32 positionalsUsed = 0;       // positional arguments consumed
    u32 fileDepth = 0;             // argument files being read
    // Set by CmdFindSecrets: one entry per argument of the outermost text.
    CArray<CmdSecretUse> *secrets = nullptr;
    bool keepGoing = false; // errors end no parse
};

CCmdParser *ParserFind(HCmdParser parser) {
    CCmdParser *ptr = (CCmdParser *)HandleFind(parser, HANDLE_KEY_CMD);
    ASSERT(ptr);
    return ptr;
}

u32 PositionKind(const CmdArgDef &def) {
    return def.type & CMD_ARG_POSITION_MASK;
}

bool IsFlag(const CmdArg &arg) {
    return (arg.def.type & CMD_VALUE_MASK) == CMD_VALUE_FLAG;
}

bool IsNamedSwitch(const CmdArg &arg) {
    return PositionKind(arg.def) == CMD_ARG_SWITCH && arg.def.name;
}

// Whether the first `chars` characters of a and b are equal under the
// argument's case rule; a text shorter than `chars` never matches.
bool NameEqual(const CmdArg &arg, const char16_t *a, const char16_t *b, u32 chars) {
    if (!chars)
        return true;
    if (arg.def.type & CMD_NAME_MATCH_CASE)
        return StrCmp(a, b, chars) == 0;
    return StrCmpI(a, b, chars) == 0;
}

// Notes in the current argument's entry that the definition at `index` is
// named in it (`named`) and, unless `valueFrom` is CMD_SECRET_NONE, takes its
// value from that character on; only secret switches are noted, and only in
// the arguments of the outermost text.
void NoteSecret(const CmdParseState &state, u32 index, bool named, u32 valueFrom) {
    if (!state.secrets || state.fileDepth || !state.secrets->Count())
        return;
    const CmdArg &arg = state.parser->m_args[index];
    if (!IsNamedSwitch(arg) || !OsCmdIsSecretSwitch(arg.def.name, arg.nameLength))
        return;
    CmdSecretUse &use = state.secrets->m_data[state.secrets->Count() - 1];
    if (named)
        use.namesSecret = true;
    if (valueFrom < use.secretFrom)
        use.secretFrom = valueFrom;
}

// Where StrGetToken's next part of a switch argument begins: past the
// separators it skips, and past the quote that opens a quoted part.
const char16_t *SwitchPartStart(const char16_t *cursor) {
    const char16_t *p = cursor;
    while (*p) {
        bool separator = false;
        for (const char16_t *s = CMD_SWITCH_SEPARATORS; *s && !separator; ++s)
            separator = *s == *p;
        if (!separator)
            break;
        if (*p++ == u'"')
            break;
    }
    return p;
}

// Formats the message of an error and hands it to the error callback.
void ReportError(const CmdParseState &state, u32 errorCode, const char16_t *text1, const char16_t *text2) {
    const char16_t *format;
    switch (errorCode) {
    case CMD_ERROR_INVALID_ARGUMENT:
        format = u"Invalid argument: %s";
        break;
    case CMD_ERROR_INVALID_FILE:
        format = u"Invalid file: %s";
        break;
    case CMD_ERROR_INVALID_VALUE:
        format = u"Argument %s invalid value: %s";
        break;
    case CMD_ERROR_TOO_FEW:
        format = u"Too few arguments";
        break;
    case CMD_ERROR_TOO_MANY:
        format = u"Too many arguments: %s";
        break;
    default:
        ASSERT_NO_VALID_CASE(errorCode);
    }
    if (!state.errorProc)
        return;
    if (!text1)
        text1 = s_emptyText;
    if (!text2)
        text2 = s_emptyText;
    u32 chars = StrLen(text1) + StrLen(text2) + CMD_MESSAGE_EXTRA_CHARS;
    char16_t *message = (char16_t *)MEM_ALLOC(chars * (u32)sizeof(char16_t), 0);
    StrPrintf(message, chars, format, text1, text2);
    state.errorProc(message, errorCode, text1, text2, state.user);
    MEM_FREE(message);
}

// Stores a value given as text (empty: a flag given bare) and marks the
// argument seen.
void SetArgument(const CmdParseState &state, u32 index, const char16_t *value) {
    CmdArg &arg = state.parser->m_args[index];
    const char16_t *name = arg.def.name ? arg.def.name : s_emptyText;
    arg.seen = true;
    const char16_t *end = nullptr;
    u32 argType = arg.def.type & CMD_VALUE_MASK;
    switch (argType) {
    case CMD_VALUE_FLAG:
        if (!value[0])
            arg.value = (arg.def.type & CMD_FLAG_DEFAULT_ON) ? 0 : 1;
        else if (value[0] == u'+' && !value[1])
            arg.value = 1;
        else if (value[0] == u'-' && !value[1])
            arg.value = 0;
        else
            ReportError(state, CMD_ERROR_INVALID_VALUE, name, value);
        return;
    case CMD_VALUE_FLOAT: {
        float number = StrToFloat(value, &end);
        u32 bits;
        memcpy(&bits, &number, sizeof(bits));
        arg.value = bits;
        break;
    }
    case CMD_VALUE_INT:
        arg.value = (u32)StrToInt(value, &end, 0);
        break;
    case CMD_VALUE_UNSIGNED:
        arg.value = StrToUnsigned(value, &end, 0);
        break;
    case CMD_VALUE_TEXT:
        FreeText(arg.text);
        arg.text = StrDup(value);
        arg.value = (unsigned_ptr)arg.text;
        return;
    default:
        ASSERT_NO_VALID_CASE(argType);
    }
    if (end && *end)
        ReportError(state, CMD_ERROR_INVALID_VALUE, name, value);
}

// A fresh match: the longest switch name that begins the text (the later
// definition among equally long ones); an exact match of the whole text wins
// at once. Advances *text past the name.
u32 MatchFresh(const CCmdParser &parser, const char16_t **text) {
    u32 textLength = StrLen(*text);
    u32 best = CMD_NO_INDEX;
    u32 bestLength = 0;
    for (u32 i = 0; i < parser.m_argCount; ++i) {
        const CmdArg &arg = parser.m_args[i];
        if (!IsNamedSwitch(arg) || arg.nameLength > textLength)
            continue;
        if (!NameEqual(arg, arg.def.name, *text, arg.nameLength))
            continue;
        if (arg.nameLength == textLength) {
            best = i;
            bestLength = textLength;
            break;
        }
        if (best == CMD_NO_INDEX || arg.nameLength >= bestLength) {
            best = i;
            bestLength = arg.nameLength;
        }
    }
    if (best != CMD_NO_INDEX)
        *text += bestLength;
    return best;
}

// A switch that follows a flag in the same name run may leave out the prefix it
// shares with that flag's name: for k from the previous name's length down to
// 0, the first k with a name that shares k characters with the previous name
// and continues with the text wins (the longest continuation, the later
// definition among equals). Advances *text past the continuation.
u32 MatchContinued(const CCmdParser &parser, u32 previous, const char16_t **text) {
    const CmdArg &prev = parser.m_args[previous];
    u32 textLength = StrLen(*text);
    for (u32 k = prev.nameLength + 1; k-- > 0;) {
        u32 best = CMD_NO_INDEX;
        u32 bestLength = 0;
        for (u32 i = 0; i < parser.m_argCount; ++i) {
            const CmdArg &arg = parser.m_args[i];
            if (!IsNamedSwitch(arg) || arg.nameLength <= k)
                continue;
            u32 rest = arg.nameLength - k;
            if (rest > textLength || !NameEqual(arg, arg.def.name, prev.def.name, k) ||
                !NameEqual(arg, arg.def.name + k, *text, rest))
                continue;
            if (rest >= bestLength) {
                best = i;
                bestLength = rest;
            }
        }
        if (best != CMD_NO_INDEX) {
            *text += bestLength;
            return best;
        }
    }
    return CMD_NO_INDEX;
}

// Parses a token that starts with "-" or "/". False when a name matched no
// switch (reported); the switches before it keep their values.
bool ParseSwitches(CmdParseState &state, const char16_t *token) {
    const CCmdParser &parser = *state.parser;
    const char16_t *cursor = token;
    CArray<char16_t> part;
    for (;;) {
        ArraySetCount(part, 0);
        u32 partFrom = (u32)(SwitchPartStart(cursor) - token);
        if (!StrGetToken(&cursor, &part, CMD_SWITCH_SEPARATORS))
            return true;
        if (!part.m_data[0])
            continue;
        const char16_t *text = part.m_data;
        u32 index = MatchFresh(parser, &text);
        if (index == CMD_NO_INDEX) {
            ReportError(state, CMD_ERROR_INVALID_ARGUMENT, part.m_data, nullptr);
            return false;
        }
        while (IsFlag(parser.m_args[index]) && *text) {
            NoteSecret(state, index, true, CMD_SECRET_NONE);
            SetArgument(state, index, s_emptyText);
            const char16_t *rest = text;
            index = MatchContinued(parser, index, &text);
            if (index == CMD_NO_INDEX) {
                ReportError(state, CMD_ERROR_INVALID_ARGUMENT, rest, nullptr);
                return false;
            }
        }
        if (*cursor == u'=' || *cursor == u':') {
            NoteSecret(state, index, true, (u32)(cursor + 1 - token));
            SetArgument(state, index, cursor + 1);
            return true;
        }
        if (!IsFlag(parser.m_args[index])) {
            if (*text) {
                NoteSecret(state, index, true, partFrom + (u32)(text - part.m_data));
                SetArgument(state, index, text);
            } else {
                NoteSecret(state, index, true, CMD_SECRET_NONE);
                state.waitingArg = index;
            }
        } else if (*cursor == u'+') {
            SetArgument(state, index, u"+");
            ++cursor;
        } else if (*cursor == u'-') {
            SetArgument(state, index, u"-");
            ++cursor;
        } else {
            SetArgument(state, index, s_emptyText);
        }
    }
}

bool ParsePositional(CmdParseState &state, const char16_t *token) {
    const CCmdParser &parser = *state.parser;
    if (state.positionalsUsed < parser.m_positionalCount) {
        SetArgument(state, parser.m_positional[state.positionalsUsed++], token);
        return true;
    }
    if (state.extraArgProc && state.extraArgProc(token, state.user))
        return true;
    ReportError(state, CMD_ERROR_TOO_MANY, token, nullptr);
    return false;
}

bool ParseText(CmdParseState &state, const char16_t *text);

// Reads the arguments of an "@" file.
bool ParseFile(CmdParseState &state, const char16_t *path) {
    if (state.fileDepth >= CMD_MAX_FILE_DEPTH) {
        LogMsg(2, u"Argument files nested more than %u deep at %s", CMD_MAX_FILE_DEPTH, path);
        ReportError(state, CMD_ERROR_INVALID_FILE, path, nullptr);
        return false;
    }
    u32 error = 0;
    HFile file = FileOpen(path, FILE_OPEN_READ | FILE_OPEN_READ_ONLY | FILE_OPEN_SECRET, &error);
    if (!file) {
        ReportError(state, CMD_ERROR_INVALID_FILE, path, nullptr);
        return false;
    }
    u32 bytes = 0;
    char16_t *data = FileLockUnicode(file, &bytes);
    ASSERT(*data == UNICODE_BOM);
    // The parser reads up to a terminator; copy exactly the characters the
    // file holds so that text without one is never read past its end.
    u32 chars = bytes / (u32)sizeof(char16_t);
    u32 textChars = chars ? chars - 1 : 0;
    CCmdSecretText text(textChars + 1);
    ArrayAddRange(text, data + 1, textChars);
    ArrayAdd(text, (char16_t)0);
    FileUnlock(file, data);
    FileClose(file);

    ++state.fileDepth;
    bool result = ParseText(state, text.m_data);
    --state.fileDepth;
    return result;
}

bool ParseText(CmdParseState &state, const char16_t *text) {
    const char16_t *cursor = text;
    CCmdSecretText token(StrLen(text) + 1);
    for (;;) {
        ArraySetCount(token, 0);
        if (!CmdGetToken(&cursor, &token))
            return true;
        const char16_t *value = token.m_data;
        if (state.secrets && !state.fileDepth)
            ArrayAdd(*state.secrets, CmdSecretUse{false, CMD_SECRET_NONE});
        if (state.waitingArg != CMD_NO_INDEX) {
            u32 index = state.waitingArg;
            state.waitingArg = CMD_NO_INDEX;
            NoteSecret(state, index, false, 0);
            SetArgument(state, index, value);
            continue;
        }
        if (value[0] == u'-' || value[0] == u'/') {
            if (ParseSwitches(state, value))
                continue;
        } else if (value[0] == u'@') {
            if (!ParseFile(state, value + 1) && !state.keepGoing)
                return false;
            continue;
        }
        if (!ParsePositional(state, value) && !state.keepGoing)
            return false;
    }
}

bool IsArgumentSeparator(char16_t ch) {
    for (const char16_t *s = CMD_ARGUMENT_SEPARATORS; *s; ++s) {
        if (*s == ch)
            return true;
    }
    return false;
}

void AddRepeated(CArray<char16_t> *dest, char16_t ch, u32 count) {
    for (u32 i = 0; i < count; ++i)
        ArrayAdd(*dest, ch);
}

} // namespace

CCmdSecretText::CCmdSecretText(u32 chars) {
    ArraySetCountExact(*this, chars, 0);
}

CCmdSecretText::~CCmdSecretText() {
    if (m_data)
        MemWipe(m_data, m_alloc * sizeof(char16_t));
}

bool CmdGetToken(const char16_t **cursor, CArray<char16_t> *dest) {
    ASSERT(cursor && *cursor);
    const char16_t *p = *cursor;
    if (dest)
        ArraySetCount(*dest, 0);
    while (*p && IsArgumentSeparator(*p))
        ++p;
    bool found = *p != 0;
    bool quoted = false;
    while (*p && (quoted || !IsArgumentSeparator(*p))) {
        if (*p == u'"') {
            quoted = !quoted;
            ++p;
            continue;
        }
        u32 slashes = 0;
        while (p[slashes] == u'\\')
            ++slashes;
        if (!slashes) {
            if (dest)
                ArrayAdd(*dest, *p);
            ++p;
            continue;
        }
        p += slashes;
        if (*p != u'"') {
            if (dest)
                AddRepeated(dest, u'\\', slashes);
            continue;
        }
        if (dest)
            AddRepeated(dest, u'\\', slashes / 2);
        if (slashes & 1) {
            if (dest)
                ArrayAdd(*dest, u'"');
            ++p;
        }
    }
    if (dest)
        ArrayAdd(*dest, (char16_t)0);
    *cursor = p;
    return found;
}

void CmdAppendArgument(CArray<char16_t> *dest, const char16_t *arg, u32 chars, bool quote) {
    ASSERT(dest);
    ASSERT(arg || !chars);
    bool needsQuotes = quote || !chars;
    for (u32 i = 0; i < chars && !needsQuotes; ++i)
        needsQuotes = arg[i] == u'"' || IsArgumentSeparator(arg[i]);
    if (!needsQuotes) {
        ArrayAddRange(*dest, arg, chars);
        return;
    }
    ArrayAdd(*dest, u'"');
    u32 slashes = 0;
    for (u32 i = 0; i < chars; ++i) {
        if (arg[i] == u'\\') {
            ++slashes;
            continue;
        }
        // Backslashes are doubled only where a quote follows them.
        AddRepeated(dest, u'\\', arg[i] == u'"' ? 2 * slashes + 1 : slashes);
        slashes = 0;
        ArrayAdd(*dest, arg[i]);
    }
    AddRepeated(dest, u'\\', 2 * slashes);
    ArrayAdd(*dest, u'"');
}

HCmdParser CmdParserCreate(const CmdArgDef *defs, u32 count) {
    ASSERT(defs || !count);
    CCmdParser *parser = new CCmdParser;
    parser->m_argCount = count;
    if (count) {
        parser->m_args = (CmdArg *)MEM_ALLOC(count * (u32)sizeof(CmdArg), MEM_FLAG_ZERO);
        parser->m_positional = (u32 *)MEM_ALLOC(count * (u32)sizeof(u32), 0);
    }
    const CmdArgDef *def = defs;
    u32 maxId = 0;
    for (u32 loop = 0; loop < count; ++loop) {
        bool flagged = PositionKind(def[loop]) == CMD_ARG_SWITCH;
        ASSERT(flagged || !def[loop].name);
        CmdArg &arg = parser->m_args[loop];
        arg.def = def[loop];
        arg.nameLength = def[loop].name ? StrLen(def[loop].name) : 0;
        u32 argType = def[loop].type & CMD_VALUE_MASK;
        switch (argType) {
        case CMD_VALUE_FLAG:
            arg.value = (def[loop].type & CMD_FLAG_DEFAULT_ON) ? 1 : 0;
            break;
        case CMD_VALUE_FLOAT:
        case CMD_VALUE_INT:
        case CMD_VALUE_UNSIGNED:
            arg.value = 0;
            break;
        case CMD_VALUE_TEXT:
            arg.text = StrDup(s_emptyText);
            arg.value = (unsigned_ptr)arg.text;
            break;
        default:
            ASSERT_NO_VALID_CASE(argType);
        }
        if (def[loop].id > maxId)
            maxId = def[loop].id;
        if (PositionKind(def[loop]) == CMD_ARG_REQUIRED)
            parser->m_positional[parser->m_requiredCount++] = loop;
    }
    parser->m_positionalCount = parser->m_requiredCount;
    for (u32 loop = 0; loop < count; ++loop) {
        u32 kind = PositionKind(def[loop]);
        if (kind != CMD_ARG_SWITCH && kind != CMD_ARG_REQUIRED)
            parser->m_positional[parser->m_positionalCount++] = loop;
    }

    // Ids beyond the map are found by a linear search.
    if (count) {
        u64 wanted = (u64)maxId + 1;
        parser->m_idMapSize = wanted < 2ull * count ? (u32)wanted : 2 * count;
        parser->m_idMap = (u32 *)MEM_ALLOC(parser->m_idMapSize * (u32)sizeof(u32), 0);
        for (u32 i = 0; i < parser->m_idMapSize; ++i)
            parser->m_idMap[i] = CMD_NO_INDEX;
        for (u32 loop = 0; loop < count; ++loop) {
            u32 id = def[loop].id;
            if (id < parser->m_idMapSize && parser->m_idMap[id] == CMD_NO_INDEX)
                parser->m_idMap[id] = loop;
        }
    }
    return (HCmdParser)HandleCreate(parser, "HCmdParser", HANDLE_KEY_CMD, nullptr, nullptr);
}

bool CmdParserParse(HCmdParser parser, CmdExtraArgProc extraArgProc, CmdErrorProc errorProc,
                    const char16_t *commandLine, void *user) {
    CmdParseState state;
    state.parser = ParserFind(parser);
    state.extraArgProc = extraArgProc;
    state.errorProc = errorProc;
    state.user = user;
    const char16_t *text = commandLine ? commandLine : OsCmdSkipProgram(OsGetCommandLine());
    if (!ParseText(state, text))
        return false;
    if (state.positionalsUsed < state.parser->m_requiredCount) {
        ReportError(state, CMD_ERROR_TOO_FEW, nullptr, nullptr);
        return false;
    }
    return true;
}

unsigned_ptr CmdParserGetValue(HCmdParser parser, u32 id) {
    const CCmdParser *ptr = ParserFind(parser);
    const CmdArg *arg = nullptr;
    if (id < ptr->m_idMapSize) {
        if (ptr->m_idMap[id] != CMD_NO_INDEX)
            arg = &ptr->m_args[ptr->m_idMap[id]];
    } else {
        for (u32 i = 0; i < ptr->m_argCount && !arg; ++i) {
            if (ptr->m_args[i].def.id == id)
                arg = &ptr->m_args[i];
        }
    }
    ASSERT(arg);
    return arg->value;
}

void CmdFindSecrets(const CmdArgDef *defs, u32 count, const char16_t *text, CArray<CmdSecretUse> *uses) {
    ASSERT(text && uses);
    ArraySetCount(*uses, 0);
    HCmdParser parser = CmdParserCreate(defs, count);
    CmdParseState state;
    state.parser = ParserFind(parser);
    // Every argument that no definition takes is taken here.
    state.extraArgProc = [](const char16_t *, void *) { return true; };
    state.secrets = uses;
    state.keepGoing = true;
    ParseText(state, text);
    HandleRelease(parser);
}
