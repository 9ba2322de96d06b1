// Redaction of secret switch values in command lines.
#include "base/os/win32/oscmd.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/cmd.h"

namespace {

// The program's switches whose values are secrets.
const char16_t *const OSCMD_SECRET_SWITCHES[] = {u"password"};

// Until the program gives its switch table, the secret switches alone.
const CmdArgDef OSCMD_SECRET_DEFS[] = {{CMD_ARG_SWITCH | CMD_VALUE_TEXT, u"password", 0}};
const CmdArgDef *s_switchDefs = OSCMD_SECRET_DEFS;
u32 s_switchCount = arrsize(OSCMD_SECRET_DEFS);

bool IsArgumentSeparator(char16_t ch) {
    for (const char16_t *s = CMD_ARGUMENT_SEPARATORS; *s; ++s) {
        if (*s == ch)
            return true;
    }
    return false;
}

char16_t FoldCase(char16_t ch) {
    return ch >= u'A' && ch <= u'Z' ? (char16_t)(ch - u'A' + u'a') : ch;
}

bool EqualNoCase(const char16_t *a, const char16_t *b, u32 chars) {
    for (u32 i = 0; i < chars; ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    }
    return true;
}

u32 Length(const char16_t *text) {
    u32 n = 0;
    while (text[n])
        ++n;
    return n;
}

// One argument: its raw extent in the line and its text as the parser reads it.
struct Token {
    const char16_t *rawStart;
    const char16_t *rawEnd;
    CArray<char16_t> text; // terminated
    u32 chars;
    bool quoted; // the raw extent holds a double quote
};

// The next argument after *cursor, read as the command-line parser does.
bool NextToken(const char16_t **cursor, Token *token) {
    const char16_t *p = *cursor;
    while (*p && IsArgumentSeparator(*p))
        ++p;
    token->rawStart = p;
    if (!CmdGetToken(cursor, &token->text))
        return false;
    token->rawEnd = *cursor;
    token->chars = token->text.Count() - 1;
    token->quoted = false;
    for (p = token->rawStart; p < token->rawEnd; ++p) {
        if (*p == u'"')
            token->quoted = true;
    }
    return true;
}

// How a switch argument names a secret.
struct SecretUse {
    u32 nameEnd;      // characters of the argument up to the end of the secret name
    bool valueInline; // the value is in this argument, after the name
    bool separator;   // the value follows "=" or ":" (kept when redacting)
};

bool FindSecret(const Token &token, SecretUse *use) {
    const char16_t *text = token.text.m_data;
    if (!token.chars || (text[0] != u'-' && text[0] != u'/'))
        return false;
    u32 names = 1;
    while (names < token.chars && text[names] != u'=' && text[names] != u':')
        ++names;
    for (u32 at = 1; at < names; ++at) {
        for (const char16_t *secret : OSCMD_SECRET_SWITCHES) {
            u32 length = Length(secret);
            if (at + length > names || !EqualNoCase(text + at, secret, length))
                continue;
            u32 end = at + length;
            use->nameEnd = end;
            use->separator = end < token.chars && (text[end] == u'=' || text[end] == u':');
            use->valueInline =
                end < token.chars && text[end] != u'-' && text[end] != u'/' && text[end] != u'+';
            return true;
        }
    }
    return false;
}

void AddRange(CArray<char16_t> *dest, const char16_t *start, const char16_t *end) {
    if (end > start)
        ArrayAddRange(*dest, start, (u32)(end - start));
}

void AddText(CArray<char16_t> *dest, const char16_t *text) {
    ArrayAddRange(*dest, text, Length(text));
}

// Copies the command line, letting `rewrite` replace each argument that
// names a secret or holds a secret's value. `rewrite` gets the token and the
// character of its text from which on it is a secret value (0: all of it;
// CMD_SECRET_NONE: none of it, it only names a secret switch).
template <class Rewrite>
void Transform(CArray<char16_t> *dest, const char16_t *commandLine, Rewrite rewrite) {
    ASSERT(dest);
    ArraySetCount(*dest, 0);
    if (!commandLine) {
        ArrayAdd(*dest, (char16_t)0);
        return;
    }
    const char16_t *cursor = OsCmdSkipProgram(commandLine);
    AddRange(dest, commandLine, cursor);
    // What the program's parser takes as secret, and besides that whatever
    // the wide match of the names finds.
    CArray<CmdSecretUse> parsed;
    CmdFindSecrets(s_switchDefs, s_switchCount, cursor, &parsed);
    bool valueNext = false;
    const char16_t *gapStart = cursor;
    for (u32 index = 0;; ++index) {
        Token token;
        gapStart = cursor;
        if (!NextToken(&cursor, &token))
            break;
        CmdSecretUse parse = index < parsed.Count() ? parsed[index] : CmdSecretUse{false, CMD_SECRET_NONE};
        SecretUse use = {};
        bool isValue = valueNext || parse.secretFrom == 0;
        bool wide = !isValue && FindSecret(token, &use);
        valueNext = wide && !use.valueInline;
        if (isValue) {
            rewrite(dest, gapStart, token, 0);
            continue;
        }
        // Where the parse sees a secret, it knows where the value starts.
        bool parseSees = parse.namesSecret || parse.secretFrom != CMD_SECRET_NONE;
        if (!parseSees && !wide) {
            AddRange(dest, gapStart, token.rawEnd);
            continue;
        }
        u32 maskFrom = parse.secretFrom;
        if (!parseSees && use.valueInline)
            maskFrom = use.nameEnd + (use.separator ? 1 : 0);
        rewrite(dest, gapStart, token, maskFrom);
    }
    AddRange(dest, gapStart, gapStart + Length(gapStart)); // trailing separators
    ArrayAdd(*dest, (char16_t)0);
}

} // namespace

bool OsCmdIsSecretSwitch(const char16_t *name, u32 chars) {
    ASSERT(name);
    for (const char16_t *secret : OSCMD_SECRET_SWITCHES) {
        if (Length(secret) == chars && EqualNoCase(name, secret, chars))
            return true;
    }
    return false;
}

const char16_t *OsCmdSkipProgram(const char16_t *commandLine) {
    ASSERT(commandLine);
    const char16_t *p = commandLine;
    if (*p == u'"') {
        ++p;
        while (*p && *p != u'"')
            ++p;
        return *p ? p + 1 : p; // an unmatched quote leaves no arguments
    }
    while (*p && !IsArgumentSeparator(*p))
        ++p;
    return p;
}

void OsCmdSetSwitches(const CmdArgDef *defs, u32 count) {
    ASSERT(defs || !count);
    s_switchDefs = defs ? defs : OSCMD_SECRET_DEFS;
    s_switchCount = defs ? count : arrsize(OSCMD_SECRET_DEFS);
}

void OsCmdRedact(CArray<char16_t> *dest, const char16_t *commandLine) {
    Transform(dest, commandLine,
              [](CArray<char16_t> *out, const char16_t *gapStart, const Token &token, u32 maskFrom) {
                  AddRange(out, gapStart, token.rawStart);
                  CArray<char16_t> arg;
                  u32 keep = maskFrom < token.chars ? maskFrom : token.chars;
                  ArrayAddRange(arg, token.text.m_data, keep);
                  if (maskFrom != CMD_SECRET_NONE)
                      AddText(&arg, OSCMD_REDACTED);
                  CmdAppendArgument(out, arg.m_data, arg.Count(), token.quoted);
              });
}

void OsCmdStripSecrets(CArray<char16_t> *dest, const char16_t *commandLine) {
    Transform(dest, commandLine, [](CArray<char16_t> *, const char16_t *, const Token &, u32) {});
}
