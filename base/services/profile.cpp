// Text profiles: parsing, typed look-ups, changes, enumeration and saving.
#include "base/services/profile.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"

namespace {

constexpr char16_t PROFILE_BOM = 0xFEFF;
// Characters the saved text starts with room for.
constexpr u32 PROFILE_SAVE_INITIAL_CHARS = 65536;
// Characters ProfileSetUnsigned formats into.
constexpr u32 PROFILE_NUMBER_CHARS = 4096;

struct ProfileKey {
    ~ProfileKey() {
        for (char16_t *value : m_values) {
            if (value)
                MEM_FREE(value);
        }
        MEM_FREE(m_name);
    }

    CHashLink m_link;
    char16_t *m_name = nullptr;
    CArray<char16_t *> m_values; // null: never set
};

struct ProfileSection {
    ~ProfileSection() {
        while (ProfileKey *key = m_keys.Head())
            delete key;
        MEM_FREE(m_name);
    }

    CHashLink m_link;
    char16_t *m_name = nullptr;
    CHashDecl<ProfileKey, &ProfileKey::m_link> m_keys;
};

class CProfile : public CRefObject {
public:
    ~CProfile() override {
        for (HFile file : m_pending)
            FileClose(file);
        while (ProfileSection *section = m_sections.Head())
            delete section;
    }

    CHashDecl<ProfileSection, &ProfileSection::m_link> m_sections;
    CArray<HFile> m_pending; // opened, not parsed yet
};

class CProfileEnum : public CRefObject {
public:
    ~CProfileEnum() override { HandleRelease(m_profile); }

    HProfile m_profile = nullptr; // a reference of its own
    bool m_keys = false;
    ProfileSection *m_nextSection = nullptr;
    ProfileSection *m_section = nullptr; // of a key enumerator
    ProfileKey *m_nextKey = nullptr;
};

// ---------------------------------------------------------------------------
// Objects

CProfile *ProfileFind(const void *handle, const char *assertText) {
    CProfile *profile = dynamic_cast<CProfile *>(HandleFind(handle, HANDLE_KEY_ANY));
    if (!profile)
        AssertFail(assertText, __FILE__, __LINE__);
    return profile;
}

CProfileEnum *EnumFind(const void *handle, bool keys) {
    CProfileEnum *enumerator = dynamic_cast<CProfileEnum *>(HandleFind(handle, HANDLE_KEY_ANY));
    if (!enumerator || enumerator->m_keys != keys)
        AssertFail("enumerator", __FILE__, __LINE__);
    return enumerator;
}

char16_t *DupRange(const char16_t *text, u32 chars) {
    char16_t *copy = (char16_t *)MEM_ALLOC((chars + 1) * sizeof(char16_t), 0);
    for (u32 i = 0; i < chars; ++i)
        copy[i] = text[i];
    copy[chars] = 0;
    return copy;
}

ProfileSection *SectionFind(const CProfile &profile, const char16_t *name) {
    return profile.m_sections.HashFindStringI(name, &ProfileSection::m_name);
}

// The node of the table named `name` (its first `chars` characters, compared
// without case), created at the end of the table when there is none.
template <class T>
T *NodeFindOrCreate(CHash<T> *table, const char16_t *name, u32 chars) {
    char16_t *copy = DupRange(name, chars);
    if (T *node = table->HashFindStringI(copy, &T::m_name)) {
        MEM_FREE(copy);
        return node;
    }
    T *node = new T;
    node->m_name = copy;
    table->HashAdd(node, StrHashI(copy));
    return node;
}

ProfileSection *SectionFindOrCreate(CProfile *profile, const char16_t *name, u32 chars) {
    return NodeFindOrCreate(&profile->m_sections, name, chars);
}

ProfileKey *KeyFind(const ProfileSection &section, const char16_t *name) {
    return section.m_keys.HashFindStringI(name, &ProfileKey::m_name);
}

ProfileKey *KeyFindOrCreate(ProfileSection *section, const char16_t *name, u32 chars) {
    return NodeFindOrCreate(&section->m_keys, name, chars);
}

// Takes ownership of `value` (null allowed) as value `index`.
void KeySetValue(ProfileKey *key, u32 index, char16_t *value) {
    CArray<char16_t *> &values = key->m_values;
    if (index >= values.Count()) {
        u32 old = values.Count();
        ArraySetCount(values, index + 1);
        for (u32 i = old; i < values.Count(); ++i)
            values[i] = nullptr;
    }
    if (values[index])
        MEM_FREE(values[index]);
    values[index] = value;
}

// ---------------------------------------------------------------------------
// Parsing

bool IsBlankOrLineEnd(char16_t ch) {
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

// Whitespace as the C library's isspace sees it: 9 to 13 and blank.
bool IsSpace(char16_t ch) {
    return ch == ' ' || (ch >= 9 && ch <= 13);
}

// A ";" starts a comment only after one of these, so that it may appear
// inside a word.
bool StartsComment(char16_t ch, char16_t previous) {
    return ch == ';' && (previous == PROFILE_BOM || IsBlankOrLineEnd(previous));
}

// Collects one value of a key line.
struct ValueBuilder {
    void Reset() {
        ArraySetCount(m_text, 0);
        m_kept = 0;
        m_started = false;
        m_quoted = false;
    }
    void Add(char16_t ch, bool quoted) {
        ArrayAdd(m_text, ch);
        m_started = true;
        if (quoted)
            m_kept = m_text.Count();
    }
    // Trailing whitespace goes unless it was quoted; true when text is left.
    bool Finish() {
        u32 count = m_text.Count();
        while (count > m_kept && IsSpace(m_text[count - 1]))
            --count;
        ArraySetCount(m_text, count);
        return count != 0;
    }
    void Store(ProfileKey *key, u32 index) { KeySetValue(key, index, DupRange(m_text.m_data, m_text.Count())); }

    CArray<char16_t> m_text;
    u32 m_kept = 0;         // characters that trimming must keep
    bool m_started = false; // a quote or a character was seen
    bool m_quoted = false;  // a quote was seen: the value is there even when empty
};

// Reads the values after the "=" at text[pos - 1]; returns the position of
// the line end, comment start or end of text that ended them, and the
// character before it in *previous.
u32 ParseValues(ProfileKey *key, const char16_t *text, u32 pos, u32 end, char16_t *previous) {
    ValueBuilder value;
    char16_t prev = '=';
    bool quoted = false;
    u32 index = 0;
    while (pos < end) {
        char16_t ch = text[pos];
        if (quoted) {
            if (ch == '"') {
                if (pos + 1 < end && text[pos + 1] == '"') {
                    // A doubled quote inside quotes stands for one quote.
                    value.Add('"', true);
                    ++pos;
                } else {
                    quoted = false;
                }
            } else if (ch != '\r') {
                value.Add(ch, true);
            }
        } else if (ch == '"') {
            quoted = true;
            value.m_started = true;
            value.m_quoted = true;
        } else if (ch == ',') {
            value.Finish();
            value.Store(key, index++);
            value.Reset();
        } else if (ch == '\r' || ch == '\n' || StartsComment(ch, prev)) {
            break;
        } else if (ch == ' ' && !value.m_started) {
            // blanks before the value
        } else {
            value.Add(ch, false);
        }
        prev = text[pos++];
    }
    // The last value counts when it holds text or was written in quotes
    // (how an empty value at the end of a line is saved).
    if (value.Finish() || value.m_quoted)
        value.Store(key, index);
    *previous = prev;
    return pos;
}

void ParseText(CProfile *profile, const char16_t *text, u32 chars) {
    if (!chars || text[0] != PROFILE_BOM) {
        LogMsg(2, "Profile: Invalid unicode file");
        return;
    }
    u32 end = 0;
    while (end < chars && text[end])
        ++end;

    ProfileSection *section = nullptr; // null: the section "", made when first needed
    char16_t prev = PROFILE_BOM;
    u32 pos = 1;
    // 8-bit text saved with its own UTF-8 mark arrives with a second mark.
    if (pos < end && text[pos] == PROFILE_BOM)
        ++pos;
    while (pos < end) {
        char16_t ch = text[pos];
        if (StartsComment(ch, prev)) {
            while (pos < end && text[pos] != '\r' && text[pos] != '\n')
                prev = text[pos++];
        } else if (ch == '[') {
            u32 first = ++pos;
            while (pos < end && text[pos] != ']' && text[pos] != '\r' && text[pos] != '\n')
                ++pos;
            section = SectionFindOrCreate(profile, text + first, pos - first);
            if (pos < end && text[pos] == ']') {
                // The rest of the line reads as if it began a new one.
                ++pos;
                prev = '\n';
            } else {
                prev = text[pos - 1];
            }
        } else if (IsBlankOrLineEnd(ch)) {
            prev = ch;
            ++pos;
        } else {
            u32 first = pos;
            if (ch != '=') {
                for (++pos; pos < end; ++pos) {
                    char16_t c = text[pos];
                    if (c == '=' || c == '\r' || c == '\n' || StartsComment(c, text[pos - 1]))
                        break;
                }
            }
            u32 last = pos;
            while (last > first && IsBlankOrLineEnd(text[last - 1]))
                --last;
            if (!section)
                section = SectionFindOrCreate(profile, u"", 0);
            ProfileKey *key = KeyFindOrCreate(section, text + first, last - first);
            if (pos < end && text[pos] == '=')
                pos = ParseValues(key, text, pos + 1, end, &prev);
            else
                prev = text[pos - 1];
        }
    }
}

void ParsePending(CProfile *profile) {
    for (HFile file : profile->m_pending) {
        u32 bytes = 0;
        char16_t *text = FileLockUnicode(file, &bytes);
        ParseText(profile, text, bytes / sizeof(char16_t));
        FileUnlock(file, text);
        FileClose(file);
    }
    ArrayClear(profile->m_pending);
}

CProfile *ProfileUse(HProfile handle, const char *assertText) {
    CProfile *profile = ProfileFind(handle, assertText);
    ParsePending(profile);
    return profile;
}

// ---------------------------------------------------------------------------
// Look-ups

// The stored value, or null when it is missing or empty.
const char16_t *ValueFind(HProfile handle, const char16_t *sectionStr, const char16_t *keyStr, u32 index) {
    CProfile *profile = ProfileFind(handle, "profile");
    ASSERT(sectionStr);
    ASSERT(keyStr);
    ParsePending(profile);
    const ProfileSection *section = SectionFind(*profile, sectionStr);
    if (!section)
        return nullptr;
    const ProfileKey *key = KeyFind(*section, keyStr);
    if (!key || index >= key->m_values.Count())
        return nullptr;
    const char16_t *value = key->m_values[index];
    return value && *value ? value : nullptr;
}

// The value converted by `convert`, or `def` when it is missing or holds no
// number; what the conversion left over is logged.
template <class T, class CONVERT>
T GetNumber(HProfile handle, const char16_t *sectionStr, const char16_t *keyStr, T def, u32 index,
            const char16_t *typeName, CONVERT convert) {
    const char16_t *value = ValueFind(handle, sectionStr, keyStr, index);
    if (!value)
        return def;
    const char16_t *end = value;
    T result = convert(value, &end);
    if (end == value) {
        LogMsg(2, u"The profile string [%s]:%s:'%s' is not a valid %s.", sectionStr, keyStr, value, typeName);
        return def;
    }
    while (*end && IsSpace(*end))
        ++end;
    if (*end)
        LogMsg(1, u"The profile string [%s]:%s:'%s' contains trailing non-whitespace characters.", sectionStr,
               keyStr, value);
    return result;
}

// ---------------------------------------------------------------------------
// Saving

bool SectionNameWritable(const char16_t *name) {
    for (const char16_t *p = name; *p; ++p) {
        if (*p == ']' || *p == '\r' || *p == '\n')
            return false;
    }
    return true;
}

bool KeyNameWritable(const char16_t *name) {
    if (!*name)
        return true;
    if (name[0] == '[' || name[0] == ';' || name[0] == ' ' || name[0] == '\t')
        return false;
    for (const char16_t *p = name; *p; ++p) {
        if (*p == '=' || *p == '\r' || *p == '\n' || (p > name && StartsComment(*p, p[-1])))
            return false;
    }
    char16_t last = name[StrLen(name) - 1];
    return last != ' ' && last != '\t';
}

// Whether the value reads back as it is only inside quotes.
bool ValueNeedsQuotes(const char16_t *value) {
    if (!*value)
        return false;
    if (IsSpace(value[0]) || IsSpace(value[StrLen(value) - 1]))
        return true;
    for (const char16_t *p = value; *p; ++p) {
        if (*p == ',' || *p == '"' || *p == '\n' || (p > value && StartsComment(*p, p[-1])))
            return true;
    }
    return false;
}

void Append(CArray<char16_t> *text, const char16_t *piece) {
    ArrayAddRange(*text, piece, StrLen(piece));
}

// Appends the value, quoted when it needs it; false when no quoting can
// carry it (the parser drops carriage returns even inside quotes).
bool AppendValue(CArray<char16_t> *text, const char16_t *value) {
    if (StrChr(value, u'\r'))
        return false;
    if (!ValueNeedsQuotes(value)) {
        Append(text, value);
        return true;
    }
    ArrayAdd(*text, u'"');
    for (const char16_t *p = value; *p; ++p) {
        ArrayAdd(*text, *p);
        if (*p == '"')
            ArrayAdd(*text, u'"');
    }
    ArrayAdd(*text, u'"');
    return true;
}

// The whole file text; false (with one log line) when the profile holds
// something the format cannot express.
bool BuildText(const CProfile &profile, CArray<char16_t> *text) {
    ArrayReserve(*text, PROFILE_SAVE_INITIAL_CHARS);
    ArrayAdd(*text, PROFILE_BOM);
    for (ProfileSection *section = profile.m_sections.Head(); section; section = profile.m_sections.Next(section)) {
        if (!SectionNameWritable(section->m_name)) {
            LogMsg(2, u"Profile: the section name [%s] cannot be saved", section->m_name);
            return false;
        }
        Append(text, u"[");
        Append(text, section->m_name);
        Append(text, u"]\r\n");
        for (ProfileKey *key = section->m_keys.Head(); key; key = section->m_keys.Next(key)) {
            if (!KeyNameWritable(key->m_name)) {
                LogMsg(2, u"Profile: the key name [%s]:%s cannot be saved", section->m_name, key->m_name);
                return false;
            }
            Append(text, key->m_name);
            Append(text, u"=");
            u32 count = key->m_values.Count();
            for (u32 i = 0; i < count; ++i) {
                if (i)
                    Append(text, u",");
                const char16_t *value = key->m_values[i];
                if (i + 1 == count && (!value || !*value)) {
                    // Bare, an empty value at the end of the line would not be read.
                    Append(text, u"\"\"");
                    continue;
                }
                if (value && !AppendValue(text, value)) {
                    LogMsg(2, u"Profile: value %u of [%s]:%s holds a carriage return and cannot be saved", i,
                           section->m_name, key->m_name);
                    return false;
                }
            }
            Append(text, u"\r\n");
        }
        Append(text, u"\r\n");
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Interface

HProfile ProfileCreate() {
    return (HProfile)HandleCreate(new CProfile, "HProfile", HANDLE_KEY_ANY, nullptr, nullptr);
}

bool ProfileAddFile(HProfile profile, const char16_t *path) {
    CProfile *object = ProfileFind(profile, "profile");
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    if (!file)
        return false;
    ArrayAdd(object->m_pending, file);
    return true;
}

void ProfileAddText(HProfile profile, const char16_t *text, u32 chars) {
    CProfile *object = ProfileUse(profile, "profile");
    ASSERT(text || !chars);
    ParseText(object, text, chars);
}

const char16_t *ProfileGetString(HProfile profile, const char16_t *sectionStr, const char16_t *keyStr,
                                 const char16_t *def, u32 index) {
    const char16_t *value = ValueFind(profile, sectionStr, keyStr, index);
    return value ? value : def;
}

i32 ProfileGetInt(HProfile profile, const char16_t *sectionStr, const char16_t *keyStr, i32 def, u32 index) {
    return GetNumber(profile, sectionStr, keyStr, def, index, u"integer",
                     [](const char16_t *value, const char16_t **end) { return (i32)StrToInt(value, end, 0); });
}

u32 ProfileGetUnsigned(HProfile profile, const char16_t *sectionStr, const char16_t *keyStr, u32 def, u32 index) {
    return GetNumber(profile, sectionStr, keyStr, def, index, u"unsigned integer",
                     [](const char16_t *value, const char16_t **end) { return (u32)StrToUnsigned(value, end, 0); });
}

float ProfileGetFloat(HProfile profile, const char16_t *sectionStr, const char16_t *keyStr, float def,
                      u32 index) {
    return GetNumber(profile, sectionStr, keyStr, def, index, u"float",
                     [](const char16_t *value, const char16_t **end) { return StrToFloat(value, end); });
}

void ProfileSetString(HProfile profile, const char16_t *sectionStr, const char16_t *keyStr,
                      const char16_t *valuestr, u32 index) {
    CProfile *object = ProfileFind(profile, "profile");
    ASSERT(sectionStr);
    ASSERT(keyStr);
    ASSERT(valuestr);
    ParsePending(object);
    ProfileSection *section = SectionFindOrCreate(object, sectionStr, StrLen(sectionStr));
    ProfileKey *key = KeyFindOrCreate(section, keyStr, StrLen(keyStr));
    KeySetValue(key, index, StrDup(valuestr));
}

void ProfileSetUnsigned(HProfile profile, const char16_t *sectionStr, const char16_t *keyStr, u32 value,
                        u32 index) {
    char16_t text[PROFILE_NUMBER_CHARS];
    StrPrintf(text, arrsize(text), u"%u", value);
    ProfileSetString(profile, sectionStr, keyStr, text, index);
}

bool ProfileSave(HProfile prof, const char16_t *path) {
    CProfile *profile = ProfileFind(prof, "prof");
    ASSERT(path);
    ParsePending(profile);
    // The text is complete before the file is touched, so a refusal leaves
    // the old file as it was.
    CArray<char16_t> text;
    if (!BuildText(*profile, &text))
        return false;
    if (text.Count() > 0x7FFFFFFFu / sizeof(char16_t)) {
        LogMsg(2, "Profile: too large to save");
        return false;
    }
    HFile file = FileOpen(path, FILE_OPEN_WRITE, nullptr);
    if (!file)
        return false;
    bool written = FileWrite(file, text.m_data, text.Count() * (u32)sizeof(char16_t));
    FileClose(file);
    return written;
}

HProfSectionEnum ProfileSectionEnumCreate(HProfile prof) {
    CProfile *profile = ProfileUse(prof, "prof");
    CProfileEnum *enumerator = new CProfileEnum;
    enumerator->m_profile = (HProfile)HandleDuplicate(prof);
    enumerator->m_nextSection = profile->m_sections.Head();
    return (HProfSectionEnum)HandleCreate(enumerator, "HProfSectionEnum", HANDLE_KEY_ANY, nullptr, nullptr);
}

const char16_t *ProfileSectionEnumNext(HProfSectionEnum enumerator) {
    CProfileEnum *object = EnumFind(enumerator, false);
    ProfileSection *section = object->m_nextSection;
    if (!section)
        return nullptr;
    object->m_nextSection = ProfileFind(object->m_profile, "prof")->m_sections.Next(section);
    return section->m_name;
}

HProfKeyEnum ProfileKeyEnumCreate(HProfile prof, const char16_t *sectionStr) {
    CProfile *profile = ProfileUse(prof, "prof");
    ASSERT(sectionStr);
    CProfileEnum *enumerator = new CProfileEnum;
    enumerator->m_profile = (HProfile)HandleDuplicate(prof);
    enumerator->m_keys = true;
    enumerator->m_section = SectionFind(*profile, sectionStr);
    if (enumerator->m_section)
        enumerator->m_nextKey = enumerator->m_section->m_keys.Head();
    return (HProfKeyEnum)HandleCreate(enumerator, "HProfKeyEnum", HANDLE_KEY_ANY, nullptr, nullptr);
}

const char16_t *ProfileKeyEnumNext(HProfKeyEnum enumerator) {
    CProfileEnum *object = EnumFind(enumerator, true);
    ProfileKey *key = object->m_nextKey;
    if (!key)
        return nullptr;
    object->m_nextKey = object->m_section->m_keys.Next(key);
    return key->m_name;
}
